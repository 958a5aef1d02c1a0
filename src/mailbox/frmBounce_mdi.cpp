/*
 * Gives the general mailbox page its bounce-specific design, options and actions. design()
 * describes texts, tables and geometry for the base constructor, after which this constructor adds
 * the three check boxes and fits the time-out row to its loaded caption. The overrides supply the
 * rest: runDownload turns the boxes into download options, resetCache and resetQuestion serve the
 * reset, and layoutPage spreads the fields over the width of the page. Geometry is written in
 * twips and turned into pixels by px().
 */
#include "frmBounce_mdi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "BounceTexts.h"
#include "CaptionFit.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ListPickerPanel.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"
#include "frmDownloadBounce.h"

namespace {

constexpr const char* kObject = "frmBounce_mdi";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// Rectangles are given as left, top, width and height in twips. The spinner, for instance, starts
// at 1725, exactly where box 4 ends (1140 + 585).
MailboxPage::Design design()
{
    MailboxPage::Design d;
    d.key = Shell::PageKey::Bounce;
    d.title = QStringLiteral("#341");
    d.tag = QStringLiteral("8795");
    d.lastListSetting = QStringLiteral("LastListBounce");
    d.heading = QStringLiteral("#345");
    d.table = "bounce_pop3";
    d.snapshotTable = QStringLiteral("snapbounce");
    d.snapshotExclusion = QStringLiteral("cboList");
    d.keepUnrecognizedCaption = QStringLiteral("#515");
    d.pickerTop = 1020;
    d.headingTop = 1860;
    d.profiles = {120, 2400, 720, 720};
    d.boxes[0] = {1080, 2400, 1635, 285};
    d.boxes[1] = {1080, 3060, 1635, 285};
    d.boxes[2] = {1080, 3720, 1635, 285};
    d.boxes[3] = {2880, 3720, 1635, 285};
    // The constructor repeats this top and height (4380 and 285) to centre the time-out label, so
    // a change here has to be made there too.
    d.boxes[4] = {1140, 4380, 585, 285};
    d.boxes[5] = {2880, 3060, 1095, 285};
    d.upDown = {1725, 4380, 255, 285};
    d.upDownMin = 0;
    d.upDownMax = 30;
    d.ssl = {4920, 3120, 615, 255};
    d.test = {120, 5160, 1635, 435};
    d.connecting = {1800, 5280, 4000, 255};
    d.save = {120, 5820, 5715, 255};
    d.keepUnrecognized = {360, 6120, 5475, 255};
    d.download = {120, 7980, 1635, 435};
    d.reset = {120, 8640};
    d.timeoutAsTyped = true;
    d.writeDelayMs = 300;
    return d;
}

}  // namespace

void frmBounce_mdi::registerPage()
{
    PageRegistry::registerPage<frmBounce_mdi>(Shell::PageKey::Bounce);
}

frmBounce_mdi::frmBounce_mdi(QWidget* parent, vdb::Database* db, vdb::Database* helperDb)
    : MailboxPage(design(), parent, db)
{
    m_helperDb = helperDb;
    VBW_PROC(kObject, "Form_Load");
    m_chkDelete = addCheck("chkDelete", QStringLiteral("#342"), {120, 6420, 5715, 255});
    m_chkHard = addCheck("chkBounceTypes", QStringLiteral("#343"), {120, 6720, 5715, 255});
    m_chkHard->setProperty("index", 0);
    m_chkSoft = addCheck("chkBounceTypes", QStringLiteral("#344"), {120, 7020, 5715, 255});
    m_chkSoft->setProperty("index", 1);
    // The inner quotes are part of the name: delete is an SQL keyword and needs them to stand as
    // an identifier.
    addOption("\"delete\"", m_chkDelete);
    addOption("hard", m_chkHard);
    addOption("soft", m_chkSoft);
    // The time-out label stands left of its box.
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
        if (l->property("index").toInt() == 4) {
            l->setWordWrap(true);
            l->setGeometry(px(120), px(4320), px(1000), px(420));
        }
    }
    finishLoad();
    // With its text in: the time-out label takes its caption's width on one line (as far as the
    // page's design width leaves room for the box and its spinner; a longer one wraps), centred on
    // its box, and the box with its spinner follows it on the row; the delete option grows to its
    // caption.
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
        if (l->property("index").toInt() == 4) {
            const int one = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin() + 2;
            // What is left of 5775 twips once the box, its spinner and a gap of 60 have their
            // place.
            const int most = px(5775) - txtPOP3(4)->width() - upDown()->width() - px(60);
            // The label can grow but never shrinks below the width it already has.
            l->resize(std::max(l->width(), std::min(one, most)), l->height());
            const int h = std::max(px(285), l->heightForWidth(l->width()));
            // The middle of the box less half the label's height: a label as tall as the box gets
            // the same top, and a taller one sticks out equally above and below.
            l->setGeometry(l->x(), px(4380) + px(285) / 2 - h / 2, l->width(), h);
            const int shift = l->x() + l->width() + px(60) - txtPOP3(4)->x();
            // The box moves only to the right. By the design figures, a label 1000 wide at 120
            // needs the box at 1180 instead of 1140, a shift of 40 twips; the spinner moves by the
            // same amount and stays attached.
            if (shift > 0) {
                txtPOP3(4)->move(txtPOP3(4)->x() + shift, txtPOP3(4)->y());
                upDown()->move(upDown()->x() + shift, upDown()->y());
            }
        }
    }
    CaptionFit::widen(m_chkDelete);
}

frmBounce_mdi::~frmBounce_mdi() = default;

void frmBounce_mdi::runDownload(vdb::Database& db, const MailboxDownload::Settings& settings)
{
    VBW_PROC(kObject, "cmdPOP3_Click");
    BounceDownload::Options o;
    o.listId = currentListId();
    o.deleteOption = m_chkDelete->isChecked();
    // The two levels are joined as bits, so both can apply at once; with neither box ticked the
    // level is 0.
    o.level = (m_chkHard->isChecked() ? BounceFormats::LevelHard : 0)
        | (m_chkSoft->isChecked() ? BounceFormats::LevelSoft : 0);
    frmDownloadBounce window(db, m_helperDb, settings, o, nullptr);
    DialogService::instance().modalWindow(window);
}

QString frmBounce_mdi::resetQuestion() const
{
    return BounceTexts::text(BounceTexts::ResetQuestion, picker()->cboList()->currentText());
}

void frmBounce_mdi::resetCache(vdb::Database& db)
{
    VBW_PROC(kObject, "Form_KeyDown");
    // Only the chosen list's reports: another list's mailbox must not apply its old bounces again.
    if (currentListId() > 0)
        VBW_TRAP(db.exec(QStringLiteral("DELETE FROM bounce_messages WHERE listID = ?"), {currentListId()}));
}

void frmBounce_mdi::layoutPage()
{
    QLineEdit* address = txtPOP3(0);
    QLineEdit* server = txtPOP3(1);
    QLineEdit* user = txtPOP3(2);
    QLineEdit* password = txtPOP3(3);
    QLineEdit* port = txtPOP3(5);
    QLabel* labels[6] = {};
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("lblEtichetta"))) {
        const int i = l->property("index").toInt();
        if (i >= 0 && i < 6)
            labels[i] = l;
    }
    if (!labels[0] || !labels[4])
        return;
    // The left edge of the time-out label serves as the margin between fields and at the right
    // edge.
    const int m = labels[4]->x();
    // Half the width left for two columns. With a page 600 wide, the address and its label at 70
    // and a margin of 10, h is (600 - 70 - 20) / 2 = 255; the password then runs from 335 to 590,
    // one margin short of the edge. On a very narrow page the width stops at 0.
    const int h = std::max(0, (width() - address->x() - 2 * m) / 2);
    user->resize(h, user->height());
    password->setGeometry(labels[0]->x() + h + m, password->y(), h, password->height());
    // Needs the password's new place, since the address box ends where the password box does. The
    // check box is then aligned to that edge, and the port to the check box.
    address->resize(password->x() + password->width() - address->x(), address->height());
    server->resize(
        std::max(0, address->width() - port->width() - chkSSL()->width() - 2 * m), server->height());
    chkSSL()->move(address->x() + address->width() - chkSSL()->width(), chkSSL()->y());
    port->move(chkSSL()->x() - port->width() - m, port->y());
    // Label 4 is left out because it stands beside its box, not in line with the box's left edge.
    for (int i : {0, 1, 2, 3, 5})
        labels[i]->move(txtPOP3(i)->x(), labels[i]->y());
}
