/*
 * Shows the scheduler alert and turns the user's reply into a tag. The constructor builds the
 * controls and ends with Form_Load, which puts in the texts, fits the buttons and starts loading
 * the page; ShowMessage then arranges the window for one message number and runs it modally. Both
 * buttons, Escape, the close box and the timer all end in answer(), which records the tag and
 * hides the window. The static functions wrap this for callers: offer() skips a message the user
 * has switched off, and schedulerOn() acts on a positive reply.
 */
#include "frmAlertSchedule.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "Texts.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "frmAlertSchedule";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// The alert's page: it may show local files of its own folder and nothing else; a link or a
// redirect anywhere else is refused.
class AlertWebPage : public QWebEnginePage
{
public:
    explicit AlertWebPage(QObject* parent)
        : QWebEnginePage(parent)
    {
    }

    void setFolder(const QString& folder) { m_folder = folder; }

protected:
    // Both sides are compared in canonical form, with links and ".." resolved, so a path that only
    // looks as if it lay in the folder does not match. A file that does not exist has an empty
    // canonical path and is refused as well.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (url == QUrl(QStringLiteral("about:blank"))) {
            return true;
        }
        if (!url.isLocalFile() || m_folder.isEmpty()) {
            return false;
        }
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !path.isEmpty() && path.startsWith(m_folder);
    }

private:
    // Canonical path with a closing slash, so that "/pages/" does not also match "/pages2/x.htm".
    // While it is empty, about:blank is the one address let through.
    QString m_folder;
};

}  // namespace

frmAlertSchedule::frmAlertSchedule(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC(kObject, "Form_Initialize");
    setObjectName(QString::fromLatin1(kObject));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("#441"));
    setWindowIcon(QApplication::windowIcon());
    DialogHead::paintWhite(this);
    setFixedSize(px(6495), px(2790));

    m_imgBack = new QWidget(this);
    m_imgBack->setObjectName(QStringLiteral("imgBack"));
    m_imgBack->setGeometry(0, 0, px(13000), px(1500));
    m_imgBack->setStyleSheet(QStringLiteral("background-color: rgb(231, 238, 247);"));

    m_lblMsgVisible = new QLabel(QStringLiteral("#600"), this);
    m_lblMsgVisible->setObjectName(QStringLiteral("lblMsgVisible"));
    m_lblMsgVisible->setGeometry(px(120), px(300), px(6225), px(975));
    m_lblMsgVisible->setAlignment(Qt::AlignCenter);
    m_lblMsgVisible->setWordWrap(true);
    m_lblMsgVisible->setAttribute(Qt::WA_TranslucentBackground);

    m_picHTML = new QWidget(this);
    m_picHTML->setObjectName(QStringLiteral("picHTML"));
    m_picHTML->setGeometry(0, 0, px(6435), px(2715));
    DialogHead::paintWhite(m_picHTML);
    // Stays hidden for a plain label message; ShowMessage brings it up for number 5002.
    m_picHTML->hide();

    m_browser = new QWebEngineView(m_picHTML);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setGeometry(px(60), 0, px(4275), px(1335));
    // The page's own menu never opens: a right click on the page does nothing.
    m_browser->setContextMenuPolicy(Qt::NoContextMenu);
    m_page = new AlertWebPage(m_browser);
    // These settings belong to this page object, so they are made on it before the view takes it
    // over.
    QWebEngineSettings* s = m_page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_browser->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // Set when loading has ended, even with ok false: it tells that the page is finished, not
        // that it was found.
        m_pageLoaded = true;
        Q_EMIT pageFinished(ok);
    });

    m_chkNoShow = new QCheckBox(this);
    m_chkNoShow->setObjectName(QStringLiteral("chkNoShow"));
    m_chkNoShow->setGeometry(px(60), px(1740), px(615), px(255));
    // A hidden label with the check box's caption. It serves as a ruler: its adjusted width tells
    // ShowMessage how wide the box must be.
    m_lblChk = new QLabel(QStringLiteral("#352"), this);
    m_lblChk->setObjectName(QStringLiteral("lblChk"));
    m_lblChk->move(px(120), px(2040));
    m_lblChk->hide();

    m_cmdClose = new QPushButton(QStringLiteral("#337"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    m_cmdClose->setGeometry(px(960), px(2100), px(1275), px(435));
    // Neither button is an auto-default one, so neither becomes the dialog's default button just
    // by taking the focus.
    m_cmdClose->setAutoDefault(false);
    connect(m_cmdClose, &QPushButton::clicked, this, &frmAlertSchedule::cmdClose_Click);
    m_cmdSched = new QPushButton(QStringLiteral("#449"), this);
    m_cmdSched->setObjectName(QStringLiteral("cmdSched"));
    m_cmdSched->setGeometry(px(2520), px(2100), px(3015), px(435));
    m_cmdSched->setAutoDefault(false);
    connect(m_cmdSched, &QPushButton::clicked, this, &frmAlertSchedule::cmdSched_Click);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(5000);
    m_timer1->setSingleShot(true);
    m_timer1->setTimerType(Qt::PreciseTimer);
    connect(m_timer1, &QTimer::timeout, this, &frmAlertSchedule::Timer1_Timer);

    // Comes last because it reads and moves the controls made above.
    Form_Load();
}

frmAlertSchedule::~frmAlertSchedule()
{
    VBW_PROC(kObject, "Form_Unload");
    // The page goes before the view that shows it.
    m_browser->setPage(nullptr);
    // The page is a child of the view; deleting it here takes it off the view's list of children,
    // so the view does not delete it a second time.
    delete m_page;
    m_page = nullptr;
}

// Needs the final caption, so it runs after LoadIDE. The window's width stays fixed; only heights
// change.
void frmAlertSchedule::fitButtons()
{
    // Close keeps its width at the left margin; the scheduler button takes the rest of the row
    // and its caption breaks into as many lines as it needs, the row and the window growing
    // with it.
    const int margin = px(120);
    const QFontMetrics fm(m_cmdSched->font());
    m_cmdClose->move(margin, m_cmdClose->y());
    const int left = m_cmdClose->x() + m_cmdClose->width() + margin;
    const int buttonWidth = width() - margin - left;
    QStyleOptionButton opt;
    opt.initFrom(m_cmdSched);
    opt.rect = QRect(0, 0, buttonWidth, m_cmdSched->height());
    // What the style keeps for frame and margins, measured as the button's width less its
    // contents' width. The text gets the rest, with 2 pixels to spare.
    const int padding =
        buttonWidth - style()->subElementRect(QStyle::SE_PushButtonContents, &opt, m_cmdSched).width();
    const int room = buttonWidth - padding - 2;
    QStringList lines;
    // Greedy wrapping: a word joins the last line while it fits, else it opens a new one. With
    // room for 200 and words 90, 80 and 60 wide and a blank of 4, the first two share a line (174)
    // and the third, which would make 238, starts the next. A word wider than the room still gets
    // a line of its own.
    for (const QString& word : m_cmdSched->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && fm.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= room) {
            lines.last() += QLatin1Char(' ') + word;
        } else {
            lines << word;
        }
    }
    m_cmdSched->setText(lines.join(QLatin1Char('\n')));
    // The lines take the room below the row first; the window grows only by what they need more.
    const int buttonHeight = std::max(m_cmdSched->height(), m_cmdSched->sizeHint().height());
    // The button's bottom plus a small gap, less the present window height; zero or negative when
    // the row already fits.
    const int grow = m_cmdSched->y() + buttonHeight + px(60) - height();
    m_cmdSched->setGeometry(left, m_cmdSched->y(), buttonWidth, buttonHeight);
    m_cmdClose->resize(m_cmdClose->width(), buttonHeight);
    if (grow > 0) {
        setFixedSize(width(), height() + grow);
    }
}

void frmAlertSchedule::Form_Load()
{
    VBW_PROC(kObject, "Form_Load");
    // Must come first: the tooltip, the wrapping and the label's width below are all taken from
    // the loaded captions.
    Module1::LoadIDE(this);
    // The long scheduler caption: the whole of it is the tooltip too.
    m_cmdSched->setToolTip(m_cmdSched->text());
    fitButtons();
    m_lblChk->adjustSize();
    // Only a program started with /S answers by itself: a user who switched to scheduler mode
    // from a running program is there to answer.
    if (SchedulerMode) {
        m_timer1->start();
    }
    const QString page = Module1::PagePath(QStringLiteral("schedule_alert.htm"));
    // No page to show: the folder stays unset, so the page object goes on refusing local files.
    if (page == QLatin1String("about:blank")) {
        m_browser->setUrl(QUrl(page));
        return;
    }
    // The folder is made canonical because the navigation check compares canonical paths; a data
    // folder reached through a link would otherwise refuse its own page. It is set before setUrl,
    // since that check needs it.
    const QString folder = QFileInfo(QFileInfo(page).absolutePath()).canonicalFilePath();
    static_cast<AlertWebPage*>(m_page)->setFolder(folder.isEmpty() ? QString() : folder + QLatin1Char('/'));
    m_browser->setUrl(QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()));
}

void frmAlertSchedule::ShowMessage(int iID)
{
    VBW_PROC(kObject, "ShowMessage", VBW_ARG(iID));
    m_id = iID;
    // The box is as wide as its caption and centred.
    m_chkNoShow->setText(m_lblChk->text());
    // The extra width leaves room for the tick square beside the caption.
    const int boxWidth = m_lblChk->width() + px(330);
    m_chkNoShow->setGeometry((width() - boxWidth) / 2, m_chkNoShow->y(), boxWidth, m_chkNoShow->height());
    if (iID == 5002) {
        m_picHTML->resize(width(), m_picHTML->height());
        const int w = std::max(0, m_picHTML->width() + px(60));
        const int h = std::max(0, m_picHTML->height() + px(60));
        // The browser overhangs its panel, which hides its frame and its scroll bar's edge.
        m_browser->setGeometry(-px(30), -px(30), w + px(255), h);
        m_picHTML->show();
        // The order of raising matters: the panel first covers the label and the coloured band,
        // then the check box and the buttons come up in front of it.
        m_picHTML->raise();
        // Moves the check box to the panel's lower edge and the buttons by the same distance, so
        // the row keeps its spacing. In twips this is 2715 - 1740 = 975. A second call would find
        // the box already there and get 0, so the shift does not add up.
        const int d = m_picHTML->height() - m_chkNoShow->y();
        for (QWidget* c : {static_cast<QWidget*>(m_chkNoShow), static_cast<QWidget*>(m_cmdClose),
                 static_cast<QWidget*>(m_cmdSched)}) {
            c->move(c->x(), c->y() + d);
            c->raise();
        }
        setFixedSize(width(), height() + d);
    }
    DialogService::instance().modalWindow(*this);
}

// The one place where an answer is recorded. A tag that is set also marks the window as answered,
// which the timer and the close box test before they answer.
void frmAlertSchedule::answer(const char* tag)
{
    VBW_PROC(kObject, "answer", VBW_ARG(tag));
    m_timer1->stop();
    m_tag = QString::fromLatin1(tag);
    // The number is 0 until ShowMessage has run; without it there is no message to switch off.
    if (m_chkNoShow->isChecked() && m_id != 0) {
        Module1::SaveSettingX(QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"),
            QString::number(m_id), QStringLiteral("1"));
    }
    // Hidden, not unloaded: the caller reads the Tag and releases the window.
    QDialog::done(QDialog::Accepted);
}

void frmAlertSchedule::cmdClose_Click()
{
    VBW_PROC(kObject, "cmdClose_Click");
    answer("CLOSE");
}

void frmAlertSchedule::cmdSched_Click()
{
    VBW_PROC(kObject, "cmdSched_Click");
    answer("SCHEDULE");
}

// Leaves an answer that has already been given as it is.
void frmAlertSchedule::Timer1_Timer()
{
    VBW_PROC(kObject, "Timer1_Timer");
    if (m_tag.isEmpty()) {
        cmdClose_Click();
    }
}

// QDialog calls this for Escape. Going through Close sets a tag and honours the tick, which a
// plain reject would not.
void frmAlertSchedule::reject()
{
    VBW_PROC(kObject, "reject");
    cmdClose_Click();
}

// The event is always ignored, so Qt does not close the window itself; hiding it is left to
// answer(). Once there is a tag, a further close request changes nothing.
void frmAlertSchedule::closeEvent(QCloseEvent* event)
{
    VBW_PROC(kObject, "Form_QueryUnload");
    // The user's close is the Close button; only the caller unloads the window.
    event->ignore();
    if (m_tag.isEmpty()) {
        cmdClose_Click();
    }
}

// An empty answer means that the message was switched off and no window was made. The alert lives
// on the stack, so its tag is copied out before the window is destroyed.
QString frmAlertSchedule::offer(int number, QWidget* parent)
{
    VBW_PROC(kObject, "offer", VBW_ARG(number));
    if (Module1::GetSettingX(
            QString::fromLatin1(Module1::AppName), QStringLiteral("Messages"), QString::number(number))
        == QLatin1String("1")) {
        return QString();
    }
    frmAlertSchedule alert(parent);
    alert.ShowMessage(number);
    return alert.Tag();
}

// Both "CLOSE" and the empty answer of a switched-off message leave the mode as it is.
void frmAlertSchedule::offerAfterSendLater(QWidget* parent)
{
    VBW_PROC(kObject, "offerAfterSendLater");
    if (offer(5002, parent) == QLatin1String("SCHEDULE")) {
        schedulerOn(parent);
    }
}

// The first way that exists is taken: the main window, then the shell's hook, then the notice to
// the user.
void frmAlertSchedule::schedulerOn(QWidget* parent)
{
    VBW_PROC(kObject, "schedulerOn");
    if (MDIForm1* main = MDIForm1::instance()) {
        main->SchedulerOn(true);
        return;
    }
    if (ShellHooks::hooks().schedulerOn) {
        ShellHooks::hooks().schedulerOn(true);
        return;
    }
    Texts::notAvailable(parent);
}
