/*
 * Builds a fixed-size dialog that shows one text at a time from a list read from a file. ShowModal
 * creates the dialog and opens it only when Form_Load agrees; Form_Load must therefore run before
 * the modal loop, because the constructor leaves the tip label empty. Loading, like the button for
 * a further tip, goes through DoNextTip, which chooses a number, stores it under LastTip and then
 * fills the label. The OK button and the timer share one way out, cmdOK_Click.
 */
#include "frmTip.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Settings.h"
#include "StoreGlobals.h"
#include "TipsFile.h"

namespace {

// The side picture: a light bulb drawn on the panel's blue.
class TipPicture : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // On the 81 pixel wide panel cx is 40. The bulb reaches from y 28 to 68 and its base starts at
    // y 66, so the two overlap by two pixels and no gap shows between them.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(166, 198, 231));
        const int cx = width() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 236, 140));
        p.drawEllipse(QPoint(cx, 48), 20, 20);
        p.setBrush(QColor(120, 130, 150));
        p.drawRect(cx - 9, 66, 18, 14);
    }
};

}  // namespace

frmTip::frmTip(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTip"));
    setWindowTitle(QStringLiteral("#359"));
    setWindowFlags(
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(473, 242);
    DialogHead::paintWhite(this);

    auto* picture1 = new QWidget(this);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setGeometry(8, 8, 457, 176);
    DialogHead::paintWhite(picture1);

    auto* picture2 = new TipPicture(picture1);
    picture2->setObjectName(QStringLiteral("Picture2"));
    picture2->setGeometry(0, 0, 81, 177);

    auto* label1 = new QLabel(QStringLiteral("#360"), picture1);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setGeometry(88, 8, 365, 33);
    QFont big = label1->font();
    big.setPointSizeF(13.5);
    label1->setFont(big);
    QPalette lp = label1->palette();
    lp.setColor(QPalette::WindowText, QColor(140, 156, 179));
    label1->setPalette(lp);

    auto* line2 = new QFrame(picture1);
    line2->setObjectName(QStringLiteral("Line2"));
    line2->setGeometry(80, 40, 376, 1);
    line2->setAutoFillBackground(true);
    QPalette linePal = line2->palette();
    linePal.setColor(QPalette::Window, QColor(165, 198, 231));
    line2->setPalette(linePal);

    m_lblTipText = new QLabel(picture1);
    m_lblTipText->setObjectName(QStringLiteral("lblTipText"));
    m_lblTipText->setGeometry(88, 56, 361, 109);
    m_lblTipText->setTextFormat(Qt::PlainText);
    m_lblTipText->setWordWrap(true);
    m_lblTipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_chk = new QCheckBox(QStringLiteral("#361"), this);
    m_chk->setObjectName(QStringLiteral("chkLoadTipsAtStartup"));
    m_chk->setGeometry(8, 200, 249, 21);
    // The clicked signal, unlike toggled, is not sent by setChecked, so the tick that Form_Load
    // sets does not write the ShowTips setting.
    connect(m_chk, &QCheckBox::clicked, this, &frmTip::chkLoadTipsAtStartup_Click);

    m_cmdNextTip = new QPushButton(QStringLiteral("#362"), this);
    m_cmdNextTip->setObjectName(QStringLiteral("cmdNextTip"));
    m_cmdNextTip->setGeometry(264, 196, 97, 29);
    connect(m_cmdNextTip, &QPushButton::clicked, this, &frmTip::cmdNextTip_Click);

    m_cmdOK = new QPushButton(QStringLiteral("#337"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(368, 196, 97, 29);
    // Enter closes the dialog unless another push button has the focus.
    m_cmdOK->setDefault(true);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmTip::cmdOK_Click);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(5000);
    // The timer is only prepared here. Form_Load starts it, so outside scheduler mode the dialog
    // stays until the user closes it.
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &frmTip::Timer1_Timer);
}

bool frmTip::showsAtStartup()
{
    VBW_PROC("frmTip", "showsAtStartup");
    // A value that is not a number counts as missing: the tips stay on.
    bool numeric = false;
    // "0" and " 0 " give false. An empty value and "0.5" fail the conversion and give true, and so
    // does "2", a number other than 0.
    const int show = Module1::GetMainSetting(QStringLiteral("ShowTips")).trimmed().toInt(&numeric);
    return !(numeric && show == 0);
}

bool frmTip::Form_Load()
{
    VBW_PROC("frmTip", "Form_Load");
    Module1::LoadIDE(this);
    // Asked before the file is read, so a switched-off tip neither advances LastTip nor costs a
    // file access.
    if (!showsAtStartup()) {
        return false;
    }
    m_chk->setChecked(true);
    const QString file = Module1::TipsFilename();
    // A successful LoadTips has already chosen, stored and displayed a tip, so LastTip moves on
    // before the window is visible.
    if (file.isEmpty() || !LoadTips(file)) {
        return false;
    }
    if (SchedulerMode) {
        m_timer1.start();
    }
    return true;
}

bool frmTip::LoadTips(const QString& sFile)
{
    VBW_PROC("frmTip", "LoadTips", VBW_ARG(sFile));
    QStringList tips;
    // Read into a local list first: when reading fails, m_tips and the tip on display stay as they
    // were.
    if (!TipsFile::read(sFile, &tips)) {
        return false;
    }
    m_tips = tips;
    DoNextTip();
    return true;
}

void frmTip::DoNextTip()
{
    VBW_PROC("frmTip", "DoNextTip");
    m_currentTip = TipsFile::nextTip(
        Module1::GetMainSetting(QStringLiteral("LastTip")), int(m_tips.size()), m_currentTip);
    // Stored with every step and not at closing, so the next start continues from the last tip
    // shown however the dialog was closed.
    Module1::SaveMainSetting(QStringLiteral("LastTip"), QString::number(m_currentTip));
    DisplayCurrentTip();
}

void frmTip::DisplayCurrentTip()
{
    VBW_PROC("frmTip", "DisplayCurrentTip");
    // Tip numbers count from 1, so tip 1 is m_tips.at(0). A number outside the list, such as the
    // initial 0, leaves the label unchanged.
    if (!m_tips.isEmpty() && m_currentTip >= 1 && m_currentTip <= m_tips.size()) {
        m_lblTipText->setText(m_tips.at(m_currentTip - 1));
    }
}

void frmTip::cmdNextTip_Click()
{
    VBW_PROC("frmTip", "cmdNextTip_Click");
    DoNextTip();
}

void frmTip::cmdOK_Click()
{
    VBW_PROC("frmTip", "cmdOK_Click");
    // Stopped first so that a pending timeout cannot close the dialog a second time. When the
    // timer itself led here, or never ran, this has no effect.
    m_timer1.stop();
    done(QDialog::Accepted);
}

void frmTip::Timer1_Timer()
{
    VBW_PROC("frmTip", "Timer1_Timer");
    cmdOK_Click();
}

void frmTip::chkLoadTipsAtStartup_Click()
{
    VBW_PROC("frmTip", "chkLoadTipsAtStartup_Click");
    // Saved at the click and not with OK, so the choice also holds when the dialog is closed from
    // its title bar. showsAtStartup reads this value back.
    Module1::SaveMainSetting(
        QStringLiteral("ShowTips"), m_chk->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmTip::ShowModal()
{
    VBW_PROC("Module1", "ShowTips");
    // A tip timer that fires while the program is already ending shows nothing: its modal loop
    // would keep the program alive past its end. That includes the main window's destruction,
    // when a page's unload runs an event loop of its own (the composer reading its editor) and
    // the main window is no longer there to ask.
    MDIForm1* main = MDIForm1::instance();
    if (!main || main->endingRequested()) {
        return;
    }
    // The dialog is a local object, so each call starts with a fresh list and tip number 0; only
    // the settings carry over.
    frmTip tip(main);
    if (tip.Form_Load()) {
        DialogService::instance().modalWindow(tip);
    }
}
