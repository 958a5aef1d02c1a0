/*
 * Supplies the SMTP-specific part of the profile window: its texts, its boxes and the way values
 * move between them and a Profile. The constructor hands smtpSetup() to the base, creates the
 * boxes and calls start() last. showProfile() and shownProfile() are a pair and must cover the
 * same fields, or an edit would be lost between them. useShown() turns the boxes into the
 * ServerChoice that chosen() returns.
 */
#include "frmEditSMTPProfile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>

#include "Database.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "SendTexts.h"
#include "StoreGlobals.h"

namespace {

QString designLabel(int id)
{
    return QStringLiteral("#%1").arg(id);
}

ProfileWindow::Setup smtpSetup()
{
    ProfileWindow::Setup s;
    s.object = "frmEditSMTPProfile";
    s.title = SendTexts::text(SendTexts::ProfilesTitle);
    const int captions[] = {SendTexts::ProfileUse, SendTexts::ProfileClose, SendTexts::ProfileNewBlank,
        SendTexts::ProfileNewFromCurrent, SendTexts::ProfileDelete};
    // Captions 0 to 4 follow the order of the array above; 5 and 6 are set separately because they
    // are design labels, "#9" and "#28".
    for (std::size_t i = 0; i < std::size(captions); ++i) {
        s.captions[i] = SendTexts::text(captions[i]);
    }
    s.captions[5] = designLabel(9);
    s.captions[6] = designLabel(28);
    // The file carries the password as the other values.
    s.fileWarning = SendTexts::text(SendTexts::ProfileFileWarning);
    s.fileFilter = SendTexts::text(SendTexts::ProfileFileFilter);
    s.extension = QStringLiteral("smtp");
    s.magic = SmtpProfileFile::Magic;
    // The fields from unreadable to deleteQuestion hold text numbers, not texts; this function
    // makes the text from such a number and its argument.
    s.text = [](int id, const QString& arg) { return SendTexts::text(id, arg); };
    s.unreadable = SendTexts::ProfileUnreadable;
    s.storeFailed = SendTexts::ProfileStoreFailed;
    s.overwrite = SendTexts::ProfileOverwrite;
    s.writeFailed = SendTexts::ProfileWriteFailed;
    s.readFailed = SendTexts::ProfileReadFailed;
    s.deleteQuestion = SendTexts::ProfileDeleteQuestion;
    s.notProfileText = SendTexts::text(SendTexts::NotAProfileFile);
    s.notProfileNumber = Store::rel2Number(155);
    return s;
}

}  // namespace

frmEditSMTPProfile::frmEditSMTPProfile(
    QWidget* parent, vdb::Database* helperDb, std::optional<Profile> current)
    : ProfileWindowOf(parent, helperDb, smtpSetup())
    , m_current(std::move(current))
{
    setStyleSheet(QStringLiteral("frmEditSMTPProfile { background: white; }"));

    const struct
    {
        int index;
        int label;
    } boxes[] = {{ProfileBox::Title, SendTexts::ProfileTitleLabel}, {ProfileBox::Server, 125},
        {ProfileBox::Port, 546}, {ProfileBox::UserName, 124}, {ProfileBox::Password, 123}};
    // The rows come out as 1 title, 2 server, 3 port with SSL beside it, 4 authentication, 5 user
    // name, 6 password, so start() receives 7. The order of the array decides the layout; the
    // index decides only where the pointer is kept.
    int row = 1;
    for (const auto& b : boxes) {
        // Labels from 60000 up are looked up in SendTexts; a smaller one becomes a design label,
        // so 125 gives "#125".
        m_txtSMTP[b.index] = addBox(row, b.label >= 60000 ? SendTexts::text(b.label) : designLabel(b.label),
            QStringLiteral("txtSMTP"), b.index);
        if (b.index == ProfileBox::Port) {
            m_chkSSL = new QCheckBox(designLabel(358), this);
            m_chkSSL->setObjectName(QStringLiteral("chkSSL"));
            grid()->addWidget(m_chkSSL, row, 2);
            addControl(m_chkSSL);
            ++row;
            m_chkAuth = new QCheckBox(designLabel(116), this);
            m_chkAuth->setObjectName(QStringLiteral("chkAuth"));
            grid()->addWidget(m_chkAuth, row, 1);
            addControl(m_chkAuth);
        }
        ++row;
    }
    QFont bold = m_txtSMTP[ProfileBox::Title]->font();
    bold.setBold(true);
    m_txtSMTP[ProfileBox::Title]->setFont(bold);
    m_txtSMTP[ProfileBox::Password]->setEchoMode(QLineEdit::Password);
    // Whether the user name and password boxes are enabled depends on this check box, so a toggle
    // has the window's state worked out again.
    connect(m_chkAuth, &QCheckBox::toggled, this, [this] { updateState(); });
    // Must stay last: the overrides of this class use the box pointers without a null check. The
    // base constructor could not do this work, because virtual calls made there do not reach this
    // class.
    start(row);
}

frmEditSMTPProfile::~frmEditSMTPProfile() = default;

QLineEdit* frmEditSMTPProfile::txtSMTP(int index) const
{
    // An index in range whose box was never created gives nullptr as well, since the array starts
    // out zeroed.
    return index >= 0 && index < ProfileBox::Count ? m_txtSMTP[index] : nullptr;
}

std::vector<qint64> frmEditSMTPProfile::storedIds()
{
    try {
        return table().ids();
    } catch (const vdb::DbError&) {
        return {};  // no profiles readable: the dialog shows none
    }
}

frmEditSMTPProfile::Profile frmEditSMTPProfile::shownProfile() const
{
    // The texts are taken as typed, without trimming or a check that the port is a number.
    Profile p;
    p.title = m_txtSMTP[ProfileBox::Title]->text();
    p.server = m_txtSMTP[ProfileBox::Server]->text();
    p.username = m_txtSMTP[ProfileBox::UserName]->text();
    p.password = m_txtSMTP[ProfileBox::Password]->text();
    p.port = m_txtSMTP[ProfileBox::Port]->text();
    p.auth = m_chkAuth->isChecked();
    p.ssl = m_chkSSL->isChecked();
    return p;
}

void frmEditSMTPProfile::showProfile(const Profile& p)
{
    m_txtSMTP[ProfileBox::Title]->setText(p.title);
    m_txtSMTP[ProfileBox::Server]->setText(p.server);
    m_txtSMTP[ProfileBox::UserName]->setText(p.username);
    m_txtSMTP[ProfileBox::Password]->setText(p.password);
    m_txtSMTP[ProfileBox::Port]->setText(p.port);
    m_chkAuth->setChecked(p.auth);
    m_chkSSL->setChecked(p.ssl);
}

void frmEditSMTPProfile::enableBoxes(bool shown)
{
    // The base goes first so that the two lines below have the last word on their boxes.
    ProfileWindowOf::enableBoxes(shown);
    // The user name and password only with authentication.
    m_txtSMTP[ProfileBox::UserName]->setEnabled(shown && m_chkAuth->isChecked());
    m_txtSMTP[ProfileBox::Password]->setEnabled(shown && m_chkAuth->isChecked());
}

void frmEditSMTPProfile::AddFromThis()
{
    VBW_PROC("frmEditSMTPProfile", "AddFromThis");
    if (!m_current) {
        return;
    }
    // The page's values without its title: the user names the new profile.
    Profile p = *m_current;
    p.title.clear();
    addAndShow(p);
}

bool frmEditSMTPProfile::useShown()
{
    VBW_PROC("frmEditSMTPProfile", "useShown");
    const Profile p = shownProfile();
    // relay and retryDirect stay unset, so the page keeps its own values for them. ssl is set even
    // when it is false, so a profile without SSL also counts as a choice.
    ServerChoice c;
    c.server = p.server;
    c.port = p.port;
    c.authenticate = p.auth;
    c.userName = p.username;
    c.password = p.password;
    c.ssl = p.ssl;
    m_chosen = c;
    return true;
}
