#include "frmEditSMTPProfile.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Database.h"
#include "DialogService.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "RuntimeError.h"
#include "SendTexts.h"
#include "SnapshotStore.h"
#include "StoreGlobals.h"
#include "frmInvia_mdi.h"
#include "modSnapshot.h"
#include "ErrorTrap.h"

namespace {

constexpr int kIndexes[] = {0, 1, 2, 3, 15};

QString designLabel(int id)
{
    return QStringLiteral("#%1").arg(id);
}

}  // namespace

frmEditSMTPProfile::frmEditSMTPProfile(frmInvia_mdi* sendPage, vdb::Database* helperDb)
    : QDialog(sendPage ? sendPage->window() : nullptr), m_page(sendPage),
      m_db(helperDb ? helperDb : SnapshotStore::helperDatabase())
{
    setObjectName(QStringLiteral("frmEditSMTPProfile"));
    setWindowTitle(SendTexts::text(SendTexts::ProfilesTitle));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setStyleSheet(QStringLiteral("frmEditSMTPProfile { background: white; }"));

    auto* grid = new QGridLayout(this);
    auto* heading = new QLabel(SendTexts::text(SendTexts::ProfilesTitle), this);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0, 1, 3);

    const struct
    {
        int index;
        int label;
    } boxes[] = {{0, SendTexts::ProfileTitleLabel}, {1, 125}, {15, 546}, {2, 124}, {3, 123}};
    int row = 1;
    for (const auto& b : boxes) {
        auto* l = new QLabel(b.label >= 60000 ? SendTexts::text(b.label) : designLabel(b.label), this);
        l->setObjectName(QStringLiteral("lblEtichetta"));
        l->setProperty("index", b.index);
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("txtSMTP"));
        e->setProperty("index", b.index);
        e->installEventFilter(this);
        m_txtSMTP[b.index] = e;
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        if (b.index == 15) {
            m_chkSSL = new QCheckBox(designLabel(358), this);
            m_chkSSL->setObjectName(QStringLiteral("chkSSL"));
            grid->addWidget(m_chkSSL, row, 2);
            ++row;
            m_chkAuth = new QCheckBox(designLabel(116), this);
            m_chkAuth->setObjectName(QStringLiteral("chkAuth"));
            grid->addWidget(m_chkAuth, row, 1);
        }
        ++row;
    }
    m_txtSMTP[0]->setFont(bold);
    m_txtSMTP[3]->setEchoMode(QLineEdit::Password);
    connect(m_chkAuth, &QCheckBox::toggled, this, [this] { updateState(); });

    auto* column = new QVBoxLayout;
    const struct
    {
        const char* name;
        int text;
        void (frmEditSMTPProfile::*slot)();
    } buttons[] = {{"CmdUseThis", SendTexts::ProfileUse, &frmEditSMTPProfile::CmdUseThis_Click},
                   {"cmdAnnulla", SendTexts::ProfileClose, &frmEditSMTPProfile::cmdAnnulla_Click},
                   {"cmdNewBlank", SendTexts::ProfileNewBlank, &frmEditSMTPProfile::cmdNewBlank_Click},
                   {"cmdNewFromCurrent", SendTexts::ProfileNewFromCurrent, &frmEditSMTPProfile::AddFromThis},
                   {"cmdDeleteThis", SendTexts::ProfileDelete, &frmEditSMTPProfile::cmdDeleteThis_Click},
                   {"cmdLoad", 9, &frmEditSMTPProfile::LoadSmtpProfile},
                   {"cmdSave", 28, &frmEditSMTPProfile::SaveSmtpProfile},
                   {"cmdBack", 0, &frmEditSMTPProfile::cmdBack_Click},
                   {"cmdForward", 0, &frmEditSMTPProfile::cmdForward_Click}};
    for (const auto& b : buttons) {
        QString caption = b.text >= 60000 ? SendTexts::text(b.text) : designLabel(b.text);
        if (b.text == 0) {
            caption = QLatin1String(b.name) == QLatin1String("cmdBack") ? QStringLiteral("<") : QStringLiteral(">");
        }
        auto* p = new QPushButton(caption, this);
        p->setObjectName(QLatin1String(b.name));
        p->setAutoDefault(false);
        auto slot = b.slot;
        connect(p, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        m_buttons.push_back(p);
        if (b.text != 0) {
            column->addWidget(p);
        }
    }
    // The file carries the password as the other values.
    auto* fileNote = new QLabel(SendTexts::text(SendTexts::ProfileFileWarning), this);
    fileNote->setObjectName(QStringLiteral("lblFileWarning"));
    fileNote->setWordWrap(true);
    column->addWidget(fileNote);
    column->addStretch();
    grid->addLayout(column, 1, 3, row, 1);
    m_lblPosition = new QLabel(this);
    m_lblPosition->setObjectName(QStringLiteral("lblPosition"));
    grid->addWidget(m_lblPosition, row, 0);
    grid->addWidget(button("cmdBack"), row, 1, Qt::AlignRight);
    grid->addWidget(button("cmdForward"), row, 2);
    Module1::LoadIDE(this);
    // The note under the buttons takes the lines it needs at the width of their column at least.
    if (auto* note = findChild<QLabel*>(QStringLiteral("lblFileWarning"))) {
        int columnWidth = 0;
        for (QPushButton* p : m_buttons) {
            columnWidth = std::max(columnWidth, p->sizeHint().width());
        }
        note->setMinimumHeight(note->heightForWidth(columnWidth));
    }

    reload();
    show(m_ids.empty() ? -1 : 0);
}

frmEditSMTPProfile::~frmEditSMTPProfile() = default;

QLineEdit* frmEditSMTPProfile::txtSMTP(int index) const
{
    return index >= 0 && index < 16 ? m_txtSMTP[index] : nullptr;
}

QPushButton* frmEditSMTPProfile::button(const char* name) const
{
    for (QPushButton* b : m_buttons) {
        if (b->objectName() == QLatin1String(name)) {
            return b;
        }
    }
    return nullptr;
}

bool frmEditSMTPProfile::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched)) {
            QPointer<QLineEdit> guard(e);
            QTimer::singleShot(0, this, [guard] {
                if (guard && guard->hasFocus()) {
                    guard->selectAll();
                }
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmEditSMTPProfile::reload()
{
    m_ids.clear();
    if (!m_db) {
        return;
    }
    try {
        m_ids = SmtpProfileStore(m_db).ids();
    } catch (const vdb::DbError&) {
        // no profiles readable: the dialog shows none
    }
}

SmtpProfileStore::Profile frmEditSMTPProfile::shownValues() const
{
    SmtpProfileStore::Profile p;
    p.title = m_txtSMTP[0]->text();
    p.server = m_txtSMTP[1]->text();
    p.username = m_txtSMTP[2]->text();
    p.password = m_txtSMTP[3]->text();
    p.port = m_txtSMTP[15]->text();
    p.auth = m_chkAuth->isChecked();
    p.ssl = m_chkSSL->isChecked();
    return p;
}

void frmEditSMTPProfile::showValues(const SmtpProfileStore::Profile& p)
{
    m_txtSMTP[0]->setText(p.title);
    m_txtSMTP[1]->setText(p.server);
    m_txtSMTP[2]->setText(p.username);
    m_txtSMTP[3]->setText(p.password);
    m_txtSMTP[15]->setText(p.port);
    m_chkAuth->setChecked(p.auth);
    m_chkSSL->setChecked(p.ssl);
}

static bool sameProfile(const SmtpProfileStore::Profile& a, const SmtpProfileStore::Profile& b)
{
    return a.title == b.title && a.server == b.server && a.username == b.username && a.password == b.password &&
           a.port == b.port && a.auth == b.auth && a.ssl == b.ssl;
}

void frmEditSMTPProfile::show(int pos)
{
    m_pos = -1;
    m_unreadable = false;
    SmtpProfileStore::Profile p;
    if (pos >= 0 && pos < count() && m_db) {
        QString why;
        try {
            p = SmtpProfileStore(m_db).read(m_ids[std::size_t(pos)]);
        } catch (const vdb::DbError& e) {
            why = e.text();
        } catch (const RuntimeError& e) {
            why = e.description();
        }
        // A profile that cannot be read (a password sealed under another data folder's key, a
        // file another user holds) keeps its place: the user hears why and can move on past it.
        m_pos = pos;
        if (!why.isEmpty()) {
            m_unreadable = true;
            warn(SendTexts::ProfileUnreadable, why);
        }
    }
    m_loaded = p;
    showValues(p);
    updateState();
}

bool frmEditSMTPProfile::storeShown()
{
    if (m_pos < 0 || !m_db || m_unreadable) {
        return true;
    }
    const SmtpProfileStore::Profile now = shownValues();
    if (sameProfile(now, m_loaded)) {
        return true;
    }
    try {
        SmtpProfileStore(m_db).write(m_ids[std::size_t(m_pos)], now);
        m_loaded = now;
        return true;
    } catch (const vdb::DbError& e) {
        warn(SendTexts::StoreFailed, e.text());
    } catch (const RuntimeError& e) {
        warn(SendTexts::StoreFailed, e.description());
    }
    return false;
}

void frmEditSMTPProfile::updateState()
{
    const bool placed = m_pos >= 0;
    const bool shown = placed && !m_unreadable;
    m_lblPosition->setText(placed ? QStringLiteral("%1/%2").arg(m_pos + 1).arg(count()) : QStringLiteral("0/0"));
    for (int i : {0, 1, 15}) {
        m_txtSMTP[i]->setEnabled(shown);
    }
    m_chkAuth->setEnabled(shown);
    m_chkSSL->setEnabled(shown);
    m_txtSMTP[2]->setEnabled(shown && m_chkAuth->isChecked());
    m_txtSMTP[3]->setEnabled(shown && m_chkAuth->isChecked());
    for (const char* n : {"CmdUseThis", "cmdSave"}) {
        button(n)->setEnabled(shown);
    }
    button("cmdDeleteThis")->setEnabled(placed);
}

void frmEditSMTPProfile::warn(int textId, const QString& arg, int number)
{
    DialogService::show(DialogService::Icon::Warning, SendTexts::text(textId, arg), QMessageBox::Ok,
                        number ? number : textId, this);
}

void frmEditSMTPProfile::addAndShow(const SmtpProfileStore::Profile& p)
{
    if (!m_db) {
        return;
    }
    storeShown();
    try {
        SmtpProfileStore(m_db).add(p);
    } catch (const vdb::DbError& e) {
        warn(SendTexts::StoreFailed, e.text());
        return;
    } catch (const RuntimeError& e) {
        warn(SendTexts::StoreFailed, e.description());
        return;
    }
    reload();
    show(count() - 1);
}

void frmEditSMTPProfile::cmdNewBlank_Click()
{
    VBW_PROC("frmEditSMTPProfile", "cmdNewBlank_Click");
    addAndShow(SmtpProfileStore::Profile());
}

void frmEditSMTPProfile::AddFromThis()
{
    VBW_PROC("frmEditSMTPProfile", "AddFromThis");
    if (!m_page) {
        return;
    }
    SmtpProfileStore::Profile p;
    p.server = m_page->txtSMTP(1)->text();
    p.username = m_page->txtSMTP(2)->text();
    p.password = m_page->txtSMTP(3)->text();
    p.port = m_page->txtSMTP(15)->text();
    p.auth = m_page->chkAuth()->isChecked();
    p.ssl = m_page->chkSSL()->isChecked();
    addAndShow(p);
}

void frmEditSMTPProfile::cmdDeleteThis_Click()
{
    VBW_PROC("frmEditSMTPProfile", "cmdDeleteThis_Click");
    if (m_pos < 0 || !m_db) {
        return;
    }
    if (DialogService::show(DialogService::Icon::Question, SendTexts::text(SendTexts::ProfileDeleteQuestion, m_txtSMTP[0]->text()),
                            QMessageBox::Yes | QMessageBox::No, SendTexts::ProfileDeleteQuestion, this) != QMessageBox::Yes) {
        return;
    }
    try {
        SmtpProfileStore(m_db).remove(m_ids[std::size_t(m_pos)]);
    } catch (const vdb::DbError& e) {
        warn(SendTexts::StoreFailed, e.text());
        return;
    }
    m_pos = -1;
    reload();
    show(m_ids.empty() ? -1 : 0);
}

void frmEditSMTPProfile::cmdBack_Click()
{
    VBW_PROC("frmEditSMTPProfile", "cmdBack_Click");
    if (m_pos > 0 && storeShown()) {
        show(m_pos - 1);
    }
}

void frmEditSMTPProfile::cmdForward_Click()
{
    VBW_PROC("frmEditSMTPProfile", "cmdForward_Click");
    if (m_pos >= 0 && m_pos + 1 < count() && storeShown()) {
        show(m_pos + 1);
    }
}

void frmEditSMTPProfile::CmdUseThis_Click()
{
    VBW_PROC("frmEditSMTPProfile", "CmdUseThis_Click");
    if (m_pos < 0 || !m_page || m_unreadable) {
        return;
    }
    const SmtpProfileStore::Profile p = shownValues();
    // Through the page's own change handling, in the order that lets the profile's port win over
    // a port typed into the server text.
    m_page->txtSMTP(1)->setText(p.server);
    m_page->txtSMTP(2)->setText(p.username);
    m_page->txtSMTP(3)->setText(p.password);
    m_page->txtSMTP(15)->setText(p.port);
    m_page->chkAuth()->setChecked(p.auth);
    m_page->chkSSL()->setChecked(p.ssl);
    accept();
}

void frmEditSMTPProfile::cmdAnnulla_Click()
{
    VBW_PROC("frmEditSMTPProfile", "cmdAnnulla_Click");
    reject();
}

void frmEditSMTPProfile::done(int r)
{
    VBW_PROC("frmEditSMTPProfile", "Form_Unload", VBW_ARG(r));
    if (!m_closing) {
        m_closing = true;
        storeShown();
    }
    QDialog::done(r);
}

void frmEditSMTPProfile::SaveSmtpProfile()
{
    VBW_PROC("frmEditSMTPProfile", "SaveSmtpProfile");
    if (m_pos < 0 || m_unreadable) {
        return;
    }
    const QString filter = SendTexts::text(SendTexts::ProfileFileFilter) + QStringLiteral(" (*.smtp)");
    const QString path = DialogService::instance().saveFileNameCallerAsks(
        this, SendTexts::text(SendTexts::ProfileFileWarning), m_txtSMTP[0]->text() + QStringLiteral(".smtp"), filter);
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo::exists(path) &&
        DialogService::show(DialogService::Icon::Question, SendTexts::text(SendTexts::ProfileOverwrite, path),
                            QMessageBox::Yes | QMessageBox::No, SendTexts::ProfileOverwrite, this) != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!ProfileFile::writeFile(path, SmtpProfileFile::encode(shownValues()), &error))
        warn(SendTexts::ProfileWriteFailed, QStringLiteral("\"%1\": %2").arg(path, error));
}

void frmEditSMTPProfile::LoadSmtpProfile()
{
    VBW_PROC("frmEditSMTPProfile", "LoadSmtpProfile");
    const QString filter = SendTexts::text(SendTexts::ProfileFileFilter) + QStringLiteral(" (*.smtp)");
    const QString path = DialogService::instance().openFileName(this, QString(), QString(), filter);
    if (path.isEmpty()) {
        return;
    }
    SmtpProfileFile::Parsed parsed;
    QString error;
    if (!ProfileFile::readFile(SmtpProfileFile::Magic, path, &parsed, &error)) {
        warn(SendTexts::ProfileReadFailed, QStringLiteral("\"%1\"\r\n%2").arg(path, error));
        return;
    }
    switch (parsed.result) {
    case SmtpProfileFile::Parsed::Result::NotProfile:
        warn(SendTexts::NotAProfileFile, QString(), Store::rel2Number(155));
        return;
    case SmtpProfileFile::Parsed::Result::Empty:
        return;
    case SmtpProfileFile::Parsed::Result::Ok:
        break;
    }
    // A new profile from the file's lines; its title comes from the file's name.
    storeShown();
    SmtpProfileStore::Profile blank;
    m_pos = -1;
    showValues(blank);
    for (int i : kIndexes) {
        m_txtSMTP[i]->setEnabled(true);
    }
    m_chkAuth->setEnabled(true);
    m_chkSSL->setEnabled(true);
    modSnapshot::SetSnapshotString(this, parsed.text, true, QString());
    SmtpProfileStore::Profile p = shownValues();
    p.title = SmtpProfileFile::titleFromFileName(path);
    addAndShow(p);
}
