/*
 * Builds and drives the window that turns a chosen file, a downloaded page or a clipboard text
 * into a run over contact entries. Whatever the source, it ends up as a path in txtPathOrigine,
 * and a path set by code is analysed at once through the text's change signal, while a typed one
 * waits for Next. The analysis splits the file with m_reader and enables Next when something was
 * found. Next then either fills the mapping lists from the first line or, for free text, goes
 * straight to runImport, which wraps the path in an entry source and hands it to startRun. The
 * snapshot string is applied in two parts, since the mapping lists have no items until the file is
 * split.
 */
#include <algorithm>

#include "frmImporta.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>

#include "ContactImportRules.h"
#include "CsvEntrySource.h"
#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "FreeTextEntrySource.h"
#include "ImportGlobals.h"
#include "ImportRun.h"
#include "ImportWizardSupport.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "SnapshotStore.h"
#include "frmDownload.h"
#include "modSnapshot.h"

using ImportWizardSupport::captionIndexOf;
using ImportWizardSupport::place;

namespace {

constexpr const char* kObject = "frmImporta";
// The descriptions of the source, mapping and run steps.
const char* const kDescriptions[3] = {"#95", "#93", "#92"};

}  // namespace

// Creates the controls first with "#n" captions, then loads the texts, and measures the labels
// last. The signals are connected before the closing calls, so the index changes made there
// already reach the handlers that listen to them.
frmImporta::frmImporta(QWidget* parent, vdb::Database* db)
    : ImportWizardFrame(parent, db, kObject, kDescriptions, QStringLiteral("snapimport"))
{
    VBW_PROC(kObject, "Form_Load");
    const QFont bold = boldFont();

    // Step 0: the source and its format.
    QWidget* s0 = picStep[0];
    lblPath = place(new QLabel(QStringLiteral("#87"), s0), "lblPath", 12, 6, 480, 20);
    // The path is browsed for, or typed.
    txtPathOrigine = place(new QLineEdit(s0), "txtPathOrigine", 12, 28, 480, 24);
    // The box shows the end of a long path, the file's name; the whole path is in the tooltip.
    connect(txtPathOrigine, &QLineEdit::textChanged, txtPathOrigine, &QWidget::setToolTip);
    cmdPathOrigine = place(new QPushButton(QStringLiteral("#54"), s0), "cmdPathOrigine", 500, 27, 108, 26);
    // The address row has the same coordinates as the path row, so just one of the two groups may
    // be visible at a time. It is hidden below, and showWebAddress swaps the groups.
    lblURL = place(new QLabel(QStringLiteral("#86"), s0), "lblURL", 12, 6, 480, 20);
    txtURL = place(new QLineEdit(s0), "txtURL", 12, 28, 480, 24);
    cmdDownload = place(new QPushButton(QStringLiteral("#83"), s0), "cmdDownload", 500, 27, 108, 26);
    lblTimeout = place(new QLabel(QStringLiteral("#85"), s0), "lblTimeout", 12, 60, 150, 22);
    cboTimeout = place(new QComboBox(s0), "cboTimeout", 170, 58, 120, 24);
    // The seconds travel as item data, which downloadTimeout reads back; the text is for display.
    // "2 min" gives 120.
    const std::pair<const char*, int> timeouts[] = {
        {"30 sec", 30}, {"1 min", 60}, {"2 min", 120}, {"5 min", 300}, {"10 min", 600}};
    for (const auto& [text, seconds] : timeouts) {
        cboTimeout->addItem(QString::fromLatin1(text), seconds);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{lblURL, txtURL, cmdDownload, lblTimeout, cboTimeout}) {
        w->hide();
    }
    Label19 = place(new QLabel(QStringLiteral("#84"), s0), "Label19", 12, 96, 596, 20);
    Label19->setFont(bold);
    optFormato[0] = place(new QRadioButton(QStringLiteral("#82"), s0), "optFormato", 24, 118, 580, 22, 0);
    optFormato[1] = place(new QRadioButton(QStringLiteral("#81"), s0), "optFormato", 24, 142, 580, 22, 1);
    optFormato[0]->setChecked(true);
    Label4 = place(new QLabel(QStringLiteral("#57"), s0), "Label4", 44, 172, 140, 22);
    cboSeparatore = place(new QComboBox(s0), "cboSeparatore", 190, 170, 100, 24);
    // The order matters as well as the codes: analysePath uses the guess of CsvSeparator directly
    // as an index into this list, while selectedSeparator reads the character code from the item
    // data. Moving an entry without changing the guess would select the wrong separator.
    const std::pair<const char*, int> separators[] = {{",", 44}, {";", 59}, {"TAB", 9}, {"|", 124}};
    for (const auto& [text, code] : separators) {
        cboSeparatore->addItem(QString::fromLatin1(text), code);
    }
    chkIntestazioni = place(new QCheckBox(QStringLiteral("#56"), s0), "chkIntestazioni", 44, 200, 560, 22);
    chkDuplicati = place(new QCheckBox(QStringLiteral("#80"), s0), "chkDuplicati", 12, 250, 596, 22);
    chkDuplicati->setChecked(true);
    chkAbilita = place(new QCheckBox(QStringLiteral("#240"), s0), "chkAbilita", 12, 276, 596, 22);

    // Step 1: the mapping rows, the e-mail row first, then three columns of the others.
    QWidget* s1 = picStep[1];
    // The slots are filled by field number and out of order, row 1 first, so both vectors need
    // their full size beforehand.
    cboCampo.resize(18);
    lblCampo.resize(18);
    // Makes one mapping row for field k: a list 112 wide, an arrow at x + 116 and the field's
    // label at x + 134. The row ends at x + 200, inside the column pitch of 204.
    auto row = [this](QWidget* panel, int k, int x, int y) {
        cboCampo[size_t(k)] = place(new QComboBox(panel), "cboCampo", x, y, 112, 24, k);
        place(new QLabel(QStringLiteral("#83"), panel), "lblArrow", x + 116, y, 16, 24);
        lblCampo[size_t(k)] = place(new QLabel(panel), "lblCampo", x + 134, y, 66, 24, k);
    };
    for (int c = 0; c < 3; ++c) {
        place(new QLabel(QStringLiteral("#88"), s1), "lblHeadList", 6 + c * 204, 2, 112, 20, c);
        place(new QLabel(QStringLiteral("#83"), s1), "lblHeadArrow", 6 + c * 204 + 116, 2, 16, 20, c);
        place(new QLabel(QStringLiteral("#89"), s1), "lblHeadField", 6 + c * 204 + 134, 2, 66, 20, c);
    }
    row(s1, 1, 6, 26);
    lblCampo[1]->setFont(bold);
    // Field 1 is missing because its row is placed above the columns. Together they must cover 0
    // to 17 exactly once: a number left out would leave a null pointer in cboCampo, which the
    // connections below and mappingPattern would then use.
    const std::vector<std::vector<int>> columns = {
        {0, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {12, 13, 14, 15, 16, 17}};
    for (int c = 0; c < 3; ++c) {
        picExtra[c] = place(new QWidget(s1), "picExtra", 6 + c * 204, 60, 204, 180, c);
        // Rows are 28 apart, so the longest column of six takes 168 of the panel's 180 pixels.
        for (size_t r = 0; r < columns[size_t(c)].size(); ++r) {
            row(picExtra[c], columns[size_t(c)][r], 0, int(r) * 28);
        }
    }
    // These two captions are set here because AggiornaNomiCampiImp fills rows 0 to 15 and leaves
    // 16 and 17 as they are.
    lblCampo[16]->setText(QStringLiteral("#306"));
    lblCampo[17]->setText(QStringLiteral("#324"));

    buildFoot(468);
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
    ProgressBar->setRange(0, 0);
    cmdIndietro = place(new QPushButton(QStringLiteral("#42"), this), "cmdIndietro", 320, 428, 140, 30);
    cmdIndietro->hide();
    setTabOrder(cmdAnnulla, cmdIndietro);
    // Kept as dynamic properties of the window; cmdPathOrigine_Click reads them back for the file
    // dialog.
    setProperty("dialogTitle", QStringLiteral("#270"));
    setProperty("dialogFilter", QStringLiteral("#271"));

    connect(cmdPathOrigine, &QPushButton::clicked, this, &frmImporta::cmdPathOrigine_Click);
    connect(cmdDownload, &QPushButton::clicked, this, &frmImporta::cmdDownload_Click);
    connect(cmdAvanti, &QPushButton::clicked, this, &frmImporta::cmdAvanti_Click);
    connect(cmdIndietro, &QPushButton::clicked, this, &frmImporta::cmdIndietro_Click);
    connect(txtPathOrigine, &QLineEdit::textChanged, this, &frmImporta::txtPathOrigine_Change);
    connect(txtURL, &QLineEdit::textChanged, this, &frmImporta::txtURL_Change);
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the guess
    // made in analysePath does not count as picked by hand.
    connect(cboSeparatore, &QComboBox::activated, this, [this] { m_separatorPicked = true; });
    for (int i = 0; i < 2; ++i) {
        // A change of format toggles both buttons, one off and one on. Passing on just the one
        // that goes on runs the handler once per change.
        connect(optFormato[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) {
                optFormato_Click(i);
            }
        });
    }
    for (int k = 0; k < 18; ++k) {
        connect(cboCampo[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] { cboCampo_Click(k); });
    }

    Module1::LoadIDE(this);
    ready();
    // Index 1 is ";" in the separator list and "1 min" in the time-out list below.
    cboSeparatore->setCurrentIndex(1);
    cboTimeout->setCurrentIndex(1);
    AggiornaNomiCampiImp();
    // Must come after the texts and field names are in, because it measures the labels as they
    // read now.
    fitMappingColumns();
}

void frmImporta::fitMappingColumns()
{
    // The field names and the head of the mapping columns show whole: each column's name side
    // grows to the widest of them, the columns move apart and the window widens by as much;
    // controls that reach the right margin widen with it, or move when they are narrow.
    QWidget* s1 = picStep[1];
    // The search is recursive, so it also finds the labels inside the picExtra panels. The widest
    // text decides, with the label's margins and two spare pixels added.
    int need = 0;
    QList<QLabel*> names;
    for (QLabel* l : s1->findChildren<QLabel*>()) {
        if (l->objectName() == QLatin1String("lblCampo")
            || l->objectName() == QLatin1String("lblHeadField")) {
            names << l;
            need = std::max(need, l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->margin() + 2);
        }
    }
    // The labels start 66 wide. A need of 90 gives an extra of 24 for each column and 72 for the
    // window; when the names already fit, the layout stays as built.
    const int extra = need - lblCampo[1]->width();
    if (extra <= 0) {
        return;
    }
    // Taken from the old window width, before anything moves. A control whose right edge lies
    // within 30 pixels of the window's edge counts as reaching the margin.
    const int rightMargin = width() - 30;
    std::vector<QWidget*> framed;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        framed.push_back(w);
    }
    // The contents of the mapping step are left out here, because they shift column by column
    // further down.
    for (QWidget* step : picStep) {
        for (QWidget* w : step->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (step != s1) {
                framed.push_back(w);
            }
        }
    }
    for (QWidget* w : framed) {
        if (w->x() + w->width() < rightMargin || w == txtControlString) {
            continue;
        }
        // Of the controls at the margin, one 300 wide or more is stretched and a narrower one
        // keeps its size and moves: a 596 pixel check box would grow, a 108 pixel button would
        // slide right.
        if (w->width() >= 300) {
            w->resize(w->width() + 3 * extra, w->height());
        } else {
            w->move(w->x() + 3 * extra, w->y());
        }
    }
    // The shift grows with the column's index: column 0 stays, column 1 moves by one extra and
    // column 2 by two, which leaves room for the wider columns to their left. The e-mail row
    // carries index 1 too, but its names match neither test, so it stays in the first column.
    for (QWidget* w : s1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const int column = w->property("index").toInt();
        const QString name = w->objectName();
        if (name.startsWith(QLatin1String("lblHead")) || name == QLatin1String("picExtra")) {
            w->move(w->x() + column * extra, w->y());
        }
        if (name == QLatin1String("picExtra") || name == QLatin1String("lblHeadField")) {
            w->resize(w->width() + extra, w->height());
        }
    }
    // The heads in this list were widened in the loop above; the name test keeps them from growing
    // twice.
    for (QLabel* l : names) {
        if (l->objectName() == QLatin1String("lblCampo")) {
            l->resize(l->width() + extra, l->height());
        }
    }
    setFixedSize(width() + 3 * extra, height());
}

// The run is stopped before the work files go, since its source was given the path of one of them.
// The folder itself is removed afterwards by the destructor of m_workDir. The opener's file is
// deleted here because useWorkFile handed it over.
frmImporta::~frmImporta()
{
    VBW_PROC(kObject, "Form_Unload");
    if (run()) {
        run()->stop();
    }
    if (m_workDir) {
        QFile::remove(m_workDir->filePath(QStringLiteral("tmp.txt")));
    }
    if (!m_openerWorkFile.isEmpty()) {
        QFile::remove(m_openerWorkFile);
    }
}

void frmImporta::AggiornaNomiCampiImp()
{
    VBW_PROC(kObject, "AggiornaNomiCampiImp");
    // captionIndexOf translates the row number into an index of FieldCaptions; the two orders must
    // not be taken as the same. Row 15 takes its name from a message instead.
    for (int k = 0; k <= 14; ++k) {
        lblCampo[size_t(k)]->setText(Module1::FieldCaptions[size_t(captionIndexOf(k))]);
    }
    lblCampo[15]->setText(Module1::Messaggio(87));
}

// Creates the folder at the first call and returns the same path from then on. An empty string
// means that the folder could not be made, and callers must test for it before they write.
QString frmImporta::workFilePath()
{
    if (!m_workDir) {
        // A private folder of this wizard (QTemporaryDir makes it 0700), never a fixed name.
        m_workDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/~wk_vl_i-XXXXXX"));
        if (!m_workDir->isValid()) {
            // Dropping the failed folder lets the next call try again and keeps a set m_workDir
            // equal to a usable one, which the destructor and runImport rely on.
            m_workDir.reset();
            return QString();
        }
    }
    return m_workDir->filePath(QStringLiteral("tmp.txt"));
}

int frmImporta::downloadTimeout() const
{
    return cboTimeout->currentData().toInt();
}

void frmImporta::showWebAddress()
{
    VBW_PROC(kObject, "showWebAddress");
    for (QWidget* w : std::initializer_list<QWidget*>{lblURL, txtURL, cmdDownload, lblTimeout, cboTimeout}) {
        w->show();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{txtPathOrigine, cmdPathOrigine, lblPath}) {
        w->hide();
    }
}

// Returns true once the file is written, which does not mean that it can be imported: an empty
// text writes 0 bytes and passes, and the analysis started by showWorkFile then decides about
// Next.
bool frmImporta::useClipboardText(const QString& text)
{
    VBW_PROC(kObject, "useClipboardText");
    const QString path = workFilePath();
    QSaveFile f(path);
    // The tests run from left to right, so an empty path is never opened. QSaveFile puts the file
    // in place at commit, so a failed write leaves no half-written text under this path.
    if (path.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        DialogService::show(DialogService::Icon::Warning,
            QLatin1Char('"') + path + QStringLiteral("\"\r\n") + f.errorString(), QMessageBox::Ok, 0, this);
        return false;
    }
    showWorkFile(path);
    return true;
}

void frmImporta::useWorkFile(const QString& path)
{
    VBW_PROC(kObject, "useWorkFile");
    // Remembering the path has two effects: the destructor deletes the file, and runImport treats
    // its content like web or clipboard text and has the character references decoded.
    m_openerWorkFile = path;
    showWorkFile(path);
}

void frmImporta::showWorkFile(const QString& path)
{
    // Setting the text runs the analysis through the change signal. Choosing free text afterwards
    // disables the separator and heading controls through optFormato_Click.
    txtPathOrigine->setText(path);
    optFormato[1]->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{txtPathOrigine, cmdPathOrigine, lblPath}) {
        w->hide();
    }
}

QChar frmImporta::selectedSeparator() const
{
    // The item data is a character code, so "TAB" with 9 becomes a tab character. With no current
    // item the data converts to 0, the null character.
    return QChar(char16_t(cboSeparatore->currentData().toInt()));
}

QString frmImporta::mappingPattern() const
{
    std::vector<int> positions;
    for (QComboBox* c : cboCampo) {
        // Item 0 of a filled list is the blank one, so the index is the column number itself: item
        // 3 is column 3, and 0 means unmapped. A list without items would answer -1 and is counted
        // as 0.
        positions.push_back(c->count() > 0 ? c->currentIndex() : 0);
    }
    return ContactImport::buildPattern(positions);
}

void frmImporta::cmdPathOrigine_Click()
{
    VBW_PROC(kObject, "cmdPathOrigine_Click");
    const QString path = DialogService::instance().openFileName(
        this, property("dialogTitle").toString(), QString(), property("dialogFilter").toString());
    if (path.isEmpty()) {
        return;
    }
    // The same path as typed sets no new text: it is analysed all the same.
    const bool same = path == txtPathOrigine->text();
    txtPathOrigine->setText(path);
    if (same) {
        analysePath(true);
    }
}

void frmImporta::txtURL_Change()
{
    cmdDownload->setEnabled(!txtURL->text().trimmed().isEmpty());
}

// Fetches the address into the work file and passes that path on as if it had been browsed for.
// The call to fetch returns when the download window is finished, so the result can be judged
// straight after it.
void frmImporta::cmdDownload_Click()
{
    VBW_PROC(kObject, "cmdDownload_Click");
    // Emptying the path disables Next during the fetch. It also makes a second download work: the
    // target has the same name each time, and setting an unchanged text would emit no signal and
    // start no analysis.
    txtPathOrigine->setText(QString());
    const QString target = workFilePath();
    if (target.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, QDir::tempPath(), QMessageBox::Ok, 0, this);
        return;
    }
    // The download window deletes the target first, fetches http and https only, within its size
    // cap and the chosen time-out, and answers "" when the file holds what came.
    const QString result = frmDownload::fetch(this, txtURL->text(), target, downloadTimeout());
    if (result.isEmpty()) {
        txtPathOrigine->setText(target);
        return;
    }
    txtPathOrigine->setText(QString());
    int number = 0;
    QString shown = result;
    // The outcome arrives as text, so the two known cases are recognised by comparing it with the
    // same messages. A different failure text is shown as it came, with number 0.
    if (result == Module1::Messaggio(13)) {
        number = 13;
    } else if (result == Module1::Messaggio(14)) {
        // The download window is gone by now: the box says what became of the download.
        number = ImportWizardSupport::Text::DownloadStopped;
        shown = Module1::IDE(number);
    }
    DialogService::show(DialogService::Icon::None, shown, QMessageBox::Ok, number, this);
}

// The modified flag of QLineEdit tells typing from setText, which clears it. Paths from the file
// dialog, a download or a work file therefore go straight to the analysis.
void frmImporta::txtPathOrigine_Change()
{
    VBW_PROC(kObject, "txtPathOrigine_Change");
    // A path being typed is no file yet: it is taken when the user goes on (takeTypedPath), not
    // at every key, which would say "not found" for each letter.
    if (txtPathOrigine->isModified()) {
        // A separator picked for the previous path says nothing about the one now being typed, so
        // the next analysis may guess again.
        m_separatorPicked = false;
        cmdAvanti->setEnabled(!txtPathOrigine->text().trimmed().isEmpty());
        return;
    }
    analysePath(true);
}

// A clear flag means that the path was analysed when it was set, so Next may go on without reading
// the file again.
bool frmImporta::takeTypedPath()
{
    VBW_PROC(kObject, "takeTypedPath");
    if (!txtPathOrigine->isModified()) {
        return true;
    }
    // Cleared first, so that the path counts as taken: cmdIndietro_Click later calls the change
    // handler, which would otherwise see it as still being typed.
    txtPathOrigine->setModified(false);
    analysePath(!m_separatorPicked);
    // The button doubles as the result: analysePath disables it, and TryLoadingCsv enables it
    // again when the split found something.
    return cmdAvanti->isEnabled();
}

void frmImporta::analysePath(bool guessSeparator)
{
    VBW_PROC(kObject, "txtPathOrigine_Change");
    // Next starts disabled, so an empty or blank path needs no further handling and an earlier
    // file's success cannot carry over.
    cmdAvanti->setEnabled(false);
    const QString path = txtPathOrigine->text();
    if (guessSeparator && optFormato[0]->isChecked()) {
        // The guess is a position in cboSeparatore, not a character code: 1 selects ";". A
        // negative value leaves the current separator alone.
        const int g = ContactCsvReader::CsvSeparator(path).toInt();
        if (g >= 0) {
            cboSeparatore->setCurrentIndex(g);
        }
    }
    if (!path.trimmed().isEmpty()) {
        TryLoadingCsv();
    }
}

// Splits the file and sets Next from the result: negative is a failure with the reader's own
// error, 0 means that nothing was found and shows message 11, and a positive number lets the user
// go on. It runs for free text as well, where the split serves just as a test of the file.
void frmImporta::TryLoadingCsv()
{
    VBW_PROC(kObject, "TryLoadingCsv");
    const QString path = txtPathOrigine->text();
    const qint64 n = m_reader.CsvSplit(path, selectedSeparator());
    if (n < 0) {
        DialogService::show(DialogService::Icon::Warning,
            QLatin1Char('"') + path + QStringLiteral("\"\r\n") + m_reader.lastError(), QMessageBox::Ok, 0,
            this);
        cmdAvanti->setEnabled(false);
    } else if (n == 0) {
        DialogService::show(DialogService::Icon::Information,
            QLatin1Char('"') + path + QStringLiteral("\"\r\n") + Module1::Messaggio(11), QMessageBox::Ok, 11,
            this);
        cmdAvanti->setEnabled(false);
    } else {
        cmdAvanti->setEnabled(true);
    }
}

void frmImporta::optFormato_Click(int Index)
{
    VBW_PROC(kObject, "optFormato_Click", VBW_ARG(Index));
    // The state is read from the button and not from Index, so the result is the same whichever
    // button reported the change.
    const bool delimited = optFormato[0]->isChecked();
    cboSeparatore->setEnabled(delimited);
    chkIntestazioni->setEnabled(delimited);
}

void frmImporta::cboCampo_Click(int Index)
{
    Q_UNUSED(Index);
    // On the other steps Next depends on the file and not on the mapping, so a change of a list
    // must not touch it there.
    if (currentStep() != 1) {
        return;
    }
    // The e-mail row is the one mapping that is required; index 0 is its blank item.
    cmdAvanti->setEnabled(cboCampo[1]->currentIndex() > 0);
}

// Leaves the source step for the mapping when the file is delimited, and starts the run from the
// mapping or directly from a free text. A typed path is analysed first, and a failure there keeps
// the user on the source step.
void frmImporta::cmdAvanti_Click()
{
    VBW_PROC(kObject, "cmdAvanti_Click");
    if (currentStep() == 0 && !takeTypedPath()) {
        return;
    }
    const bool free = optFormato[1]->isChecked();
    const QChar sep = selectedSeparator();
    if (currentStep() == 0 && !free) {
        // When the mode has no add options, the three extra columns are hidden and the e-mail row
        // stands alone.
        const bool add = ContactImport::showsAddOptions(txtModo->text());
        for (QWidget* p : picExtra) {
            p->setVisible(add);
        }
        picStep[0]->hide();
        picStep[1]->show();
        lblDescrizione[0]->hide();
        lblDescrizione[1]->show();
        cmdAnnulla->hide();
        cmdIndietro->show();
        // The separator may have been chosen by hand since the file was read: cut again.
        m_reader.CsvSplit(txtPathOrigine->text(), sep);
        // The first line sets the number of columns offered, and CsvLinePart then reads its parts,
        // counted from 1.
        const int n = m_reader.CsvLineSplit(m_reader.CsvLine(1), sep);
        for (QComboBox* c : cboCampo) {
            // Clearing and refilling a list changes its index, which would call cboCampo_Click
            // while the lists are half built.
            const QSignalBlocker block(c);
            c->clear();
            c->addItem(QString());
            for (int col = 1; col <= n; ++col) {
                // With headings, column 2 named "Mail" is listed as "Mail (2)". Without them the
                // first line is data, so its content appears in brackets after the column number
                // as a sample.
                if (chkIntestazioni->isChecked()) {
                    c->addItem(m_reader.CsvLinePart(col) + QStringLiteral(" (") + QString::number(col)
                        + QLatin1Char(')'));
                } else {
                    c->addItem(Module1::Messaggio(7) + QLatin1Char(' ') + QString::number(col)
                        + QStringLiteral(" (") + m_reader.CsvLinePart(col) + QLatin1Char(')'));
                }
            }
            c->setCurrentIndex(0);
        }
        // The refill was silent, so Next has to be set here; it comes back once the e-mail row has
        // a column.
        cmdAvanti->setEnabled(false);
    } else if (currentStep() == 1 || (currentStep() == 0 && free)) {
        runImport();
    }
    // Comes after the lists are filled, since the snapshot's mapping can select just items that
    // exist.
    UpdateSnaps();
}

// Shows the run step and starts the import. It can be reached from either earlier step, which is
// why both panels and both descriptions are hidden.
void frmImporta::runImport()
{
    VBW_PROC(kObject, "runImport");
    lblError->hide();
    picStep[0]->hide();
    picStep[1]->hide();
    picStep[2]->show();
    lblDescrizione[0]->hide();
    lblDescrizione[1]->hide();
    lblDescrizione[2]->show();
    cmdIndietro->hide();
    cmdAvanti->hide();
    cmdAnnulla->show();
    const QString pattern = mappingPattern();
    vdb::Database* db = targetDatabase();
    if (!db) {
        return;
    }
    const QString path = txtPathOrigine->text();
    std::unique_ptr<ContactImport::EntrySource> source;
    if (optFormato[1]->isChecked()) {
        // A downloaded page and the clipboard write "&lt;address&gt;": their references are
        // decoded before the harvest. A file the user chose is read as it stands.
        const bool webOrClipboard = (m_workDir && path == m_workDir->filePath(QStringLiteral("tmp.txt")))
            || (!m_openerWorkFile.isEmpty() && path == m_openerWorkFile);
        source = std::make_unique<ContactImport::FreeTextEntrySource>(path, webOrClipboard);
    } else {
        const QChar sep = selectedSeparator();
        // m_reader still holds the file as cmdAvanti_Click cut it with this separator, so the
        // field count belongs to the same split that the mapping was chosen from.
        const int firstFields = ContactCsvReader::splitFields(m_reader.CsvLine(1), sep).size();
        source = std::make_unique<ContactImport::CsvEntrySource>(
            path, sep, pattern, firstFields, chkIntestazioni->isChecked());
    }
    // The source is moved into the run, so this window keeps no access to it afterwards.
    startRun(*db, std::move(source));
}

void frmImporta::cmdIndietro_Click()
{
    VBW_PROC(kObject, "cmdIndietro_Click");
    if (currentStep() == 1) {
        picStep[0]->show();
        Form_Activate();
        picStep[1]->hide();
        cmdIndietro->hide();
        cmdAnnulla->show();
        lblDescrizione[0]->show();
        lblDescrizione[1]->hide();
        // Called directly because the text has not changed. It analyses the file again, so that
        // Next reflects the file and no longer the state of the mapping.
        txtPathOrigine_Change();
    }
    UpdateSnaps();
}

// ---------------------------------------------------------------------------------------------
// Snapshots

QString frmImporta::GetControlString() const
{
    // The order is a format that SetControlString reads by position: seven options at 0 to 6, then
    // the mapping lists at 7 to 24, each value ended by a carriage return. cboCampo[1] is
    // therefore entry 8. Inserting an option would shift the mapping of snapshots already stored.
    QString s;
    QWidget* const entries[] = {
        chkDuplicati, chkAbilita, optFormato[0], optFormato[1], cboSeparatore, chkIntestazioni, cboTimeout};
    for (QWidget* w : entries) {
        s += modSnapshot::GetControlValue(w) + QLatin1Char('\r');
    }
    for (QComboBox* c : cboCampo) {
        s += modSnapshot::GetControlValue(c) + QLatin1Char('\r');
    }
    return s;
}

// Part 1 restores the options and part 2 the mapping, so that each can be applied when its
// controls are ready. An empty string leaves the controls as they are.
void frmImporta::SetControlString(const QString& ControlString, int iPart)
{
    VBW_PROC(kObject, "SetControlString", VBW_ARG(iPart));
    if (ControlString.isEmpty()) {
        return;
    }
    if (iPart == 1) {
        ImportWizardSupport::setControlValues(ControlString, 0,
            {chkDuplicati, chkAbilita, optFormato[0], optFormato[1], cboSeparatore, chkIntestazioni,
                cboTimeout});
    } else if (iPart == 2) {
        // 7 is the number of option values that GetControlString writes before the mapping.
        ImportWizardSupport::setControlValues(ControlString, 7, {cboCampo.begin(), cboCampo.end()});
    }
}

void frmImporta::UpdateSnaps()
{
    VBW_PROC(kObject, "UpdateSnaps");
    const int step = currentStep();
    // Clearing the string makes the mapping apply once; a later visit to this step keeps what the
    // file's columns and the user have set. The frame's own handling follows on each step.
    if (step == 1) {
        SetControlString(txtControlString->text(), 2);
        txtControlString->clear();
    }
    ImportWizardFrame::UpdateSnaps();
}

// The string stays in txtControlString after this call, because UpdateSnaps still needs its second
// part.
void frmImporta::snapshotLoaded()
{
    // The options now; the mapping when its step is shown (UpdateSnaps).
    SetControlString(txtControlString->text(), 1);
}
