/*
 * Supplies what the subscription request page adds to the shared mailbox page: its table, texts
 * and positions, two more download options, and a box of sample mailto links. The base calls back
 * through the overrides: a newly shown list or a changed address rebuilds the links, the download
 * command opens the modal download window, and the reset command empties the message history. The
 * links depend on both the address box and the current list's code, so CreaHtml reads them afresh
 * each time.
 */
#include "frmPOP3_mdi.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "frmDownloadPOP3.h"
#include "SubscriptionAddress.h"

namespace {

constexpr const char* kObject = "frmPOP3_mdi";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

MailboxPage::Design design()
{
    MailboxPage::Design d;
    d.key = Shell::PageKey::POP3;
    d.title = QStringLiteral("#189");
    d.tag = QStringLiteral("10495");
    d.lastListSetting = QStringLiteral("LastListPop");
    d.heading = QStringLiteral("#196");
    d.table = "pop3";
    d.snapshotTable = QStringLiteral("snappop3");
    d.snapshotExclusion = QStringLiteral("cboList txtHTML");
    d.keepUnrecognizedCaption = QStringLiteral(":114");
    d.pickerTop = 1020;
    d.headingTop = 1920;
    d.profiles = {120, 2280, 480, 480};
    // The indexes are those of txtPOP3: 0 address, 1 server, 2 user name, 3 password, 4 time-out,
    // 5 port. Box 4 ends at 720 + 900 = 1620, and the up-down stands just beside it at 1640.
    d.boxes[0] = {720, 2460, 7000, 315};
    d.boxes[1] = {720, 3060, 4800, 315};
    d.boxes[2] = {720, 3660, 3400, 315};
    d.boxes[3] = {4320, 3660, 3400, 315};
    d.boxes[4] = {720, 4260, 900, 315};
    d.boxes[5] = {5640, 3060, 900, 315};
    d.upDown = {1640, 4260, 300, 315};
    // The same range, 1 to 600, that the download window accepts for the time-out; there a value
    // outside it becomes 60.
    d.upDownMin = 1;
    d.upDownMax = 600;
    d.ssl = {6660, 3090, 1060, 255};
    d.test = {720, 4740, 1635, 435};
    d.connecting = {2500, 4800, 5200, 315};
    d.save = {720, 5340, 7000, 255};
    d.keepUnrecognized = {1020, 5640, 6700, 255};
    d.download = {720, 6360, 1635, 435};
    d.reset = {720, 6900};
    d.timeoutAsTyped = false;
    d.writeDelayMs = 0;
    return d;
}

}  // namespace

void frmPOP3_mdi::registerPage()
{
    PageRegistry::registerPage<frmPOP3_mdi>(Shell::PageKey::POP3);
}

frmPOP3_mdi::frmPOP3_mdi(QWidget* parent, vdb::Database* db)
    : MailboxPage(design(), parent, db)
{
    VBW_PROC(kObject, "Form_Load");
    QFont bold = font();
    bold.setBold(true);
    m_chkSlower = addCheck("chkSlower", QStringLiteral("#357"), {2100, 4290, 5600, 255});
    // The check box has no caption of its own: it ends at 720 + 300 = 1020, where the separate
    // label lblFullBody begins.
    m_chkFullBody = addCheck("chkFullBody", QString(), {720, 5940, 300, 255});
    addOption("slower", m_chkSlower);
    addOption("fullbody", m_chkFullBody);
    auto* lblFullBody = new QLabel(QStringLiteral("#346"), this);
    lblFullBody->setObjectName(QStringLiteral("lblFullBody"));
    lblFullBody->move(px(1020), px(5940));

    auto* label4 = new QLabel(QStringLiteral("#194"), this);
    label4->setObjectName(QStringLiteral("Label4"));
    label4->setFont(bold);
    label4->move(px(120), px(7440));
    auto* label5 = new QLabel(QStringLiteral("#193"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    label5->setWordWrap(true);
    label5->setGeometry(px(120), px(7800), px(2400), px(1800));
    auto* label7 = new QLabel(QStringLiteral("#192"), this);
    label7->setObjectName(QStringLiteral("Label7"));
    label7->move(px(2640), px(7800));
    m_txtHTML = new QPlainTextEdit(this);
    m_txtHTML->setObjectName(QStringLiteral("txtHTML"));
    m_txtHTML->setReadOnly(true);
    m_txtHTML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtHTML->setGeometry(px(2640), px(8100), px(5080), px(1800));

    // Comes after the page's own check boxes and link box have been made and both options added,
    // so that loading finds them in place.
    finishLoad();
    CreaHtml();
}

frmPOP3_mdi::~frmPOP3_mdi() = default;

void frmPOP3_mdi::boxChanged(int index)
{
    // The address is the only box whose text goes into the links.
    if (index == 0)
        CreaHtml();
}

void frmPOP3_mdi::CreaHtml()
{
    VBW_PROC(kObject, "CreaHtml");
    // The box is null until the constructor has made it, so a callback that comes earlier ends
    // here.
    if (!m_txtHTML)
        return;
    const QString a = txtPOP3(0)->text().trimmed().toLower();
    QString c;
    // No current list, or a failed read of its code, leaves c empty and so leads to the message
    // instead of the links.
    if (database() && currentListId() > 0)
        c = VBW_TRAP_VALUE(Store::listCode(*database(), currentListId())).value_or(QString()).trimmed();
    // The list code only decides whether links are shown and does not appear in them. The address
    // goes in trimmed and in lower case, so "News " becomes "news".
    if (!a.isEmpty() && !c.isEmpty()) {
        m_txtHTML->setEnabled(true);
        m_txtHTML->setPlainText(QStringLiteral("<a href=\"mailto:") + a
            + QStringLiteral("?subject=Subscribe\">") + Module1::Messaggio(49)
            + QStringLiteral("</a>\r\n<a href=\"mailto:") + a + QStringLiteral("?subject=Unsubscribe\">")
            + Module1::Messaggio(50) + QStringLiteral("</a>"));
    } else {
        m_txtHTML->setEnabled(false);
        m_txtHTML->setPlainText(Module1::Messaggio(51));
    }
}

void frmPOP3_mdi::runDownload(vdb::Database& db, const MailboxDownload::Settings& settings)
{
    VBW_PROC(kObject, "cmdPOP3_Click");
    // Works on a copy, because the settings passed in are constant and the two options of this
    // page must be added.
    MailboxDownload::Settings s = settings;
    // Anything but unchecked counts, so a partly checked box also means slower.
    s.slower = m_chkSlower->checkState() != Qt::Unchecked;
    s.fullBody = m_chkFullBody->isChecked();
    // The window lives on the stack and goes when this method returns, so the modal call must last
    // as long as the download.
    frmDownloadPOP3 window(db, s, nullptr);
    DialogService::instance().modalWindow(window);
}

QString frmPOP3_mdi::resetQuestion() const
{
    return QStringLiteral("You are going to permanently erase downloaded messages history;\r\n"
                          "this means that ALL messages will be processed as they had never been downloaded "
                          "before.\r\nAre you sure you want to proceed (this cannot be undone)?");
}

void frmPOP3_mdi::resetCache(vdb::Database& db)
{
    VBW_PROC(kObject, "Form_KeyDown");
    // The delete has no condition: it empties the whole table, whichever list the page is showing.
    VBW_TRAP(db.exec(QStringLiteral("DELETE FROM oldmessages")));
}

void frmPOP3_mdi::layoutPage()
{
    const int m = px(120);
    // Only the width follows the page, up to a right margin of px(120). With a page 700 wide, a
    // margin of 8 and x at 176, the box is 516 wide.
    m_txtHTML->resize(std::max(0, width() - m - m_txtHTML->x()), m_txtHTML->height());
}
