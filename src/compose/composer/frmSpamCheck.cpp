/*
 * Scores the composer's current message with an outside program and shows the result as a growing
 * gauge and a list of rules. Showing the window queues CheckSpam, which composes the message,
 * gives it a mailing's sender and saves it; CheckSpamScore feeds that file to the process, and
 * scorerEnded parses the output and calls ShowResults, whose timer animates the gauge and then
 * reveals the list. Errors leave this path through fail and the user through cancelCheck.
 * m_started allows one check per dialog, and m_ended marks its outcome as settled so that late
 * callbacks do nothing.
 */
#include "frmSpamCheck.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPolygon>
#include <QPixmap>
#include <QPainter>
#include <QMouseEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "ComposerTexts.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "modAPI.h"
#include "CaptionFit.h"
#include "LoadIDE.h"
#include "MailMessage.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "RecipientMerge.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "SpecialFolders.h"
#include "TimerTurn.h"
#include "frmComponi_mdi.h"

namespace {

// Shared by all dialogs of the process and read when a check starts; while empty, the program is
// looked up on PATH.
QString g_program;
int g_timeoutMs = 120000;

int px(int twips)
{
    return Shell::px(twips);
}

// The sender a mailing gives the message, from the send page, built as the run builds it; a
// stand-in address without one, so the draft is not scored for a missing From.
QString senderMailbox(const MailMessage& draft)
{
    QString address;
    QString name;
    if (auto* send = dynamic_cast<const ISendPageMessage*>(
            PageRegistry::instance().find(QString::fromLatin1(Shell::PageKey::Invia)))) {
        address = send->senderAddress().trimmed();
        name = send->senderName().trimmed();
    }
    // Only the address is replaced; a name entered on the send page is kept.
    if (address.isEmpty() || !address.contains(QLatin1Char('@'))) {
        address = QStringLiteral("newsletter@example.com");
    }
    return RecipientMerge::senderMailbox(draft, name, address, QString(), MailMessage::QEncoding);
}

}  // namespace

void frmSpamCheck::setScorerProgram(const QString& program)
{
    g_program = program;
}

void frmSpamCheck::setTimeoutMs(int ms)
{
    g_timeoutMs = ms;
}

// Lays out both states of the window at once: the calculating state is visible, and the score,
// list, arrow and OK button stay hidden until there is an outcome.
frmSpamCheck::frmSpamCheck(frmComponi_mdi* composer, QWidget* parent)
    : QDialog(parent)
    , m_composer(composer)
{
    setObjectName(QStringLiteral("frmSpamCheck"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
    setFixedSize(px(7215), px(5460));
    DialogHead::paintWhite(this);

    m_lblCalculating = new QLabel(QStringLiteral("#537"), this);
    m_lblCalculating->setObjectName(QStringLiteral("lblCalculating"));
    m_lblCalculating->move(px(120), px(240));
    m_lblSpamScore = new QLabel(QStringLiteral("#538"), this);
    m_lblSpamScore->setObjectName(QStringLiteral("lblSpamScore"));
    // Same place as m_lblCalculating; ShowResults hides one and shows the other.
    m_lblSpamScore->move(px(120), px(240));
    m_lblSpamScore->hide();
    m_imgEmpty = new QWidget(this);
    m_imgEmpty->setObjectName(QStringLiteral("imgEmpty"));
    m_imgEmpty->setGeometry(px(120), px(600), 287, 28);
    m_imgEmpty->setStyleSheet(QStringLiteral("background:#e0e0e0;border:1px solid #b0b0b0;"));
    m_imgFull = new QWidget(this);
    m_imgFull->setObjectName(QStringLiteral("imgFull"));
    // Starts one pixel wide, over the left end of the 287-pixel track. It is created after the
    // track and therefore drawn on top of it.
    m_imgFull->setGeometry(px(120), px(600), 1, 28);
    m_imgFull->setStyleSheet(QStringLiteral(
        "background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #6fbf4f,stop:0.5 #e8d84a,stop:1 #d9463a);"));
    m_lblScore = new QLabel(QStringLiteral("0"), this);
    m_lblScore->setObjectName(QStringLiteral("lblScore"));
    m_lblScore->setAlignment(Qt::AlignCenter);
    m_lblScore->setGeometry(px(4830), px(600), px(690), px(435));
    m_lblScore->hide();
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    m_cmdOK->setGeometry(px(6000), px(600), px(1035), px(375));
    m_cmdOK->hide();
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    m_cmdCancel = new QPushButton(QStringLiteral("#59"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Occupies the same rectangle as cmdOK, so the two must be swapped and not shown together.
    m_cmdCancel->setGeometry(px(6000), px(600), px(1035), px(375));
    // Goes to cancelCheck and not straight to reject, because a running scorer has to be stopped
    // first.
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmSpamCheck::cancelCheck);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lvwResults"));
    m_list->setRootIsDecorated(false);
    m_list->setGeometry(px(120), px(1560), px(6945), px(2355));
    m_list->setHeaderLabels({Release2::MessaggioRel2(135), Release2::MessaggioRel2(136),
        Release2::MessaggioRel2(137), Release2::MessaggioRel2(138)});
    const int widths[4] = {329, 645, 2800, 1600};
    for (int i = 0; i < 4; ++i) {
        // A head is never cut: the column is at least as wide as its text.
        m_list->setColumnWidth(i, std::max(px(widths[i]), m_list->header()->sectionSizeHint(i)));
    }
    m_list->setStyleSheet(QStringLiteral("QTreeWidget{background:#8eaaca;color:white;}"));
    m_list->hide();
    auto* note = new QLabel(QStringLiteral("#543"), this);
    note->setObjectName(QStringLiteral("Label1"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignRight);
    note->setGeometry(px(1425), px(4320), px(5460), px(555));

    // The arrow under the end of the gauge's fill.
    m_imgArrow = new QLabel(this);
    m_imgArrow->setObjectName(QStringLiteral("imgArrow"));
    {
        QPixmap arrow(15, 16);
        arrow.fill(Qt::transparent);
        QPainter painter(&arrow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(96, 96, 96));
        painter.drawPolygon(QPolygon({QPoint(7, 1), QPoint(14, 15), QPoint(0, 15)}));
        m_imgArrow->setPixmap(arrow);
    }
    m_imgArrow->setGeometry(px(45), px(1065), px(225), px(240));
    m_imgArrow->hide();
    // The scorer's web page, from the settings.
    QString site =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), QStringLiteral("SpamScorerSite"));
    if (site.trimmed().isEmpty()) {
        site = QStringLiteral("https://spamassassin.apache.org/");
    }
    m_lblSito = new QLabel(site, this);
    m_lblSito->setObjectName(QStringLiteral("lblSito"));
    m_lblSito->setAlignment(Qt::AlignRight);
    m_lblSito->setCursor(Qt::PointingHandCursor);
    QFont siteFont = m_lblSito->font();
    siteFont.setUnderline(true);
    m_lblSito->setFont(siteFont);
    m_lblSito->setStyleSheet(QStringLiteral("color:#a0a0a0;"));
    m_lblSito->adjustSize();
    // Its right edge where the note's is, so that an address of any length stays in the window.
    m_lblSito->move(std::max(px(120), px(1425) + px(5460) - m_lblSito->width()), px(4920));
    m_lblSito->installEventFilter(this);

    m_timer1 = new QTimer(this);
    // Each tick adds three pixels, so the longest run, from 1 to 286, takes 95 ticks, about 4.75
    // seconds.
    m_timer1->setInterval(50);
    connect(m_timer1, &QTimer::timeout, this, &frmSpamCheck::Timer1_Timer);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    TimerTurn::connect(m_timeout, this, [this] {
        // A time-out that comes after the outcome is settled, or when the process is no longer
        // running, changes nothing.
        if (!m_ended && isRunning()) {
            // SIGKILL ends it at once; the short bounded wait collects it. Its end is not a
            // result any more.
            m_process->disconnect(this);
            m_process->kill();
            m_process->waitForFinished(1000);
            fail(QStringLiteral("the scorer did not answer within %1 seconds").arg(g_timeoutMs / 1000));
        }
    });
    Module1::LoadIDE(this);
    // Measured only after LoadIDE, so that the sizes fit the captions the labels then carry.
    if (auto* note = findChild<QLabel*>(QStringLiteral("Label1"), Qt::FindDirectChildrenOnly)) {
        CaptionFit::growDown(note, CaptionFit::wrappedHeight(note));
    }
    m_lblCalculating->adjustSize();
    m_lblSpamScore->adjustSize();
}

// Disconnects before killing, so that the process's end does not call back into an object being
// destroyed, and waits up to two seconds so the scorer is normally gone before its input file is
// deleted. The composed message is removed with the dialog; the report ~score.txt stays.
frmSpamCheck::~frmSpamCheck()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    if (!m_messageFile.isEmpty()) {
        QFile::remove(m_messageFile);
    }
}

bool frmSpamCheck::isRunning() const
{
    // A process that is still starting counts as running, so it can be cancelled or timed out as
    // well.
    return m_process && m_process->state() != QProcess::NotRunning;
}

int frmSpamCheck::gaugeWidth() const
{
    return m_imgFull->width();
}

void frmSpamCheck::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_started is set in CheckSpam, not here. Two shows in quick succession may queue two calls,
    // and the second returns at once.
    if (!m_started) {
        // After the window is on screen, so it paints its calculating state first.
        QTimer::singleShot(0, this, &frmSpamCheck::CheckSpam);
    }
}

// The common end of a check without a score. The state is settled immediately, while the message
// box and finished() follow from the event loop, so listeners hear of the end after the box has
// been handled. The score stays unset: hasScore() remains false.
void frmSpamCheck::fail(const QString& why)
{
    m_timeout->stop();
    m_ended = true;
    m_cmdCancel->hide();
    m_cmdOK->show();
    // Called from the scorer's and the time-out's callbacks too: the box opens once they have
    // returned.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            DialogService::Message m;
            m.icon = DialogService::Icon::Warning;
            m.number = ComposerTexts::SpamCheckFailed;
            m.text = ComposerTexts::text(ComposerTexts::SpamCheckFailed, why);
            DialogService::instance().message(this, m);
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}

void frmSpamCheck::cancelCheck()
{
    if (isRunning()) {
        // Without the disconnect, the killed process would report its end to scorerEnded. Its end
        // is not waited for here, which keeps the window responsive; the destructor does that if
        // it is still running.
        m_process->disconnect(this);
        m_process->kill();
    }
    m_timeout->stop();
    m_ended = true;
    Q_EMIT finished();
    reject();
}

void frmSpamCheck::CheckSpam()
{
    VBW_PROC("frmSpamCheck", "CheckSpam");
    if (m_started) {
        return;
    }
    // Set before the first step that can fail, so a failed check is not repeated when the window
    // is shown again.
    m_started = true;
    const QString work = modGetDirs::WorkFolder();
    // m_composer is a QPointer and turns null if the composer has been destroyed since the dialog
    // was made.
    if (work.isEmpty() || !m_composer) {
        fail(QStringLiteral("there is no private work folder"));
        return;
    }
    // The report of an earlier check must never stand for this one.
    QFile::remove(work + QStringLiteral("~score.txt"));
    const QString composed = m_composer->MessagePath2();
    if (composed.isEmpty()) {
        fail(m_composer->lastComposeError().isEmpty() ? QStringLiteral("the message could not be composed")
                                                      : m_composer->lastComposeError());
        return;
    }
    // Scored as it will go out: with the sender, date and id a mailing gives it.
    MailMessage draft;
    const bool loaded = draft.loadFromFile(composed);
    // Deleted before the outcome of loading is looked at, so the temporary copy goes away on
    // success and on failure alike.
    QFile::remove(composed);
    if (!loaded) {
        fail(draft.errorText());
        return;
    }
    draft.setFrom(senderMailbox(draft));
    // Remembered before the file is written, so that the destructor also removes one that was only
    // partly saved.
    m_messageFile = work + QStringLiteral("~spam.eml");
    if (!draft.saveToFile(m_messageFile)) {
        fail(draft.errorText());
        return;
    }
    // A program set through setScorerProgram wins, and PATH is then not searched.
    QString program = g_program;
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("spamassassin"));
    }
    if (program.isEmpty()) {
        fail(QStringLiteral("the program spamassassin is not installed"));
        return;
    }
    CheckSpamScore(program, m_messageFile, false);
}

void frmSpamCheck::CheckSpamScore(const QString& ProgramLocation, const QString& sFileInput, bool Online)
{
    VBW_PROC(
        "frmSpamCheck", "CheckSpamScore", VBW_ARG(ProgramLocation), VBW_ARG(sFileInput), VBW_ARG(Online));
    // A home of its own keeps the scorer's per-user files and preferences apart from those of the
    // real user.
    m_home = modGetDirs::WorkFolder() + QStringLiteral("~sahome");
    modGetDirs::makePrivateFolder(m_home);
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    m_process->setProcessEnvironment(env);
    m_process->setStandardInputFile(sFileInput);
    // Kept apart so that warnings cannot get mixed into the report and the error text can serve as
    // the reason for a failure.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::finished, this, [this](int, QProcess::ExitStatus) { scorerEnded(); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here, because Qt then sends no finished(). A crash does
        // send it, and scorerEnded recognises it by the exit status.
        if (e == QProcess::FailedToStart) {
            fail(QStringLiteral("the scorer could not be started: %1").arg(m_process->errorString()));
        }
    });
    // Runs before the process is started: if start() reports a failure at once, fail() finds the
    // timer active and stops it.
    m_timeout->start(g_timeoutMs);
    setCursor(Qt::BusyCursor);
    // Offline (-L) unless asked otherwise: the check never sends the message to a network service.
    QStringList arguments;
    if (!Online) {
        arguments << QStringLiteral("-L");
    }
    // Test mode adds the report to the output even when the message is not judged to be spam;
    // scorerEnded depends on finding it.
    arguments << QStringLiteral("-t");
    m_process->start(ProgramLocation, arguments);
}

void frmSpamCheck::scorerEnded()
{
    if (m_ended) {
        return;
    }
    m_timeout->stop();
    const QByteArray out = m_process->readAllStandardOutput();
    const QString err = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
    // Kept for whoever wants to read the whole report.
    QFile report(modGetDirs::WorkFolder() + QStringLiteral("~score.txt"));
    if (report.open(QIODevice::WriteOnly)) {
        report.write(out);
    }
    const QString part = SpamReport::reportPart(QString::fromUtf8(out));
    // A crash or a missing report is a failure; an exit code other than zero is not one by itself
    // and appears only in the message. The scorer's own error text is preferred, cut to 400
    // characters to fit a message box.
    if (m_process->exitStatus() != QProcess::NormalExit || part.isEmpty()) {
        fail(err.isEmpty()
                ? QStringLiteral("the scorer gave no report (exit code %1)").arg(m_process->exitCode())
                : err.left(400));
        return;
    }
    m_ended = true;
    // Also fills m_rules, which ShowResults reads, so it has to come first.
    m_score = SpamReport::ParseSpamResult(part, QString::fromLatin1(SpamReport::CustomRules), &m_rules);
    m_scored = true;
    ShowResults(m_score);
    m_cmdCancel->hide();
    m_cmdOK->show();
    // Score and rules can be read from here on, although the gauge is still growing and the list
    // is still hidden.
    Q_EMIT finished();
}

// Fills the list from m_rules and starts the gauge towards Score. The score is shown as given and
// is not summed again from the rows.
void frmSpamCheck::ShowResults(float Score)
{
    VBW_PROC("frmSpamCheck", "ShowResults");
    m_list->clear();
    const QLocale locale;
    for (int i = 0; i < m_rules.size(); ++i) {
        const SpamReport::SpamRule& r = m_rules[i];
        // Rules that add nothing to the score are left out of the list but stay in rules().
        if (r.Points == 0.0f) {
            continue;
        }
        auto* item = new QTreeWidgetItem(
            {locale.toString(double(r.Points), 'f', 1), r.Area, r.Description, r.RuleName});
        // The key follows the position in m_rules, not the row: if the first rule is skipped, the
        // first row carries "2k".
        item->setData(0, Qt::UserRole, QStringLiteral("%1k").arg(i + 1));
        // The descriptions run longer than their column: whole in the tooltip.
        item->setToolTip(2, r.Description);
        item->setToolTip(3, r.RuleName);
        m_list->addTopLevelItem(item);
    }
    // Points, area and rule as wide as their widest text; the descriptions take the room left
    // (with room kept for a scroll bar) and each row as many lines as its description needs there.
    int used = 0;
    for (int c : {0, 1, 3}) {
        m_list->resizeColumnToContents(c);
        used += m_list->columnWidth(c);
    }
    const int room = m_list->width() - 2 * m_list->frameWidth()
        - m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
    // Never narrower than its heading, even when the other columns use up the room. With 440
    // pixels of room and 200 used, the descriptions get 240.
    const int description = std::max(m_list->header()->sectionSizeHint(2), room - used);
    m_list->setColumnWidth(2, description);
    m_list->setWordWrap(true);
    const QFontMetrics fm(m_list->font());
    const int margin = m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // Wrapped at the width left inside the cell's margins; the height of 100 lines merely
        // gives the measurement enough space.
        const QRect lines = fm.boundingRect(
            QRect(0, 0, description - 2 * margin, 100 * fm.height()), Qt::TextWordWrap, item->text(2));
        // At least one line high, so a row with an empty description keeps its height.
        item->setSizeHint(2, QSize(description, std::max(fm.height(), lines.height()) + 2));
    }
    m_lblScore->setText(locale.toString(double(Score), 'f', 1));
    m_lblCalculating->hide();
    m_lblSpamScore->show();
    // 25 pixels a point, plus the pixel the fill starts with: 5.0 gives 126. From 11.4 points on
    // the gauge is full at 286. A negative score gives a target below the starting width, and the
    // gauge stops after its first step.
    m_target = std::min(286, int(std::lround(Score * 25)) + 1);
    m_timer1->start();
}

void frmSpamCheck::Timer1_Timer()
{
    VBW_PROC("frmSpamCheck", "Timer1_Timer");
    m_imgFull->resize(m_imgFull->width() + 3, m_imgFull->height());
    // At fifteen twips to the pixel the gauge starts at 8, so a fill 100 wide ends in column 107;
    // the arrow, placed at 100 with its tip 7 pixels in, points exactly there.
    m_imgArrow->move(m_imgFull->width(), m_imgArrow->y());
    m_imgArrow->show();
    // The steps of three can pass the target by up to two pixels: for 126 the fill stops at 127.
    // The cap of 286 is met exactly, so the track is not overrun.
    if (m_target > m_imgFull->width()) {
        return;
    }
    m_timer1->stop();
    // The details appear only now that the gauge has arrived, and the busy cursor set in
    // CheckSpamScore is taken back.
    m_lblScore->show();
    m_cmdOK->show();
    m_list->show();
    unsetCursor();
}

bool frmSpamCheck::eventFilter(QObject* watched, QEvent* event)
{
    // A QLabel has no click signal, so the release of the left button stands for one; it is
    // consumed here.
    if (watched == m_lblSito && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblSito_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSpamCheck::lblSito_Click()
{
    VBW_PROC("frmSpamCheck", "lblSito_Click");
    // The label's text is itself the address to open, so what the user reads and what is opened
    // stay the same.
    modAPI::LanciaSplash(m_lblSito->text().trimmed());
}
