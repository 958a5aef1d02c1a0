/*
 * Lets the user edit one stored line of text and writes it back to the helper database. The
 * constructor fills the field with the current text, OK runs the update and Cancel leaves the
 * database alone. A failed update is reported in a warning, after which the dialog closes as
 * confirmed. ask() wraps the whole exchange and reduces the result tag to a yes or no.
 */
#include "frmRemoveText.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AdvancedSettings.h"
#include "ComposerTexts.h"
#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "SelectOnFocus.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

frmRemoveText::frmRemoveText(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRemoveText"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    // The size is fixed because the children sit at fixed positions with no layout to move them.
    setFixedSize(Shell::px(6495), Shell::px(2430));
    DialogHead::paintWhite(this);

    auto* title = new QLabel(QStringLiteral(":58"), this);
    title->setObjectName(QStringLiteral("Label1"));
    title->move(Shell::px(180), Shell::px(120));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* hint = new QLabel(QStringLiteral(":69"), this);
    hint->setObjectName(QStringLiteral("lblEtichetta"));
    hint->setProperty("index", 2);
    hint->setWordWrap(true);
    hint->setGeometry(Shell::px(180), Shell::px(720), Shell::px(6075), Shell::px(495));
    m_txtTitle = new QLineEdit(this);
    m_txtTitle->setObjectName(QStringLiteral("txtTitle"));
    m_txtTitle->setGeometry(Shell::px(180), Shell::px(1200), Shell::px(6135), Shell::px(315));
    // Needed for eventFilter() to see the field's focus events.
    m_txtTitle->installEventFilter(this);
    auto* ok = new QPushButton(QStringLiteral("#2"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setGeometry(Shell::px(3240), Shell::px(1800), Shell::px(1455), Shell::px(435));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &frmRemoveText::cmdOK_Click);
    auto* cancel = new QPushButton(QStringLiteral("#59"), this);
    cancel->setObjectName(QStringLiteral("cmdAnnulla"));
    cancel->setGeometry(Shell::px(4860), Shell::px(1800), Shell::px(1455), Shell::px(435));
    connect(cancel, &QPushButton::clicked, this, &frmRemoveText::cmdAnnulla_Click);

    Module1::LoadIDE(this);
    // No layout sizes this label, so it is fitted here, after the bold font is set and LoadIDE()
    // has run.
    title->adjustSize();
    m_txtTitle->setText(Release2::Tag_UnsubscribeText());
}

bool frmRemoveText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtTitle && event->type() == QEvent::FocusIn) {
        SelectOnFocus::afterFocusIn(m_txtTitle, event);
    }
    // The event is passed on, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void frmRemoveText::cmdOK_Click()
{
    VBW_PROC("frmRemoveText", "cmdOK_Click");
    // Stored as typed; the readers trim it.
    QString why;
    try {
        // The connection lives only inside the try block and is released before a warning is
        // shown.
        std::unique_ptr<vdb::Database> db = vdb::Database::open(Store::helperDbPath(ServerPath));
        // The text is bound as a parameter, so quotes in it need no escaping. An update that
        // touches no row throws nothing, so a count below 1 is turned into a reason here.
        if (db->exec(QStringLiteral("UPDATE advancedsettings SET unsubscribemsg = ?"), {m_txtTitle->text()})
            < 1) {
            why = QStringLiteral("the settings row is missing");
        }
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    if (!why.isEmpty()) {
        DialogService::Message m;
        m.icon = DialogService::Icon::Warning;
        m.number = ComposerTexts::UnsubscribeNotStored;
        m.text = ComposerTexts::text(ComposerTexts::UnsubscribeNotStored, why);
        DialogService::instance().message(this, m);
    }
    // Reached after a failed update too: the tag says that the user confirmed, not that the text
    // was stored.
    m_tag = QStringLiteral("OK");
    accept();
}

void frmRemoveText::cmdAnnulla_Click()
{
    VBW_PROC("frmRemoveText", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

bool frmRemoveText::ask(QWidget* parent)
{
    frmRemoveText dialog(parent);
    DialogService::instance().modalWindow(dialog);
    // Closing the window never sets the tag, so it counts as Cancel.
    return !dialog.Tag().isEmpty();
}
