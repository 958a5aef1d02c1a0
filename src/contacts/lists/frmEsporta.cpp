/*
 * Runs the export wizard for one list: choose the file, tick the columns, then watch the run.
 * showStep is the one place that switches panels and buttons, and updateNext decides whether Next
 * is enabled. Next on the fields step gathers the ticked columns and calls ExportCsv, which starts
 * a ContactCsvExport job and returns at once. The job reports back through showProgress and ends
 * in jobEnded, which sets m_result, shows the outcome and emits exportEnded. Each way of closing
 * the dialog goes through stopJob, so a running job is cancelled first.
 */
#include "frmEsporta.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "CaptionFit.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "ShellGlobals.h"
#include "TransferTexts.h"

namespace {

constexpr const char* kObject = "frmEsporta";

constexpr int px(int twips)
{
    return Shell::px(twips);
}

// The character code of each separator entry, in the combo's order.
constexpr int kSeparatorCodes[4] = {44, 59, 9, 124};
// Runs parallel to kSeparatorCodes: the entry shown as "TAB" stands for code 9. A new separator
// needs an entry in both arrays at the same position, and the loop that fills the combo counts to
// 4.
const char* const kSeparatorTexts[4] = {",", ";", "TAB", "|"};

// The display name of a column in FieldCaptions (0 name, 1 email, 3 info1, 4 info2, 6.. info3..).
int captionIndex(int column)
{
    if (column == ContactCsv::Email) {
        return 1;
    }
    if (column == ContactCsv::Name) {
        return 0;
    }
    // Indices 2 and 5 of FieldCaptions are skipped: info2 gives 2 + 2 = 4, info3 gives 3 + 3 = 6
    // and info13 gives 16. The formula holds for the info columns only; callers deal with the
    // date, notes and active columns themselves.
    const int info = column - ContactCsv::Info1 + 1;  // 1..13
    return info <= 2 ? info + 2 : info + 3;
}

}  // namespace

frmEsporta::frmEsporta(vdb::Database* db, int listID, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
    , m_listID(listID)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmEsporta"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString());
    setModal(true);
    buildControls();
    Module1::LoadIDE(this);
    // Taken once LoadIDE has run, as jobEnded builds the error line from this caption and the
    // result number.
    m_errorCaption = m_lblError->text();
    {
        const QSignalBlocker block(m_cboSeparatore);
        // Entry 1 is the semicolon, code 59, the separator the wizard starts with.
        m_cboSeparatore->setCurrentIndex(1);
    }
    AggiornaNomiCampiExp();
    showStep(Step::File);
}

frmEsporta::~frmEsporta()
{
    // Cancels while the dialog's members still exist; m_job itself is destroyed only after this
    // body.
    stopJob();
}

void frmEsporta::buildControls()
{
    VBW_PROC("frmEsporta", "buildControls");
    setFixedSize(px(7500), px(5400));

    // Stays hidden and serves as a parameter: ExportCsv turns its text into the job's filter.
    m_txtModo = new QLineEdit(this);
    m_txtModo->setObjectName(QStringLiteral("txtModo"));
    m_txtModo->hide();

    QFont bold = font();
    bold.setBold(true);
    m_heading = new QLabel(QStringLiteral("#63"), this);
    m_heading->setObjectName(QStringLiteral("Label1"));
    m_heading->setFont(bold);
    m_heading->setGeometry(px(240), px(120), px(7000), px(300));
    for (int i = 0; i < 3; ++i) {
        auto* d = new QLabel(QStringLiteral("#%1").arg(i == 0 ? 64 : (i == 1 ? 62 : 61)), this);
        d->setObjectName(QStringLiteral("lblDescrizione"));
        // The index is also the panel's number: showStep shows the description and the panel of
        // the same index together.
        d->setProperty("index", i);
        d->setWordWrap(true);
        d->setGeometry(px(240), px(420), px(7000), px(480));
        m_lblDescrizione.push_back(d);
    }
    for (int i = 0; i < 3; ++i) {
        auto* p = new QWidget(this);
        p->setObjectName(QStringLiteral("picStep"));
        p->setProperty("index", i);
        p->setGeometry(px(240), px(960), px(7020), px(3600));
        m_picStep.push_back(p);
    }

    // The file step.
    QWidget* file = m_picStep[0];
    auto* lblPath = new QLabel(QStringLiteral("#58"), file);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setGeometry(0, px(60), px(6000), px(255));
    m_txtPathOrigine = new QLineEdit(file);
    m_txtPathOrigine->setObjectName(QStringLiteral("txtPathOrigine"));
    m_txtPathOrigine->setReadOnly(true);
    m_txtPathOrigine->setGeometry(0, px(330), px(5700), px(330));
    // The box shows the end of a long path, the file's name; the whole path is in the tooltip.
    connect(m_txtPathOrigine, &QLineEdit::textChanged, m_txtPathOrigine, &QWidget::setToolTip);
    m_txtPathOrigine->installEventFilter(this);
    m_cmdPathOrigine = new QPushButton(QStringLiteral("#54"), file);
    m_cmdPathOrigine->setObjectName(QStringLiteral("cmdPathOrigine"));
    m_cmdPathOrigine->setGeometry(px(5820), px(315), px(1200), px(360));
    auto* lblSep = new QLabel(QStringLiteral("#57"), file);
    lblSep->setObjectName(QStringLiteral("lblSeparatore"));
    lblSep->setGeometry(0, px(900), px(3000), px(255));
    m_cboSeparatore = new QComboBox(file);
    m_cboSeparatore->setObjectName(QStringLiteral("cboSeparatore"));
    m_cboSeparatore->setEditable(false);
    for (int i = 0; i < 4; ++i) {
        // The code travels as the entry's data, and cmdAvanti_Click reads that, since a text such
        // as "TAB" is not the separator itself.
        m_cboSeparatore->addItem(QLatin1String(kSeparatorTexts[i]), kSeparatorCodes[i]);
    }
    m_cboSeparatore->setGeometry(0, px(1170), px(1500), px(330));
    m_chkIntestazioni = new QCheckBox(QStringLiteral("#56"), file);
    m_chkIntestazioni->setObjectName(QStringLiteral("chkIntestazioni"));
    m_chkIntestazioni->setGeometry(0, px(1740), px(7000), px(300));

    // The fields step: three columns of six boxes, filled top to bottom in file order.
    QWidget* fields = m_picStep[1];
    auto* lblFields = new QLabel(QStringLiteral("#53"), fields);
    lblFields->setObjectName(QStringLiteral("lblCampi"));
    lblFields->setGeometry(0, 0, px(7000), px(255));
    // Sized in advance because the loop goes by file column but stores by box number, and the
    // first two do not arrive in box order.
    m_chkCampo.assign(ContactCsv::ColumnCount, nullptr);
    for (int column = 0; column < ContactCsv::ColumnCount; ++column) {
        const int box = boxOfColumn(column);
        auto* c = new QCheckBox(fields);
        c->setObjectName(QStringLiteral("chkCampo"));
        c->setProperty("index", box);
        c->setChecked(true);
        // Column 8, for example, lands in the second column of boxes (8 / 6 = 1) and its third row
        // (8 % 6 = 2), at 330 + 2 * 420 = 1170 twips from the top.
        c->setGeometry(px(2340) * (column / 6), px(330) + px(420) * (column % 6), px(2300), px(330));
        // clicked comes from the user's action and not from setChecked, so ticking a box in code
        // does not run updateNext.
        connect(c, &QCheckBox::clicked, this, [this] { chkCampo_Click(); });
        m_chkCampo[size_t(box)] = c;
    }
    // These three columns have no user-defined name, so their captions are text references;
    // AggiornaNomiCampiExp names the boxes before them.
    m_chkCampo[15]->setText(QStringLiteral("#319"));
    m_chkCampo[16]->setText(QStringLiteral("#306"));
    m_chkCampo[17]->setText(QStringLiteral("#324"));

    // The run step.
    QWidget* run = m_picStep[2];
    m_progress = new QProgressBar(run);
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setGeometry(0, px(300), px(7000), px(330));
    // A range of 0 to 0 makes the bar a busy indicator until showProgress sets a real range.
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_lblProgress = new QLabel(run);
    m_lblProgress->setObjectName(QStringLiteral("lblProgress"));
    m_lblProgress->setGeometry(0, px(780), px(7000), px(255));
    m_lblImported = new QLabel(run);
    m_lblImported->setObjectName(QStringLiteral("lblImported"));
    m_lblImported->setGeometry(0, px(1110), px(7000), px(255));
    m_lblError = new QLabel(QStringLiteral("#41"), run);
    m_lblError->setObjectName(QStringLiteral("lblError"));
    m_lblError->setGeometry(0, px(1500), px(7000), px(510));
    m_lblError->setWordWrap(true);
    m_lblError->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    m_lblError->hide();

    // The buttons.
    const int top = px(4800);
    m_cmdIndietro = new QPushButton(QStringLiteral("#42"), this);
    m_cmdIndietro->setObjectName(QStringLiteral("cmdIndietro"));
    m_cmdIndietro->setGeometry(px(2940), top, px(1395), px(405));
    m_cmdAvanti = new QPushButton(QStringLiteral("#60"), this);
    m_cmdAvanti->setObjectName(QStringLiteral("cmdAvanti"));
    m_cmdAvanti->setGeometry(px(4440), top, px(1395), px(405));
    m_cmdAvanti->setDefault(true);
    m_cmdAnnulla = new QPushButton(QStringLiteral("#59"), this);
    m_cmdAnnulla->setObjectName(QStringLiteral("cmdAnnulla"));
    m_cmdAnnulla->setGeometry(px(5940), top, px(1395), px(405));
    m_cmdOK = new QPushButton(QStringLiteral("#2"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Lies exactly over Cancel; showStep shows one or the other, never both.
    m_cmdOK->setGeometry(px(5940), top, px(1395), px(405));

    connect(m_cmdPathOrigine, &QPushButton::clicked, this, [this] { cmdPathOrigine_Click(); });
    connect(m_cmdAvanti, &QPushButton::clicked, this, [this] { cmdAvanti_Click(); });
    connect(m_cmdIndietro, &QPushButton::clicked, this, [this] { cmdIndietro_Click(); });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(m_cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });
    connect(m_txtPathOrigine, &QLineEdit::textChanged, this, [this] { txtPathOrigine_Change(); });
}

int frmEsporta::boxOfColumn(int column)
{
    // File order has the email before the name, the boxes have the name first. Only these two
    // trade places; every other column has its own number as its box.
    if (column == ContactCsv::Email) {
        return 1;
    }
    if (column == ContactCsv::Name) {
        return 0;
    }
    return column;
}

int frmEsporta::columnOfBox(int box)
{
    return boxOfColumn(box);  // the swap of the first two is its own inverse
}

QStringList frmEsporta::headerCaptions(const std::vector<int>& columns)
{
    VBW_PROC("frmEsporta", "headerCaptions");
    QStringList captions;
    // The captions come out in the order of `columns`, which is what keeps the heading row in line
    // with the data below it.
    for (int c : columns) {
        switch (c) {
        case ContactCsv::SubscrDate:
            captions << Module1::Messaggio(87);
            break;
        case ContactCsv::Notes:
            captions << Module1::Messaggio(85);
            break;
        case ContactCsv::Active:
            captions << Module1::Messaggio(90);
            break;
        default:
            captions << Module1::FieldCaptions[size_t(captionIndex(c))];
            break;
        }
    }
    return captions;
}

void frmEsporta::AggiornaNomiCampiExp()
{
    VBW_PROC(kObject, "AggiornaNomiCampiExp");
    for (int column = 0; column <= ContactCsv::Info13; ++column) {
        QCheckBox* box = m_chkCampo[size_t(boxOfColumn(column))];
        const QString name = Module1::FieldCaptions[size_t(captionIndex(column))];
        box->setText(name);
        // Clears the tooltip of an earlier call, whose longer name may have been replaced by one
        // that fits.
        box->setToolTip(QString());
        // The columns stand side by side: a name the user made longer than its column is
        // shortened, whole in its tooltip.
        if (!CaptionFit::fits(box)) {
            box->setText(box->fontMetrics().elidedText(name, Qt::ElideRight, CaptionFit::available(box)));
            box->setToolTip(name);
        }
    }
}

void frmEsporta::showStep(Step step)
{
    VBW_PROC("frmEsporta", "showStep");
    m_step = step;
    // Running and Done share the third panel, so the progress figures and the error line stay in
    // view after the end.
    const int panel = std::min(int(step), 2);
    for (int i = 0; i < 3; ++i) {
        m_picStep[size_t(i)]->setVisible(i == panel);
        m_lblDescrizione[size_t(i)]->setVisible(i == panel);
    }
    m_cmdIndietro->setVisible(step == Step::Fields);
    m_cmdAvanti->setVisible(step == Step::File || step == Step::Fields);
    m_cmdAnnulla->setVisible(step != Step::Done);
    m_cmdOK->setVisible(step == Step::Done);
    // Comes last because it judges Next by m_step, which was set above.
    updateNext();
}

void frmEsporta::updateNext()
{
    VBW_PROC("frmEsporta", "updateNext");
    if (m_step == Step::File) {
        // A path of blanks only counts as no path.
        m_cmdAvanti->setEnabled(!m_txtPathOrigine->text().trimmed().isEmpty());
    } else if (m_step == Step::Fields) {
        // An export needs at least one column. In the later steps Next is hidden, and its state is
        // left alone.
        m_cmdAvanti->setEnabled(std::any_of(
            m_chkCampo.begin(), m_chkCampo.end(), [](const QCheckBox* c) { return c->isChecked(); }));
    }
}

bool frmEsporta::eventFilter(QObject* watched, QEvent* event)
{
    // The path is chosen through the save dialog only: the box hands its focus on to the button.
    if (watched == m_txtPathOrigine && event->type() == QEvent::FocusIn) {
        m_cmdPathOrigine->setFocus(Qt::TabFocusReason);
        // False lets the box finish its own handling of the event, although the focus has already
        // been sent on.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void frmEsporta::txtPathOrigine_Change()
{
    VBW_PROC(kObject, "txtPathOrigine_Change");
    updateNext();
}

void frmEsporta::chkCampo_Click()
{
    VBW_PROC(kObject, "chkCampo_Click");
    updateNext();
}

void frmEsporta::cmdPathOrigine_Click()
{
    VBW_PROC(kObject, "cmdPathOrigine_Click");
    const QString current = m_txtPathOrigine->text();
    const QString dir = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    QString chosen = DialogService::instance().saveFileName(this, Module1::IDE(272), dir, Module1::IDE(273));
    // Cancelling the file dialog keeps the path chosen before.
    if (chosen.isEmpty()) {
        return;
    }
    // A name typed without an extension gets ".csv"; the file dialog asked about the name as typed,
    // so the name it became is asked about here.
    if (QFileInfo(chosen).suffix().isEmpty() && !QFileInfo(chosen).isDir()) {
        // "list" becomes "list.csv". A name with a suffix, such as "list.txt", is kept, and so is
        // the name of an existing folder.
        chosen += QStringLiteral(".csv");
        if (QFileInfo::exists(chosen)
            && DialogService::show(DialogService::Icon::Question,
                   TransferTexts::text(TransferTexts::ReplaceFile, QDir::toNativeSeparators(chosen)),
                   QMessageBox::Yes | QMessageBox::No, TransferTexts::ReplaceFile, this)
                != QMessageBox::Yes) {
            // Answering no also keeps the earlier path; the user has to press the button again to
            // choose another.
            return;
        }
    }
    // The change signal updates the tooltip and, through txtPathOrigine_Change, enables Next.
    m_txtPathOrigine->setText(chosen);
}

void frmEsporta::cmdAvanti_Click()
{
    VBW_PROC(kObject, "cmdAvanti_Click");
    const int code = m_cboSeparatore->currentData().toInt();
    // An entry without usable data gives 0 and falls back to the semicolon; the upper bound keeps
    // the code within what a char can hold.
    const char separator = char(code > 0 && code < 128 ? code : ';');
    if (m_step == Step::File) {
        showStep(Step::Fields);
        return;
    }
    if (m_step != Step::Fields) {
        return;
    }
    m_lblError->hide();
    // Leaving the fields step before the job starts hides Next and Back, so this branch cannot be
    // entered twice.
    showStep(Step::Running);
    std::vector<int> columns;
    // Goes by file column, not by box: with name and email ticked, the email is first in the
    // pattern although its box is second.
    for (int column = 0; column < ContactCsv::ColumnCount; ++column) {
        if (m_chkCampo[size_t(boxOfColumn(column))]->isChecked()) {
            columns.push_back(column);
        }
    }
    ExportCsv(
        m_txtPathOrigine->text(), separator, ContactCsv::patternOf(columns), m_chkIntestazioni->isChecked());
}

// Returns 0 once the job has started and -1 when it has not; the outcome of the export itself
// comes later with exportEnded. SaltaPrima true asks for the heading row.
int frmEsporta::ExportCsv(
    const QString& FileName, char sSeparator, const QString& PatternRecordset, bool SaltaPrima)
{
    VBW_PROC(kObject, "ExportCsv", VBW_ARG(FileName));
    // The job is kept after its end, as jobEnded reads its figures, so a call after a finished run
    // is turned away as well.
    if (m_job) {
        return -1;  // one export per wizard
    }
    if (m_step != Step::Running) {
        showStep(Step::Running);
    }
    m_path = FileName;
    ContactCsvExport::Options o;
    o.path = FileName;
    o.separator = sSeparator;
    o.columns = ContactCsv::columnsOf(PatternRecordset);
    o.header = SaltaPrima;
    // Built from o.columns, so it has to follow the decoding of the pattern.
    o.captions = headerCaptions(o.columns);
    o.listID = m_listID;
    o.filter = ContactCsv::filterFromCode(m_txtModo->text());
    // Without a database there is no job to signal the end, so jobEnded is called directly;
    // finding no job, it shows the error line with -1 and emits exportEnded.
    if (!m_db) {
        m_result = -1;
        jobEnded();
        return -1;
    }
    m_job = std::make_unique<ContactCsvExport>(*m_db, o);
    // Both signals are connected before start, so that none sent from within it is missed.
    connect(m_job.get(), &ContactCsvExport::progress, this, &frmEsporta::showProgress);
    // The job ends inside one of its slices from the event loop: its end, and a failure box, come
    // after that slice has returned.
    connect(m_job.get(), &ContactCsvExport::finished, this, &frmEsporta::jobEnded, Qt::QueuedConnection);
    return m_job->start() ? 0 : -1;
}

void frmEsporta::showProgress(qint64 read, qint64 total, qint64 written)
{
    VBW_PROC("frmEsporta", "showProgress");
    // At least 1, because a maximum of 0 would turn the bar back into a busy indicator. If 12 rows
    // are read where 10 were announced, the range grows to 12.
    const qint64 max = std::max<qint64>({total, read, 1});
    m_progress->setRange(0, int(std::min<qint64>(max, INT_MAX)));
    // The bar takes int values, so larger counts stop at INT_MAX; the label below still shows the
    // full figures.
    m_progress->setValue(int(std::min<qint64>(read, INT_MAX)));
    m_lblProgress->setText(QStringLiteral("%1 / %2").arg(read).arg(total));
    m_lblImported->setText(Module1::Messaggio(12) + QLatin1Char(' ') + QString::number(written));
}

void frmEsporta::reportFileError(const QString& error)
{
    VBW_PROC("frmEsporta", "reportFileError");
    DialogService::show(DialogService::Icon::Warning,
        QLatin1Char('"') + QDir::toNativeSeparators(m_path) + QStringLiteral("\"\r\n") + error,
        QMessageBox::Ok, 0, this);
}

void frmEsporta::jobEnded()
{
    VBW_PROC(kObject, "jobEnded");
    // Once Done is shown the outcome is settled; a further call must not show a second box or emit
    // exportEnded again.
    if (m_step == Step::Done) {
        return;
    }
    if (m_job) {
        const ContactCsvExport& job = *m_job;
        // The user's own cancel ends with -1 but without a message box or the error line, hence
        // the early return.
        if (job.status() == ContactCsvExport::Status::Cancelled) {
            m_result = -1;
            showStep(Step::Done);
            Q_EMIT exportEnded(m_result);
            return;
        }
        // A failed run leaves the target as it was: none of the lines it had written reached it.
        const bool failed = job.status() == ContactCsvExport::Status::Failed;
        showProgress(job.read(), job.total(), failed ? 0 : job.written());
        m_result = job.result();
        if (job.status() == ContactCsvExport::Status::Failed) {
            // A query failure concerns reading the contacts and has its own message; the other
            // failures are reported with the target file's path.
            if (job.failure() == ContactCsvExport::Failure::Query) {
                DialogService::show(DialogService::Icon::Warning,
                    TransferTexts::text(TransferTexts::ContactsUnreadable, job.errorString()),
                    QMessageBox::Ok, TransferTexts::ContactsUnreadable, this);
            } else {
                reportFileError(job.errorString());
            }
        }
    }
    // Starts from the saved caption, not from the label's present text, so numbers do not pile up.
    // A result of -1 adds " (err#-1)"; the line is shown for negative results only.
    m_lblError->setText(
        m_errorCaption + QStringLiteral(" (err#") + QString::number(m_result) + QLatin1Char(')'));
    m_lblError->setVisible(m_result < 0);
    showStep(Step::Done);
    // Emitted last, so that a receiver finds m_result set and the wizard already at Done.
    Q_EMIT exportEnded(m_result);
}

void frmEsporta::stopJob()
{
    VBW_PROC("frmEsporta", "stopJob");
    // The status test lets every closing path call this freely: without a job, or after its end,
    // nothing happens.
    if (m_job && m_job->status() == ContactCsvExport::Status::Running) {
        m_job->cancel();
    }
}

void frmEsporta::cmdIndietro_Click()
{
    VBW_PROC(kObject, "cmdIndietro_Click");
    if (m_step == Step::Fields) {
        showStep(Step::File);
    }
}

void frmEsporta::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    // Done is reached after a failed export too, so Accepted does not mean success; the result
    // sent with exportEnded tells that.
    accept();
}

void frmEsporta::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    reject();
}

void frmEsporta::reject()
{
    // Cancel, Escape and the close box: a running export stops between two rows first.
    stopJob();
    QDialog::reject();
}

void frmEsporta::closeEvent(QCloseEvent* event)
{
    // QDialog's closeEvent calls reject on a visible dialog, which comes to stopJob a second time;
    // by then a cancelled job is no longer running.
    stopJob();
    QDialog::closeEvent(event);
}
