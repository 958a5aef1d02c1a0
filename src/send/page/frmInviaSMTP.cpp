#include "frmInviaSMTP.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

#include "DbErrors.h"
#include "DialogService.h"
#include "Messages.h"
#include "RunPromptBoxes.h"
#include "SendingEngine.h"
#include "StoreGlobals.h"
#include "frmLog.h"
#include "modSendingBusy.h"
#include "ErrorTrap.h"

namespace {

constexpr int px(int twips)
{
    return twips / 15;
}

QPointer<QWidget>& mainWindowRef()
{
    static QPointer<QWidget> main;
    return main;
}

QToolButton* titleButton(QWidget* parent, const char* name, const QString& symbol, int leftTwips)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(symbol);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setGeometry(px(leftTwips), px(30), px(315), px(315));
    return b;
}

QPushButton* bodyButton(QWidget* parent, const char* name, const QString& text, int leftTwips)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(px(leftTwips), px(1680), px(1215), px(315));
    return b;
}

}  // namespace

void frmInviaSMTP::setMainWindow(QWidget* main)
{
    mainWindowRef() = main;
}

frmInviaSMTP::frmInviaSMTP(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_engine(new SendingEngine({ServerPath, DbPassword}, this))
{
    setObjectName(QStringLiteral("frmInviaSMTP"));
    setStyleSheet(QStringLiteral("#frmInviaSMTP { background: white; border: 1px solid #8a8a8a; }"));
    setFixedSize(px(4695) + 2, px(4230) + 2);

    m_picTitleBar = new QWidget(this);
    m_picTitleBar->setObjectName(QStringLiteral("picTitleBar"));
    m_picTitleBar->setGeometry(1, 1, px(4710), px(390));
    m_picTitleBar->setAutoFillBackground(true);
    m_picTitleBar->setStyleSheet(QStringLiteral("background: rgb(173, 206, 231);"));
    // The program's own version, as the main window's header shows it.
    m_lblRelease = new QLabel(QStringLiteral(VELMORA_VERSION), m_picTitleBar);
    m_lblRelease->setObjectName(QStringLiteral("lblRelease"));
    {
        // As high as its line, in the middle of the bar.
        const int h = std::max(px(195), m_lblRelease->fontMetrics().height());
        m_lblRelease->setGeometry(px(1560), std::max(0, (m_picTitleBar->height() - h) / 2), px(735), h);
    }
    m_cmdPlay = titleButton(m_picTitleBar, "cmdPlay", QStringLiteral("\u25B6"), 3120);
    m_cmdPause = titleButton(m_picTitleBar, "cmdPause", QStringLiteral("\u2016"), 3480);
    m_cmdStop = titleButton(m_picTitleBar, "cmdStop", QStringLiteral("\u25A0"), 3840);
    m_cmdMinimize = titleButton(m_picTitleBar, "cmdMinimize", QStringLiteral("_"), 4335);
    m_cmdMaximize = titleButton(m_picTitleBar, "cmdMaximize", QStringLiteral("\u25A1"), 4335);
    m_cmdPlay->hide();
    m_cmdMaximize->hide();
    m_picTitleBar->installEventFilter(this);
    m_lblRelease->installEventFilter(this);

    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setGeometry(px(120), px(780), px(4455), px(435));
    m_lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    {
        // Two lines of status text fit the label's height.
        QFont f = m_lblStatus->font();
        int size = QFontInfo(f).pixelSize();
        while (size > 8 && 2 * QFontMetrics(f).lineSpacing() > m_lblStatus->height()) {
            f.setPixelSize(--size);
        }
        m_lblStatus->setFont(f);
    }
    m_lblSent = new QLabel(QStringLiteral("0 bytes"), this);
    m_lblSent->setObjectName(QStringLiteral("lblSent"));
    m_lblSent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    {
        QFont f = m_lblSent->font();
        f.setPointSizeF(6.75);
        m_lblSent->setFont(f);
    }
    m_lblSent->setGeometry(px(120), px(1020), px(4395), px(195));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setGeometry(px(120), px(1260), px(4455), px(255));
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_cmdOK = bodyButton(this, "cmdOK", Module1::IDE(2), 1080);
    m_cmdAnnulla = bodyButton(this, "cmdAnnulla", Module1::IDE(59), 1740);
    m_cmdLog = bodyButton(this, "cmdLog", Module1::IDE(263), 2400);
    m_cmdOK->hide();
    m_cmdLog->hide();
    m_txtLog = new QPlainTextEdit(this);
    m_txtLog->setObjectName(QStringLiteral("txtLog"));
    m_txtLog->setReadOnly(true);
    // Lines are added and the oldest cut away by edits: no undo history may grow with the run.
    m_txtLog->setUndoRedoEnabled(false);
    m_txtLog->setGeometry(px(120), px(2160), px(4455), px(1695));
    m_txtLog->setStyleSheet(QStringLiteral("color: rgb(140, 156, 179); background: white;"));
    m_logTimer = new QTimer(this);
    m_logTimer->setSingleShot(true);
    m_logTimer->setInterval(0);
    connect(m_logTimer, &QTimer::timeout, this, &frmInviaSMTP::showPending);
    m_picStatus = new QWidget(this);
    m_picStatus->setObjectName(QStringLiteral("picStatus"));
    m_picStatus->setGeometry(1, height() - 1 - px(255), width() - 2, px(255));
    m_picStatus->setStyleSheet(QStringLiteral("background: rgb(237, 239, 241);"));
    m_lblSize = new QLabel(m_picStatus);
    m_lblSize->setObjectName(QStringLiteral("lblSize"));
    m_lblSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lblSize->setGeometry(px(120), px(45), px(4395), px(195));

    connect(m_cmdPause, &QToolButton::clicked, this, &frmInviaSMTP::cmdPause_Click);
    connect(m_cmdPlay, &QToolButton::clicked, this, &frmInviaSMTP::cmdPlay_Click);
    connect(m_cmdStop, &QToolButton::clicked, this, &frmInviaSMTP::cmdStop_Click);
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmInviaSMTP::cmdStop_Click);
    connect(m_cmdMinimize, &QToolButton::clicked, this, &frmInviaSMTP::MakeAllMinimized);
    connect(m_cmdMaximize, &QToolButton::clicked, this, &frmInviaSMTP::MakeAllNormal);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cmdLog, &QPushButton::clicked, this, &frmInviaSMTP::cmdLog_Click);

    m_engine->setPrompts(std::make_unique<RunPromptBoxes>(this));
    // The status, the byte counter and the progress change with every recipient: the window
    // shows where they stand once a turn of the event loop, not at each change (each one laid the
    // status out again, and the progress bar paints itself at once).
    connect(m_engine, &SendingEngine::statusChanged, this, [this](const QString& text) {
        m_statusText = text;
        m_statusPending = true;
        showLater();
    });
    connect(m_engine, &SendingEngine::sizeChanged, this, &frmInviaSMTP::showSizes);
    connect(m_engine, &SendingEngine::bytesChanged, this, [this](const QString& text) {
        m_sentPending = text;
        m_statusPending = true;
        showLater();
    });
    connect(m_engine, &SendingEngine::progressChanged, this, [this](qint64 value, qint64 maximum) {
        m_progressPending = {value, maximum};
        showLater();
    });
    connect(m_engine, &SendingEngine::logAdded, this, &frmInviaSMTP::appendLog);
    connect(m_engine, &SendingEngine::finishing, this, [this] { m_cmdAnnulla->setEnabled(false); });
    connect(m_engine, &SendingEngine::finished, this, &frmInviaSMTP::onFinished);
    // The end of the session stops the queue; the run then takes its end steps.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        if (m_engine->runInProgress())
            m_engine->stop();
    });
}

frmInviaSMTP::~frmInviaSMTP()
{
    // The engine goes after this window's own members, and its end may still report a line.
    disconnect(m_engine, nullptr, this, nullptr);
    MakeAllNormal();
    if (m_frmLog)
        delete m_frmLog;
}

void frmInviaSMTP::layoutStatus()
{
    // The byte counter stands at the right of one of the status text's two lines: the second, as
    // designed, unless that line needs the room and the first has it. A line that shares its row
    // with the counter never runs into it; what does not fit is cut with an ellipsis and the
    // whole text is the label's tooltip.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = m_statusText.split(lineEnd);
    while (lines.size() > 2) {
        lines[1] += QChar(' ') + lines.takeAt(2);
    }
    const QFontMetrics fm(m_lblStatus->font());
    const int full = m_lblStatus->width();
    const int counter = QFontMetrics(m_lblSent->font()).horizontalAdvance(m_lblSent->text());
    const int room =
        std::max(0, m_lblSent->geometry().right() - m_lblStatus->x() - counter - fm.averageCharWidth());
    int row = lines.size() > 1 ? 1 : 0;
    if (row == 1 && fm.horizontalAdvance(lines[1]) > room && fm.horizontalAdvance(lines[0]) <= room) {
        row = 0;
        // The second line is too long for the label and the first is short (the summary at the
        // end of a run): the second line's first sentences, or else its first words, go up
        // behind the first line, as far as that line has room beside the counter, so that the
        // whole text shows.
        static const QRegularExpression sentenceEnd(QStringLiteral("(?<=\\.) "));
        for (const QRegularExpression& unit : {sentenceEnd, QRegularExpression(QStringLiteral(" "))}) {
            QStringList pieces = lines[1].split(unit);
            QString first = lines[0];
            while (pieces.size() > 1) {
                const QString longer = first.isEmpty() ? pieces.first() : first + QChar(' ') + pieces.first();
                if (fm.horizontalAdvance(longer) > room) {
                    break;
                }
                first = longer;
                pieces.removeFirst();
                if (fm.horizontalAdvance(pieces.join(QChar(' '))) <= full) {
                    lines[0] = first;
                    lines[1] = pieces.join(QChar(' '));
                    break;
                }
            }
            if (fm.horizontalAdvance(lines[1]) <= full) {
                break;
            }
        }
    }
    bool cut = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString shown = fm.elidedText(lines[i], Qt::ElideRight, i == row ? room : full);
        cut = cut || shown != lines[i];
        lines[i] = shown;
    }
    m_lblStatus->setText(lines.join(QChar('\n')));
    m_lblStatus->setToolTip(
        cut ? QString(m_statusText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : QString());
    const int lineHeight = fm.lineSpacing();
    const int top = m_lblStatus->y() + row * lineHeight + (lineHeight - m_lblSent->height()) / 2;
    m_lblSent->move(m_lblSent->x(), top);
}

void frmInviaSMTP::showSizes(const QString& text)
{
    // The two sizes stand at the right of the status bar. A text longer than the designed label
    // takes the bar's room on the left, and then a smaller font, before anything of it is cut.
    QRect r = m_lblSize->geometry();
    const int right = r.right();
    if (!m_sizeFont) {
        m_sizeFont = m_lblSize->font();
    }
    QFont f = *m_sizeFont;
    int needed = QFontMetrics(f).horizontalAdvance(text);
    if (needed > r.width()) {
        r.setLeft(std::max(px(30), right - needed - 1));
    }
    while (needed > r.width() && f.pointSizeF() > 6.0) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        needed = QFontMetrics(f).horizontalAdvance(text);
    }
    // As high as the font's lines, within the bar: the designed height cuts the letters' tails.
    const int lineHeight = QFontMetrics(f).height();
    if (lineHeight > r.height()) {
        const int barHeight = m_picStatus->height();
        r.setHeight(std::min(lineHeight, barHeight));
        r.moveTop(std::max(0, (barHeight - r.height()) / 2));
    }
    m_lblSize->setGeometry(r);
    m_lblSize->setFont(f);
    const QString shown = QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width());
    m_lblSize->setText(shown);
    m_lblSize->setToolTip(shown == text ? QString() : text);
}

bool frmInviaSMTP::InteractiveRun() const
{
    VBW_PROC("frmInviaSMTP", "InteractiveRun");
    return m_engine->interactive();
}

QString frmInviaSMTP::GetFullLog() const
{
    VBW_PROC("frmInviaSMTP", "GetFullLog");
    return m_engine->GetFullLog();
}

void frmInviaSMTP::appendLog(const QString& line)
{
    // A line comes for every recipient. The lines of one turn of the event loop go into the box
    // together, added at its end: each change of the box lays its text out again, and writing
    // the whole box anew for every line cost milliseconds a recipient once it was full.
    m_logPending += line;
    m_logPending += QChar('\n');
    showLater();
}

void frmInviaSMTP::showLater()
{
    if (!m_logTimer->isActive())
        m_logTimer->start();
}

void frmInviaSMTP::showPending()
{
    m_logTimer->stop();
    if (m_sentPending) {
        m_lblSent->setText(*m_sentPending);
        m_sentPending.reset();
    }
    if (m_statusPending) {
        m_statusPending = false;
        layoutStatus();
    }
    if (m_progressPending) {
        // A progress bar counts in int: large mailings are shown in proportion.
        const auto [value, maximum] = *m_progressPending;
        m_progressPending.reset();
        const qint64 scale = maximum > 1000000 ? maximum / 1000000 + 1 : 1;
        m_progress->setRange(0, static_cast<int>(maximum / scale));
        m_progress->setValue(static_cast<int>(value / scale));
    }
    flushLog();
}

void frmInviaSMTP::flushLog()
{
    if (m_logPending.isEmpty())
        return;
    QTextDocument* doc = m_txtLog->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(m_logPending);
    m_logPending.clear();
    // The box keeps its last 64 K: whole lines go from its start until less than that is left.
    // Its text is the box's characters less the document's own end.
    constexpr int kKept = 65535;
    int excess = doc->characterCount() - 1 - (kKept - 1);
    if (excess > 0) {
        int cut = 0;
        for (QTextBlock b = doc->firstBlock(); b.isValid() && b.next().isValid() && cut < excess;
             b = b.next())
            cut = b.next().position();
        QTextCursor head(doc);
        head.setPosition(cut, QTextCursor::KeepAnchor);
        head.removeSelectedText();
    }
    m_txtLog->verticalScrollBar()->setValue(m_txtLog->verticalScrollBar()->maximum());
}

void frmInviaSMTP::ExitInviaSMTP()
{
    VBW_PROC("frmInviaSMTP", "ExitInviaSMTP");
    SendWindowExited = true;
    m_exiting = true;
    done(QDialog::Rejected);
}

void frmInviaSMTP::PrepareForImmediateSending(const RunSettings& settings)
{
    VBW_PROC("frmInviaSMTP", "PrepareForImmediateSending");
    RunSettings s = settings;
    s.kind = RunKind::Interactive;
    FinishLoading(s, 0);
}

void frmInviaSMTP::PrepareForScheduledSending(const RunSettings& settings)
{
    VBW_PROC("frmInviaSMTP", "PrepareForScheduledSending");
    RunSettings s = settings;
    s.kind = RunKind::Unattended;
    m_cmdMinimize->hide();
    m_cmdMaximize->hide();
    FinishLoading(s, 0);
}

void frmInviaSMTP::PrepareForCompletion(const RunSettings& settings, qint64 mailingId)
{
    VBW_PROC("frmInviaSMTP", "PrepareForCompletion", VBW_ARG(mailingId));
    RunSettings s = settings;
    s.kind = RunKind::Completion;
    FinishLoading(s, mailingId);
}

void frmInviaSMTP::FinishLoading(const RunSettings& settings, qint64 mailingId)
{
    VBW_PROC("frmInviaSMTP", "FinishLoading", VBW_ARG(mailingId));
    // The engine takes the settings, opens the run's history and imports the message; a run that
    // cannot start closes the window before it shows.
    if (!m_engine->prepare(settings, mailingId))
        ExitInviaSMTP();
}

void frmInviaSMTP::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_alreadyActivated)
        QTimer::singleShot(0, this, &frmInviaSMTP::Form_Activate);
}

void frmInviaSMTP::Form_Activate()
{
    VBW_PROC("frmInviaSMTP", "Form_Activate");
    // Set first: every box and nested loop of the run re-activates the window.
    if (m_alreadyActivated)
        return;
    m_alreadyActivated = true;
    if (!m_engine->activate())
        ExitInviaSMTP();
}

void frmInviaSMTP::cmdStop_Click()
{
    VBW_PROC("frmInviaSMTP", "cmdStop_Click");
    m_engine->stop();
    m_cmdPause->hide();
    m_cmdPlay->hide();
    m_cmdStop->hide();
}

void frmInviaSMTP::cmdPause_Click()
{
    VBW_PROC("frmInviaSMTP", "cmdPause_Click");
    m_cmdPause->hide();
    m_cmdStop->hide();
    m_engine->pauseQueue();
    m_cmdPlay->show();
}

void frmInviaSMTP::cmdPlay_Click()
{
    VBW_PROC("frmInviaSMTP", "cmdPlay_Click");
    m_cmdPlay->hide();
    m_engine->continueQueue();
    m_cmdPause->show();
    m_cmdStop->show();
    m_cmdAnnulla->show();
}

void frmInviaSMTP::cmdLog_Click()
{
    VBW_PROC("frmInviaSMTP", "cmdLog_Click");
    if (!m_frmLog)
        m_frmLog = new frmLog(this);
    DialogService::instance().modalWindow(*m_frmLog);
}

void frmInviaSMTP::onFinished(const QString& logFile)
{
    // The run's last status, counter and lines, before anything reads the window.
    showPending();
    if (!m_frmLog)
        m_frmLog = new frmLog(this);
    m_frmLog->LoadFile(logFile);
    m_cmdOK->show();
    m_cmdLog->show();
    m_cmdAnnulla->hide();
    m_cmdPlay->hide();
    m_cmdPause->hide();
    m_cmdStop->hide();
    MakeThisNormal(false);
    Q_EMIT runEnded();
    if (!m_engine->interactive())
        accept();
}

bool frmInviaSMTP::closeRequest()
{
    if (!m_engine->runInProgress() || m_exiting)
        return true;
    m_engine->stop();
    if (m_engine->interactive())
        DialogService::show(DialogService::Icon::None, Module1::Messaggio(14), QMessageBox::Ok, 14, this);
    else
        m_engine->AddTotxtLog(QStringLiteral("\r\n[") + Module1::Messaggio(14) + QStringLiteral("]\r\n"));
    return false;
}

void frmInviaSMTP::closeEvent(QCloseEvent* event)
{
    VBW_PROC("frmInviaSMTP", "Form_QueryUnload");
    // Our own ends go through done(), which hides without a close event: a close event is the
    // user's (the window system's close key) or the session's end.
    if (!closeRequest()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmInviaSMTP::reject()
{
    VBW_PROC("frmInviaSMTP", "Form_QueryUnload");
    // Escape and the window system's close key are close requests.
    if (!closeRequest())
        return;
    QDialog::reject();
}

bool frmInviaSMTP::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_picTitleBar || watched == m_lblRelease) && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->buttons() == Qt::LeftButton && windowHandle()) {
            windowHandle()->startSystemMove();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmInviaSMTP::MakeThisMinimized()
{
    VBW_PROC("frmInviaSMTP", "MakeThisMinimized");
    if (m_thisMinimized)
        return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const int w = frameGeometry().width();
    const int h = m_picStatus->height() + 111;
    m_normalRect = geometry();
    m_cmdMaximize->show();
    m_cmdMinimize->hide();
    setFixedSize(width(), h);
    m_picStatus->move(1, h - 1 - m_picStatus->height());
    move(area.right() + 1 - w, area.bottom() + 1 - h);
    m_thisMinimized = true;
}

void frmInviaSMTP::MakeThisNormal(bool ShowMin)
{
    VBW_PROC("frmInviaSMTP", "MakeThisNormal", VBW_ARG(ShowMin));
    if (!m_thisMinimized)
        return;
    setFixedSize(m_normalRect.size());
    m_picStatus->move(1, m_normalRect.height() - 1 - m_picStatus->height());
    setGeometry(m_normalRect);
    m_cmdMaximize->hide();
    m_cmdMinimize->setVisible(ShowMin);
    m_thisMinimized = false;
}

void frmInviaSMTP::MakeAllMinimized()
{
    VBW_PROC("frmInviaSMTP", "MakeAllMinimized");
    if (m_allMinimized)
        return;
    MakeThisMinimized();
    QWidget* main =
        mainWindowRef() ? mainWindowRef().data() : (parentWidget() ? parentWidget()->window() : nullptr);
    if (main) {
        m_mainState = main->windowState();
        main->setWindowState(Qt::WindowNoState);
        m_mainRect = main->geometry();
        // Only X11 lets a program place a window below the screen; elsewhere it is minimised.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QScreen* screen = main->screen();
            main->move(main->x(), (screen ? screen->geometry().bottom() : 0) + 1);
        } else {
            main->showMinimized();
            m_mainHidden = true;
        }
    }
    m_allMinimized = true;
}

void frmInviaSMTP::MakeAllNormal()
{
    VBW_PROC("frmInviaSMTP", "MakeAllNormal");
    if (!m_allMinimized)
        return;
    MakeThisNormal(true);
    QWidget* main =
        mainWindowRef() ? mainWindowRef().data() : (parentWidget() ? parentWidget()->window() : nullptr);
    if (main) {
        if (m_mainHidden)
            main->showNormal();
        main->setGeometry(m_mainRect);
        main->setWindowState(m_mainState);
        m_mainHidden = false;
    }
    m_allMinimized = false;
}

frmInviaSMTP::Result frmInviaSMTP::run(
    const RunSettings& settings, QWidget* parent, qint64 completionMailingId)
{
    Result r;
    QString why;
    if (!modSendingBusy::SendingBusyOn(&why)) {
        r.lockRefused = true;
        r.failureReason = Release2::ProcessDbErrorText(Release2::PseudoError::SendingBusy, 0).text;
        if (settings.kind != RunKind::Unattended)
            Release2::ProcessDbError(Release2::PseudoError::SendingBusy, 0);
        return r;
    }
    // The lock goes however the window ends, an exception included.
    struct ReleaseOnExit
    {
        ~ReleaseOnExit() { modSendingBusy::SendingBusyOff(); }
    } release;
    return openWindow(settings, parent, completionMailingId);
}

frmInviaSMTP::Result frmInviaSMTP::openWindow(
    const RunSettings& settings, QWidget* parent, qint64 completionMailingId)
{
    Result r;
    r.started = true;
    SendWindowExited = false;
    {
        frmInviaSMTP window(parent);
        switch (settings.kind) {
        case RunKind::Interactive:
            window.PrepareForImmediateSending(settings);
            break;
        case RunKind::Unattended:
            window.PrepareForScheduledSending(settings);
            break;
        case RunKind::Completion:
            window.PrepareForCompletion(settings, completionMailingId);
            break;
        }
        if (!SendWindowExited) {
            DialogService::instance().modalWindow(window);
            r.ran = window.m_alreadyActivated && !SendWindowExited;
        }
        r.mailingId = window.engine().mailingId();
        r.confirmed = window.engine().confirmedCount();
        r.complete = window.engine().complete();
        if (!r.ran)
            r.failureReason = window.engine().failureReason();
    }
    SendWindowExited = false;
    return r;
}

bool frmInviaSMTP::ImmediateSending() const
{
    return m_engine->interactive();
}
