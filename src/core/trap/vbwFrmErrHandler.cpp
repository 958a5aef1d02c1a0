/*
 * Shows the modal error dialog and returns the user's choice through a replaceable service.
 * showErrorDialog builds one dialog per request, waits in exec and then reads the answer and the
 * description from it. The answer is 3 for Abort, 4 for Retry and 8 for Report Error; closing the
 * dialog in another way counts as 4. The controls start at fixed places, and fitToText adjusts
 * them to the size of the texts, so it has to run after the texts are set.
 */
#include "vbwFrmErrHandler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include "ErrorDialogService.h"
#include "TrapDesktop.h"

namespace {

// Places in pixels (the original layout in twips divided by 15).
constexpr int PanelWidth = 413;
// The starting height only: fitToText makes the panel higher when the explanation needs more
// lines.
constexpr int PanelHeight = 227;
constexpr int LabelLeft = 64;
constexpr int LabelTop = 14;
constexpr int RightMargin = 17;

QString programTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Velmora") : name;
}

// Both lines carry the same object name and differ by their index property. The line is returned
// so that the constructor can move the lower one along with the controls around it.
QFrame* rule(QWidget* parent, int y, int index)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("Line1"));
    line->setProperty("index", index);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #A5C6E7;"));
    line->setGeometry(16, y, 372, 2);
    return line;
}

class QtErrorDialogService : public ErrorDialogService
{
public:
    Result showErrorDialog(const Request& request) override
    {
        vbwFrmErrHandler dialog(request.shortErrorText, request.reportPass);
        if (!request.reportPath.isEmpty()) {
            dialog.setReport(request.reportPath);
        }
        dialog.exec();
        Result r;
        // Zero means that no answer was stored before exec returned; it becomes Retry.
        r.answer = dialog.answer() == 0 ? 4 : dialog.answer();
        r.circumstances = dialog.circumstances();
        return r;
    }
};

// While this is null, the built-in Qt dialog answers. The service is not owned here, so whoever
// sets one must keep it alive until it is replaced.
ErrorDialogService* g_errorDialogs = nullptr;

// A program with the error dialog puts its errors to the user from the start.
const bool g_desktopInstalled = (VBWPROTECTOR::installDesktop(), true);

}  // namespace

ErrorDialogService& ErrorDialogService::instance()
{
    static QtErrorDialogService real;
    VBWPROTECTOR::installDesktop();
    return g_errorDialogs ? *g_errorDialogs : real;
}

void ErrorDialogService::setInstance(ErrorDialogService* service)
{
    g_errorDialogs = service;
    VBWPROTECTOR::installDesktop();
}

// The window flags give a title bar without a close button, so the choice is made with the buttons
// or with Escape.
vbwFrmErrHandler::vbwFrmErrHandler(const QString& shortErrorText, bool reportPass, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_reportPass(reportPass)
{
    setObjectName(QStringLiteral("vbwFrmErrHandler"));
    setWindowTitle(programTitle());
    setModal(true);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("vbwFrmErrHandler, QWidget#picButtons { background: white; }"));

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    image->setGeometry(10, 16, 32, 32);

    m_lblErrorString = new QLabel(this);
    m_lblErrorString->setObjectName(QStringLiteral("lblErrorString"));
    // Without this the label would guess the format, and an error text with tags in it could be
    // shown as rich text.
    m_lblErrorString->setTextFormat(Qt::PlainText);
    m_lblErrorString->setText(shortErrorText);
    m_lblErrorString->move(LabelLeft, LabelTop);
    // fitToText works from this label's width and height, so the label must have its final size
    // first.
    m_lblErrorString->adjustSize();

    auto* panel = m_panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picButtons"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->resize(PanelWidth, PanelHeight);

    m_lblReport = new QLabel(panel);
    m_lblReport->setObjectName(QStringLiteral("lblReport"));
    m_lblReport->setTextFormat(Qt::PlainText);
    m_lblReport->setWordWrap(true);
    m_lblReport->setGeometry(16, 12, 371, 59);

    m_txtDescribe = new QPlainTextEdit(panel);
    m_txtDescribe->setObjectName(QStringLiteral("txtDescribe"));
    m_txtDescribe->setGeometry(16, 72, 271, 73);
    // The focus events of the description go through eventFilter, which switches the default
    // button and the selection.
    m_txtDescribe->installEventFilter(this);

    m_cmdSendMail = new QPushButton(QStringLiteral("Report Error"), panel);
    m_cmdSendMail->setObjectName(QStringLiteral("cmdSendMail"));
    m_cmdSendMail->setGeometry(296, 96, 93, 25);
    m_cmdSendMail->setDefault(true);

    m_cmdAbort = new QPushButton(QStringLiteral("Abort"), panel);
    m_cmdAbort->setObjectName(QStringLiteral("cmdAction"));
    m_cmdAbort->setProperty("index", 3);
    m_cmdAbort->setGeometry(18, 164, 93, 25);
    // With autoDefault off, the button does not become the default one by getting the focus, so
    // Enter does not choose Abort in passing.
    m_cmdAbort->setAutoDefault(false);

    m_cmdRetry = new QPushButton(QStringLiteral("Retry"), panel);
    m_cmdRetry->setObjectName(QStringLiteral("cmdAction"));
    m_cmdRetry->setProperty("index", 4);
    m_cmdRetry->setGeometry(296, 164, 93, 25);
    m_cmdRetry->setAutoDefault(false);

    m_cmdLook = new QPushButton(QStringLiteral("Look at report"), panel);
    m_cmdLook->setObjectName(QStringLiteral("cmdLook"));
    m_cmdLook->setGeometry(296, 0, 93, 23);
    m_cmdLook->setAutoDefault(false);
    // Stays hidden until setReport gets a path.
    m_cmdLook->hide();

    rule(panel, 6, 1);
    // What stands below the explanation, which moves down when the explanation needs more lines.
    m_belowReport = {m_txtDescribe, m_cmdSendMail, m_cmdAbort, m_cmdRetry, rule(panel, 154, 2)};

    if (!reportPass) {
        m_lblReport->setText(QStringLiteral(
            "We are sorry for this inconvenience and we would like to provide a fix for this error. You may "
            "help us a great deal by reporting this error via email. If you allow this, please fill the "
            "text box below and press the Report Error button. Thanks for your time."));
        m_txtDescribe->setPlainText(QString::fromLatin1(Placeholder) + QStringLiteral("\r\n"));
    } else {
        m_lblReport->setText(QStringLiteral("Thanks for having reported this error !\r\nPlease select a "
                                            "continuation below..."));
        m_txtDescribe->clear();
        m_cmdSendMail->setEnabled(false);
    }

    fitToText();

    // The report pass is not kept on top: the user may need the mail program in front of it.
    if (!reportPass) {
        // Changing a window flag hides a window that is already visible, so this is done before
        // exec shows the dialog.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }

    connect(m_cmdAbort, &QPushButton::clicked, this, [this] { finish(3); });
    connect(m_cmdRetry, &QPushButton::clicked, this, [this] { finish(4); });
    connect(m_cmdSendMail, &QPushButton::clicked, this, [this] { cmdSendMail_Click(); });
    connect(m_cmdLook, &QPushButton::clicked, this, [this] { cmdLook_Click(); });

    QApplication::beep();
}

void vbwFrmErrHandler::setReport(const QString& path)
{
    m_report = path;
    m_cmdLook->setVisible(!path.isEmpty());
    if (!path.isEmpty()) {
        // The button stands in the explanation's top right corner: the text keeps left of it.
        const int room = m_cmdLook->x() - 8 - m_lblReport->x();
        if (m_lblReport->width() > room) {
            m_lblReport->resize(room, m_lblReport->height());
            fitToText();
        }
    }
}

// Can run more than once: the growth is measured against the label's present height, so a second
// call with the same text and width moves nothing. If the label is 59 high and needs 75,
// everything in m_belowReport moves down by 16 and the panel grows from 227 to 243.
void vbwFrmErrHandler::fitToText()
{
    QWidget* panel = m_panel;
    // The explanation takes the lines it needs (a larger font wraps it into more than the design
    // gave it); what stands below it in the panel moves down by as much, and the panel grows.
    const int reportHeight = m_lblReport->heightForWidth(m_lblReport->width());
    const int grow = std::max(0, reportHeight - m_lblReport->height());
    if (grow > 0) {
        for (QWidget* below : m_belowReport) {
            below->move(below->x(), below->y() + grow);
        }
        m_lblReport->resize(m_lblReport->width(), reportHeight);
        panel->resize(panel->width(), panel->height() + grow);
    }

    // The window grows with the error text; the panel sits centred right under it.
    const int width = std::max(LabelLeft + m_lblErrorString->width() + RightMargin, PanelWidth);
    const int panelTop = LabelTop + m_lblErrorString->height();
    // An error text 500 wide makes the window 64 + 500 + 17 = 581 wide and puts the panel at 84;
    // with a short text the window is as wide as the panel, which then starts at 0.
    panel->move((width - PanelWidth) / 2, panelTop);
    setFixedSize(width, panelTop + panel->height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void vbwFrmErrHandler::finish(int answer)
{
    // Stored before done ends the exec loop, because showErrorDialog reads the answer from here
    // and not from exec's result.
    m_answer = answer;
    done(answer);
}

void vbwFrmErrHandler::cmdSendMail_Click()
{
    // Only this way out takes over the typed text. A placeholder the user left as it was goes
    // along as the description.
    m_circumstances = m_txtDescribe->toPlainText();
    finish(8);
}

void vbwFrmErrHandler::cmdLook_Click()
{
    // Opens the report beside the dialog, which stays up and still waits for an answer.
    if (!m_report.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_report));
    }
}

void vbwFrmErrHandler::closeEvent(QCloseEvent* event)
{
    // An answer that was already chosen is kept.
    if (m_answer == 0) {
        m_answer = 4;
    }
    event->accept();
    // For a visible dialog the base class calls reject, which ends exec with the answer set above.
    QDialog::closeEvent(event);
}

void vbwFrmErrHandler::reject()
{
    // Escape or the window manager's close: the same as Retry.
    if (m_answer == 0) {
        m_answer = 4;
    }
    done(m_answer);
}

bool vbwFrmErrHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtDescribe) {
        if (event->type() == QEvent::FocusIn) {
            // Enter must add a line to the description, and typing replaces the placeholder; the
            // focus only coming back (from another window, or a menu closed over the box) keeps
            // what the person has typed so far.
            m_cmdSendMail->setDefault(false);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Both parts are needed: the first focus may also come from the window becoming
            // active, and then the placeholder must still be selected. After a switch to another
            // program and back, the flag is set and the selection stays as it was; after leaving
            // with Tab it is not, and the whole text is selected on return.
            const bool cameBack = m_describeLeftForAWhile
                && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            if (!cameBack) {
                m_txtDescribe->selectAll();
            }
            m_describeLeftForAWhile = false;
        } else if (event->type() == QEvent::FocusOut) {
            // Outside the description Enter presses Report Error again.
            m_cmdSendMail->setDefault(true);
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            m_describeLeftForAWhile = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        }
    }
    // The base class gets the event as well, so the text box still handles its own focus change.
    return QDialog::eventFilter(watched, event);
}
