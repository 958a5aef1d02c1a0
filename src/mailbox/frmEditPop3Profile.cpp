/*
 * Builds the window that edits stored POP3 profiles and keeps only what is particular to it: its
 * boxes and the two-way copying between them, a profile and the calling page. pop3Setup hands the
 * base window its texts, file extension and file mark. The constructor makes the boxes and then
 * starts the base, whose overrides shownProfile and showProfile read and fill them. Box indexes
 * match those of the page, with 10 added for the title.
 */
#include "frmEditPop3Profile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>

#include "BounceTexts.h"
#include "Database.h"
#include "ErrorTrap.h"
#include "MailboxPage.h"
#include "Messages.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "frmEditPop3Profile";
// The boxes copied to and from a page, in the order "use this" sets them.
constexpr int kPageBoxes[] = {0, 1, 2, 3, 5};

ProfileWindow::Setup pop3Setup()
{
    ProfileWindow::Setup s;
    s.object = kObject;
    s.title = BounceTexts::text(BounceTexts::ProfilesTitle);
    const int captions[] = {428, 59, 429, 430, 431, 9, 28};
    // A caption's place in the list is its slot in the setup, so the order matters; 428 goes to
    // slot 0 as "#428".
    for (std::size_t i = 0; i < std::size(captions); ++i) {
        s.captions[i] = QStringLiteral("#%1").arg(captions[i]);
    }
    s.fileWarning = BounceTexts::text(BounceTexts::ProfileFileWarning);
    s.fileFilter = BounceTexts::text(BounceTexts::ProfileFileFilter);
    s.extension = QStringLiteral("pop3");
    s.magic = Pop3Profiles::Magic;
    s.text = [](int id, const QString& arg) { return BounceTexts::text(id, arg); };
    s.unreadable = BounceTexts::ProfileUnreadable;
    s.storeFailed = BounceTexts::StoreFailed;
    s.overwrite = BounceTexts::ProfileOverwrite;
    s.writeFailed = BounceTexts::ProfileWriteFailed;
    s.readFailed = BounceTexts::ProfileReadFailed;
    s.notProfileText = Release2::MessaggioRel2(154);
    s.notProfileNumber = Store::rel2Number(154);
    return s;
}

}  // namespace

frmEditPop3Profile::frmEditPop3Profile(QWidget* parent, vdb::Database* helperDb)
    : ProfileWindowOf(parent, helperDb, pop3Setup())
{
    VBW_PROC(kObject, "Form_Load");
    // With any other parent m_page stays null until SetForm is called.
    if (auto* page = qobject_cast<MailboxPage*>(parent))
        m_page = page;

    // (index, label text): the title first, then the boxes as the page shows them.
    const std::pair<int, int> boxes[] = {{10, 427}, {0, 31}, {1, 195}, {5, 546}, {2, 124}, {3, 123}};
    int row = 1;
    for (const auto& [index, label] : boxes) {
        m_txt[index] = addBox(row, QStringLiteral("#%1").arg(label), QStringLiteral("txtPOP3"), index);
        // The port is box 5 but stands in the fourth row, and the SSL check box shares that row.
        if (index == 5) {
            m_chkSSL = new QCheckBox(QStringLiteral("#358"), this);
            m_chkSSL->setObjectName(QStringLiteral("chkSSL"));
            grid()->addWidget(m_chkSSL, row, 2);
            addControl(m_chkSSL);
        }
        ++row;
    }
    QFont bold = m_txt[10]->font();
    bold.setBold(true);
    m_txt[10]->setFont(bold);
    m_txt[3]->setEchoMode(QLineEdit::Password);
    // Six boxes from row 1 leave row at 7, the first free one. Every box must exist by now, as
    // showProfile and shownProfile use them unchecked.
    start(row);
}

frmEditPop3Profile::~frmEditPop3Profile() = default;

QLineEdit* frmEditPop3Profile::txtPOP3(int index) const
{
    // Indexes 4 and 6 to 9 are in range but have no box, so they give nullptr too.
    return index >= 0 && index <= 10 ? m_txt[index] : nullptr;
}

std::vector<qint64> frmEditPop3Profile::storedIds()
{
    VBW_PROC(kObject, "storedIds");
    // A failed read gives an empty list, just as an empty table does.
    return VBW_TRAP_VALUE(table().ids()).value_or(std::vector<qint64>());
}

frmEditPop3Profile::Profile frmEditPop3Profile::shownProfile() const
{
    // The values are matched to the profile's fields by position, so they must follow the order of
    // its declaration.
    return {m_txt[10]->text(), m_txt[0]->text(), m_txt[1]->text(), m_txt[5]->text(), m_txt[2]->text(),
        m_txt[3]->text(), m_chkSSL->isChecked()};
}

void frmEditPop3Profile::showProfile(const Profile& p)
{
    m_txt[10]->setText(p.title);
    m_txt[0]->setText(p.address);
    m_txt[1]->setText(p.server);
    m_txt[5]->setText(p.port);
    m_txt[2]->setText(p.username);
    m_txt[3]->setText(p.password);
    m_chkSSL->setChecked(p.ssl);
}

void frmEditPop3Profile::AddFromThis()
{
    VBW_PROC(kObject, "AddFromThis");
    if (!m_page)
        return;
    // The title is left unset, since the page has no box for one.
    Profile p;
    p.address = m_page->txtPOP3(0)->text();
    p.server = m_page->txtPOP3(1)->text();
    p.username = m_page->txtPOP3(2)->text();
    p.password = m_page->txtPOP3(3)->text();
    p.port = m_page->txtPOP3(5)->text();
    p.ssl = m_page->chkSSL()->isChecked();
    addAndShow(p);
}

bool frmEditPop3Profile::useShown()
{
    VBW_PROC(kObject, "useShown");
    if (!m_page)
        return false;
    // Through the page's own change handling, the server before the port.
    for (int i : kPageBoxes)
        m_page->txtPOP3(i)->setText(m_txt[i]->text());
    m_page->chkSSL()->setChecked(m_chkSSL->isChecked());
    return true;
}
