/*
 * Asks for one address and whether it concerns all lists. ask() runs the dialog modally and
 * returns what answer() makes of it: the OK button sets the tag, and without that tag or without
 * an address the answer is empty.
 */
#include "frmQuickUnsubscribe.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "DialogHead.h"
#include "DialogService.h"
#include "LoadIDE.h"
#include "ShellGlobals.h"
#include "SqlFunctions.h"

namespace {

// Positions and sizes below are in twips and are converted to pixels here.
constexpr int px(int twips)
{
    return Shell::px(twips);
}

}  // namespace

frmQuickUnsubscribe::frmQuickUnsubscribe(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQuickUnsubscribe"));
    setWindowTitle(QStringLiteral("#589"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(px(5115), px(2280));
    DialogHead::paintWhite(this);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogNoButton).pixmap(px(480), px(480)));
    icon->setGeometry(px(120), px(120), px(480), px(480));
    auto* label2 = new QLabel(QStringLiteral("#591"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setWordWrap(true);
    label2->setGeometry(px(720), px(120), px(4200), px(480));
    auto* label1 = new QLabel(QStringLiteral("#31"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(px(120), px(780), px(3315), px(240));
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setGeometry(px(120), px(1020), px(3315), px(315));
    chkAllLists = new QCheckBox(QStringLiteral("#590"), this);
    chkAllLists->setObjectName(QStringLiteral("chkAllLists"));
    chkAllLists->setGeometry(px(120), px(1500), px(3315), px(315));
    chkAllLists->setChecked(true);
    cmdOK = new QPushButton(QStringLiteral("#2"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(px(3540), px(1020), px(1455), px(315));
    // Disabled at first because the box is empty; the textChanged handler below takes over from
    // the first edit.
    cmdOK->setEnabled(false);
    cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    cmdAnnulla->setGeometry(px(3540), px(1500), px(1455), px(315));

    // The text is trimmed for the test, so an address of blanks alone keeps OK disabled, as
    // answer() would reject it too.
    connect(txtSearch, &QLineEdit::textChanged, this,
        [this](const QString& t) { cmdOK->setEnabled(!t.trimmed().isEmpty()); });
    // The tag has to be set here: answer() looks at it and not at the dialog's result code.
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        m_tag = QStringLiteral("OK");
        accept();
    });
    connect(cmdAnnulla, &QPushButton::clicked, this, [this] {
        m_tag.clear();
        reject();
    });
    // Runs last, when all the controls whose caption codes it replaces exist.
    Module1::LoadIDE(this);
}

// Trims first, then upper-cases: " abc " becomes "ABC". The emptiness test is repeated here, so
// the result does not depend on the state of the OK button.
std::optional<frmQuickUnsubscribe::Answer> frmQuickUnsubscribe::answer() const
{
    if (m_tag != QLatin1String("OK")) {
        return std::nullopt;
    }
    const QString address = vdb::upperCase(txtSearch->text().trimmed());
    if (address.isEmpty()) {
        return std::nullopt;
    }
    return Answer{address, chkAllLists->isChecked()};
}

// The answer holds its own copies, so it outlives the local dialog.
std::optional<frmQuickUnsubscribe::Answer> frmQuickUnsubscribe::ask(QWidget* parent)
{
    frmQuickUnsubscribe dlg(parent);
    DialogService::instance().modalWindow(dlg);
    return dlg.answer();
}
