/*
 * Runs a dialog that pages through stored profiles one at a time and adds, deletes, applies,
 * imports and exports them. After construction the input boxes are added, then start() lays out
 * the buttons and shows the first profile. m_ids holds the record ids in display order and m_pos
 * the index of the current one, -1 for none; m_unreadable marks a current record that could not be
 * shown. moveTo() is the one place that shows a record, and storeShown() saves edits before the
 * window leaves it. Database steps that change records go through attempt(), which turns a failure
 * into a warning.
 */
#include "ProfileWindow.h"

#include <algorithm>

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "LoadIDE.h"
#include "ProfileFile.h"
#include "RuntimeError.h"
#include "SelectOnFocus.h"
#include "SnapshotStore.h"
#include "modSnapshot.h"

// `setup` is moved into m_setup, so the body must read m_setup. Without a database from the caller
// the shared helper database is used; m_db may still be null, which the methods check before
// touching records.
ProfileWindow::ProfileWindow(QWidget* parent, vdb::Database* helperDb, Setup setup)
    : QDialog(parent ? parent->window() : nullptr)
    , m_setup(std::move(setup))
    , m_db(helperDb ? helperDb : SnapshotStore::helperDatabase())
{
    setObjectName(QString::fromLatin1(m_setup.object));
    setWindowTitle(m_setup.title);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    m_grid = new QGridLayout(this);
    auto* heading = new QLabel(m_setup.title, this);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    m_grid->addWidget(heading, 0, 0, 1, 3);

    // The order matters: captions[i] labels commands[i]. Entries beyond the captions are the
    // arrows, "<" for index 7 (cmdBack) and ">" for cmdForward.
    const std::pair<const char*, void (ProfileWindow::*)()> commands[] = {
        {"CmdUseThis", &ProfileWindow::CmdUseThis_Click}, {"cmdAnnulla", &ProfileWindow::cmdAnnulla_Click},
        {"cmdNewBlank", &ProfileWindow::cmdNewBlank_Click},
        {"cmdNewFromCurrent", &ProfileWindow::AddFromThis},
        {"cmdDeleteThis", &ProfileWindow::cmdDeleteThis_Click}, {"cmdLoad", &ProfileWindow::LoadProfile},
        {"cmdSave", &ProfileWindow::SaveProfile}, {"cmdBack", &ProfileWindow::cmdBack_Click},
        {"cmdForward", &ProfileWindow::cmdForward_Click}};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        const QString caption =
            i < std::size(m_setup.captions) ? m_setup.captions[i] : QString::fromLatin1(i == 7 ? "<" : ">");
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(commands[i].first));
        b->setAutoDefault(false);
        // Copied out so the lambda holds its own member pointer; the table is gone once the
        // constructor returns.
        const auto slot = commands[i].second;
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        m_buttons.push_back(b);
    }
}

ProfileWindow::~ProfileWindow() = default;

// Adds one labelled line to the grid; row 0 is taken by the heading. The event filter gives the
// box its select-on-focus behaviour, and the entry in m_controls lets enableBoxes() reach it.
QLineEdit* ProfileWindow::addBox(int row, const QString& label, const QString& name, int index)
{
    auto* l = new QLabel(label, this);
    l->setObjectName(QStringLiteral("lblEtichetta"));
    l->setProperty("index", index);
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setProperty("index", index);
    e->installEventFilter(this);
    m_grid->addWidget(l, row, 0);
    m_grid->addWidget(e, row, 1);
    m_controls.push_back(e);
    return e;
}

// Only registers the control for enabling and disabling; placing it in the grid is up to the
// caller.
void ProfileWindow::addControl(QWidget* control)
{
    m_controls.push_back(control);
}

void ProfileWindow::enableBoxes(bool shown)
{
    for (QWidget* c : m_controls) {
        c->setEnabled(shown);
    }
}

// To be called once, after the boxes are added. `row` is the grid row for the position label and
// arrows, so it must lie below the boxes.
void ProfileWindow::start(int row)
{
    VBW_PROC(m_setup.object, "start", VBW_ARG(row));
    auto* column = new QVBoxLayout;
    for (std::size_t i = 0; i < std::size(m_setup.captions); ++i) {
        column->addWidget(m_buttons[i]);
    }
    auto* fileNote = new QLabel(m_setup.fileWarning, this);
    fileNote->setObjectName(QStringLiteral("lblFileWarning"));
    fileNote->setWordWrap(true);
    column->addWidget(fileNote);
    column->addStretch();
    // Starts at row 1 and spans `row` rows: with row 6 the button column covers rows 1 to 6.
    m_grid->addLayout(column, 1, 3, row, 1);
    m_lblPosition = new QLabel(this);
    m_lblPosition->setObjectName(QStringLiteral("lblPosition"));
    m_grid->addWidget(m_lblPosition, row, 0);
    m_grid->addWidget(button(QStringLiteral("cmdBack")), row, 1, Qt::AlignRight);
    m_grid->addWidget(button(QStringLiteral("cmdForward")), row, 2);
    // Runs when all the widgets exist and before the button widths are measured below.
    Module1::LoadIDE(this);
    // The note under the buttons takes the lines it needs at the width of their column at least.
    int columnWidth = 0;
    for (QPushButton* p : m_buttons) {
        columnWidth = std::max(columnWidth, p->sizeHint().width());
    }
    // A word-wrapped label's height depends on its width, so the widest button is measured first.
    fileNote->setMinimumHeight(fileNote->heightForWidth(columnWidth));

    reload();
    moveTo(m_ids.empty() ? -1 : 0);
}

QPushButton* ProfileWindow::button(const QString& name) const
{
    // Looks up by object name, so the names in the constructor's table and those asked for
    // elsewhere must agree: callers use the result without a null test.
    for (QPushButton* b : m_buttons) {
        if (b->objectName() == name) {
            return b;
        }
    }
    return nullptr;
}

bool ProfileWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* e = qobject_cast<QLineEdit*>(watched)) {
            SelectOnFocus::afterFocusIn(e, event);
        }
    }
    // The event still goes on to the box; selecting the text is an addition to normal focus
    // handling.
    return QDialog::eventFilter(watched, event);
}

// Refreshes the ids only. m_pos may no longer fit them, so each caller follows up with moveTo().
void ProfileWindow::reload()
{
    m_ids.clear();
    if (m_db) {
        m_ids = storedIds();
    }
}

// Shows the record at `pos`; with any position outside the list it shows a blank form and "0/0".
// It does not save the boxes it overwrites, so callers store edits first.
void ProfileWindow::moveTo(int pos)
{
    // No record counts as current while the boxes are being refilled.
    m_pos = -1;
    m_unreadable = false;
    bool shown = false;
    if (m_db && pos >= 0 && pos < count()) {
        QString why;
        try {
            showStored(m_ids[std::size_t(pos)]);
            shown = true;
        } catch (const vdb::DbError& e) {
            why = e.text();  // another user deleted it, or holds the file
        } catch (const RuntimeError& e) {
            why = e.description();  // a password sealed under another data folder's key
        }
        // The profile keeps its place: the user hears why and can move on past it.
        m_pos = pos;
        if (!shown) {
            // Keeps storeShown() from writing the blank boxes over the record that could not be
            // read.
            m_unreadable = true;
            warn(m_setup.unreadable, why);
        }
    }
    // Also clears what a showStored() that failed halfway may have put in the boxes.
    if (!shown) {
        showBlank();
    }
    updateState();
}

void ProfileWindow::updateState()
{
    const bool placed = m_pos >= 0;
    // An unreadable profile can be deleted and paged past, but not edited, used or exported.
    const bool shown = placed && !m_unreadable;
    if (m_lblPosition) {
        // Counted from 1 for the user: m_pos 0 of three profiles shows "1/3".
        m_lblPosition->setText(
            placed ? QStringLiteral("%1/%2").arg(m_pos + 1).arg(count()) : QStringLiteral("0/0"));
    }
    enableBoxes(shown);
    for (const char* n : {"CmdUseThis", "cmdSave"}) {
        button(QLatin1String(n))->setEnabled(shown);
    }
    button(QStringLiteral("cmdDeleteThis"))->setEnabled(placed);
}

// Runs one step and reports whether it went through. Only the two exception types below become
// warnings; others pass on to the caller.
bool ProfileWindow::attempt(int textId, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const vdb::DbError& e) {
        warn(textId, e.text());
    } catch (const RuntimeError& e) {
        warn(textId, e.description());
    }
    return false;
}

void ProfileWindow::warn(int textId, const QString& arg, int number)
{
    // A `number` of 0 means none was given, and the text's own id is shown instead.
    DialogService::show(DialogService::Icon::Warning, m_setup.text(textId, arg), QMessageBox::Ok,
        number ? number : textId, this);
}

bool ProfileWindow::storeShown()
{
    VBW_PROC(m_setup.object, "storeShown");
    // Having nothing to save counts as success, so false means just one thing: the write failed
    // and the user has been told.
    if (m_pos < 0 || !m_db || m_unreadable || !shownEdited()) {
        return true;
    }
    const qint64 id = m_ids[std::size_t(m_pos)];
    return attempt(m_setup.storeFailed, [&] { writeShown(id); });
}

// Shared path for new profiles: save the current edits, run `add`, reread the ids and show the
// result. If `add` fails the position stays unchanged.
void ProfileWindow::addAndShow(const std::function<void()>& add)
{
    VBW_PROC(m_setup.object, "addAndShow");
    if (!m_db) {
        return;
    }
    storeShown();
    if (!attempt(m_setup.storeFailed, add)) {
        return;
    }
    reload();
    // Expects storedIds() to list the newly added record last.
    moveTo(count() - 1);
}

void ProfileWindow::cmdNewBlank_Click()
{
    VBW_PROC(m_setup.object, "cmdNewBlank_Click");
    addAndShow([this] { addBlank(); });
}

void ProfileWindow::cmdDeleteThis_Click()
{
    VBW_PROC(m_setup.object, "cmdDeleteThis_Click");
    if (m_pos < 0 || !m_db) {
        return;
    }
    // A deleteQuestion of 0 means the profile is deleted without asking.
    if (m_setup.deleteQuestion
        && DialogService::show(DialogService::Icon::Question,
               m_setup.text(m_setup.deleteQuestion, shownTitle()), QMessageBox::Yes | QMessageBox::No,
               m_setup.deleteQuestion, this)
            != QMessageBox::Yes) {
        return;
    }
    const qint64 id = m_ids[std::size_t(m_pos)];
    if (!attempt(m_setup.storeFailed, [&] { removeStored(id); })) {
        return;
    }
    // The old index means nothing once the ids are reread; the window goes to the first remaining
    // profile, or to the blank form.
    m_pos = -1;
    reload();
    moveTo(m_ids.empty() ? -1 : 0);
}

void ProfileWindow::cmdBack_Click()
{
    VBW_PROC(m_setup.object, "cmdBack_Click");
    // When saving fails the window stays put, so the edits are still in the boxes. The bounds are
    // tested first, so at the first profile a click does nothing at all.
    if (m_pos > 0 && storeShown()) {
        moveTo(m_pos - 1);
    }
}

void ProfileWindow::cmdForward_Click()
{
    VBW_PROC(m_setup.object, "cmdForward_Click");
    // m_pos counts from 0: with three profiles the last step is from 1 to 2.
    if (m_pos >= 0 && m_pos + 1 < count() && storeShown()) {
        moveTo(m_pos + 1);
    }
}

void ProfileWindow::CmdUseThis_Click()
{
    VBW_PROC(m_setup.object, "CmdUseThis_Click");
    // If useShown() refuses, the window stays open.
    if (m_pos < 0 || m_unreadable || !useShown()) {
        return;
    }
    accept();
}

void ProfileWindow::cmdAnnulla_Click()
{
    VBW_PROC(m_setup.object, "cmdAnnulla_Click");
    // Leads to done() like every other ending, so edits are stored on this way out too; only the
    // result code differs.
    reject();
}

void ProfileWindow::done(int r)
{
    VBW_PROC(m_setup.object, "Form_Unload", VBW_ARG(r));
    // Closing can enter done() again; the flag limits the store, and its possible warning, to the
    // first pass.
    if (!m_closing) {
        m_closing = true;
        storeShown();
    }
    QDialog::done(r);
}

QString ProfileWindow::filter() const
{
    // An extension "smtp" gives the pattern "(*.smtp)" behind the filter's name.
    return m_setup.fileFilter + QStringLiteral(" (*.%1)").arg(m_setup.extension);
}

void ProfileWindow::SaveProfile()
{
    VBW_PROC(m_setup.object, "SaveProfile");
    if (m_pos < 0 || m_unreadable) {
        return;
    }
    // Suggests the profile's title as file name: "Home" with extension "smtp" gives "Home.smtp".
    const QString path = DialogService::instance().saveFileNameCallerAsks(
        this, m_setup.fileWarning, shownTitle() + QLatin1Char('.') + m_setup.extension, filter());
    if (path.isEmpty()) {
        return;
    }
    // The overwrite question is asked here, in the window's own wording; any answer but Yes leaves
    // the file alone.
    if (QFileInfo::exists(path)
        && DialogService::show(DialogService::Icon::Question, m_setup.text(m_setup.overwrite, path),
               QMessageBox::Yes | QMessageBox::No, m_setup.overwrite, this)
            != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!ProfileFile::writeFile(path, encodeShown(), &error)) {
        warn(m_setup.writeFailed, QStringLiteral("\"%1\": %2").arg(path, error));
    }
}

void ProfileWindow::LoadProfile()
{
    VBW_PROC(m_setup.object, "LoadProfile");
    const QString path = DialogService::instance().openFileName(this, QString(), QString(), filter());
    if (path.isEmpty()) {
        return;
    }
    ProfileFile::Parsed parsed;
    QString error;
    // False means the file could not be opened; a file that opens but holds something else is
    // sorted out by the switch below.
    if (!ProfileFile::readFile(m_setup.magic, path, &parsed, &error)) {
        warn(m_setup.readFailed, QStringLiteral("\"%1\"\r\n%2").arg(path, error));
        return;
    }
    switch (parsed.result) {
    case ProfileFile::Parsed::Result::NotProfile:
        DialogService::show(DialogService::Icon::Warning, m_setup.notProfileText, QMessageBox::Ok,
            m_setup.notProfileNumber, this);
        return;
    case ProfileFile::Parsed::Result::Empty:
        // A profile file without content is ignored silently and the current profile stays on
        // show.
        return;
    case ProfileFile::Parsed::Result::Ok:
        break;
    }
    // A new profile from the file's lines, titled after the file's name.
    storeShown();
    // Cleared only after storeShown() has saved the old profile. addAndShow() calls storeShown()
    // again, and with the old position still set that would write the file's values over the old
    // record.
    m_pos = -1;
    // Values the file does not mention come out blank instead of being inherited from the profile
    // shown before.
    showBlank();
    modSnapshot::SetSnapshotString(this, parsed.text, true, QString());
    const QString title = ProfileFile::titleFromFileName(path, QLatin1Char('.') + m_setup.extension);
    // addShown() makes the new record from the boxes just filled, then addAndShow() rereads the
    // list and moves to its end.
    addAndShow([&] { addShown(title); });
}
