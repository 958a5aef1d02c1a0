/*
 * Searches contacts from a small tool window beside the contacts page, in two ways. First, Next
 * and Previous look in the list the grid shows and move the grid to the contact found; the
 * all-lists search fills a results list, and a line that stays current there for a moment is shown
 * on the page, switching lists if needed. Both take their condition and order from the same two
 * methods. The window has two heights: it expands for the all-lists results and shrinks again when
 * a search input changes or a step is made.
 */
#include "frmSearchList.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "ContactGrid.h"
#include "ContactsRepository.h"
#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "SearchResultsModel.h"
#include "SearchTexts.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TimerTurn.h"
#include "frmLists_mdi.h"
#include "modAPI.h"

namespace {

constexpr const char* kObject = "frmSearchList";

// All geometry in this window is given in twips and converted here, the two window heights
// included.
constexpr int px(int twips)
{
    return Shell::px(twips);
}

// Becomes null by itself when the window is deleted, so it needs no clearing on close.
QPointer<frmSearchList> g_window;

// Gives the control its object name and its place, in twips, and returns it with its own type so
// that creation and assignment fit in one expression.
template <class W> W* place(W* w, const char* name, int left, int top, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(px(left), px(top), px(width), px(height));
    return w;
}

}  // namespace

frmSearchList* frmSearchList::open(frmLists_mdi* page)
{
    if (g_window && g_window->m_page != page) {
        g_window->close();
    }
    if (!g_window) {
        // The main window owns the tool window when there is one; otherwise the page's top-level
        // window does.
        QWidget* owner = MDIForm1::instance() ? static_cast<QWidget*>(MDIForm1::instance()) : page->window();
        g_window = new frmSearchList(page, owner);
    }
    // Over the contacts page, a little in from its top left corner: beside the explorer bar and
    // below the ribbon, never over the main window's title, ribbon or corner. An open window is
    // moved there again and comes to the front.
    QPoint at = page->mapToGlobal(QPoint(px(255), px(600)));
    if (const QScreen* screen = page->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner std::max keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow. With an area from 0 to 1919 and a window 530 wide, x ends
        // between 0 and 1389; a window wider than the screen is put at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - g_window->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - g_window->height())));
    }
    g_window->move(at);
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

frmSearchList* frmSearchList::current()
{
    return g_window;
}

void frmSearchList::closeCurrent()
{
    if (g_window) {
        g_window->close();
    }
}

// Above the other windows from the start, and until it closes (except while its not-found box is
// up).
frmSearchList::frmSearchList(frmLists_mdi* page, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
    , m_page(page)
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmSearchList"));
    // A closed window is deleted, not hidden, so a later search starts with fresh controls.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    setWindowTitle(QStringLiteral("#309"));
    DialogHead::paintWhite(this);

    auto* label1 = place(new QLabel(QStringLiteral("#310"), this), "Label1", 120, 120, 3375, 195);
    txtSearch = place(new QLineEdit(this), "txtSearch", 120, 360, 4935, 315);
    auto* label2 = place(new QLabel(QStringLiteral("#311"), this), "Label2", 120, 780, 3375, 195);
    // Each heading as high as its line, in the room above its box.
    for (QLabel* heading : {label1, label2}) {
        heading->resize(heading->width(), std::max(heading->height(), heading->fontMetrics().height()));
    }
    // A pure list: a typed text would name no field to search.
    cboCampo = place(new QComboBox(this), "cboCampo", 120, 1020, 4935, 315);
    chkCaseSensitive =
        place(new QCheckBox(QStringLiteral("#312"), this), "chkCaseSensitive", 120, 1560, 4875, 255);
    chkExact = place(new QCheckBox(QStringLiteral("#313"), this), "chkExact", 120, 1860, 4875, 255);
    auto* box = place(new QFrame(this), "shpCurrent", 5520, 300, 2295, 1515);
    box->setFrameShape(QFrame::StyledPanel);
    auto* lblCurrent = new QLabel(QStringLiteral("#617"), this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    lblCurrent->move(px(5700), px(120));
    // The caption lies over the top edge of the frame; its filled background hides the line behind
    // the text.
    lblCurrent->setAutoFillBackground(true);
    cmdFirst = place(new QPushButton(QStringLiteral("#314"), this), "cmdFirst", 5640, 480, 2055, 375);
    cmdNext = place(new QPushButton(QStringLiteral("#315"), this), "cmdNext", 5640, 900, 2055, 375);
    cmdPrevious = place(new QPushButton(QStringLiteral("#316"), this), "cmdPrevious", 5640, 1320, 2055, 375);
    cmdAllLists = place(new QPushButton(QStringLiteral("#618"), this), "cmdAllLists", 5520, 2100, 2295, 375);
    lblResults = place(new QLabel(this), "lblResults", 180, 2400, 5200, 240);
    lblResults->setWordWrap(true);
    QFont bold = lblResults->font();
    bold.setBold(true);
    lblResults->setFont(bold);
    lstResults = place(new QListView(this), "lstResults", 120, 2640, 7695, 2205);
    m_results = new SearchResultsModel(this);
    lstResults->setModel(m_results);
    // Lets the view measure one line instead of all of them, so the lines must keep one common
    // height.
    lstResults->setUniformItemSizes(true);
    lstResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstResults->setSelectionMode(QAbstractItemView::SingleSelection);
    lstResults->setEnabled(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    Timer1->setSingleShot(false);

    // The search box starts empty, and without a text there is nothing to search; txtSearch_Change
    // enables the buttons.
    for (QPushButton* b : {cmdFirst, cmdNext, cmdPrevious, cmdAllLists}) {
        b->setEnabled(false);
        b->setAutoDefault(false);
    }

    // A change to the text, the field or either option makes the shown results stale, so each of
    // these ends in ResetHeight().
    connect(txtSearch, &QLineEdit::textChanged, this, [this] { txtSearch_Change(); });
    connect(cboCampo, &QComboBox::currentIndexChanged, this, [this] { ResetHeight(); });
    connect(chkCaseSensitive, &QCheckBox::clicked, this, [this] { ResetHeight(); });
    connect(chkExact, &QCheckBox::clicked, this, [this] { ResetHeight(); });
    connect(cmdFirst, &QPushButton::clicked, this, [this] { ThisListFirst(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { ThisListNext(); });
    connect(cmdPrevious, &QPushButton::clicked, this, [this] { ThisListPrevious(); });
    connect(cmdAllLists, &QPushButton::clicked, this, [this] { FindResults(); });
    connect(lstResults->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // Only a line that stays selected for a moment is shown: arrow keys held down in the
        // list do not switch the contacts page for every line they pass.
        Timer1->stop();
        Timer1->start();
    });
    TimerTurn::connect(Timer1, this, [this] { Timer1_Timer(); });

    Module1::LoadIDE(this);
    // The caption has its final text only after LoadIDE, so the label is sized here and not where
    // it is created.
    lblCurrent->adjustSize();
    setFixedWidth(px(7950));
    // Set to the expanded height first because ResetHeight(), called at the end of
    // AggiornaNomiCampiSearch(), does nothing at the compact height. The window therefore opens
    // compact.
    setFixedHeight(px(ExpandedHeight));
    AggiornaNomiCampiSearch();
}

// Refills the field list from the current captions and goes back to entry 0, so an earlier choice
// of field is lost. Signals are blocked while the list is rebuilt; the one ResetHeight() that is
// needed is called at the end.
void frmSearchList::AggiornaNomiCampiSearch()
{
    VBW_PROC("frmSearchList", "AggiornaNomiCampiSearch");
    const auto& c = Module1::FieldCaptions;
    const QSignalBlocker block(cboCampo);
    cboCampo->clear();
    cboCampo->addItem(Module1::Messaggio(84));
    cboCampo->addItem(c[1]);
    cboCampo->addItem(c[0]);
    // MakeQueryText() passes the position in this list, not the caption number: entry 3 is caption
    // 3, entry 5 is caption 6, entry 15 is caption 16, and entry 16 is the one added last. The
    // order must stay in step with what ContactSearch::condition expects.
    for (int i : {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        cboCampo->addItem(c[size_t(i)]);
    }
    cboCampo->addItem(Module1::Messaggio(85));
    cboCampo->setCurrentIndex(0);
    ResetHeight();
}

void frmSearchList::closeEvent(QCloseEvent* event)
{
    VBW_PROC("frmSearchList", "Form_QueryUnload");
    // A tick still pending must not move the contacts page after the user has closed the window.
    Timer1->stop();
    event->accept();
}

// The height itself is the state; no separate flag is kept that could disagree with it.
bool frmSearchList::isExpanded() const
{
    return height() != px(CompactHeight);
}

void frmSearchList::txtSearch_Change()
{
    VBW_PROC("frmSearchList", "txtSearch_Change");
    // The text is not trimmed, so a single blank is a valid search text. navigate() and
    // FindResults() apply the same test.
    const bool on = !txtSearch->text().isEmpty();
    for (QPushButton* b : {cmdFirst, cmdNext, cmdPrevious, cmdAllLists}) {
        b->setEnabled(on);
    }
    ResetHeight();
}

// Runs at each keystroke, so it returns at once when the window is already compact. The old result
// lines stay in the model, disabled, until the next FindResults() clears them.
void frmSearchList::ResetHeight()
{
    VBW_PROC("frmSearchList", "ResetHeight");
    if (height() == px(CompactHeight)) {
        return;
    }
    setFixedHeight(px(CompactHeight));
    lstResults->setEnabled(false);
    lblResults->clear();
    // The window stands over the contacts page, and shrinking may uncover part of it; page and
    // grid are both asked to repaint.
    if (m_page) {
        m_page->update();
        m_page->GridEX1()->grid()->update();
    }
}

ContactSearch::Condition frmSearchList::MakeQueryText() const
{
    VBW_PROC("frmSearchList", "MakeQueryText");
    return ContactSearch::condition(
        txtSearch->text(), cboCampo->currentIndex(), chkExact->isChecked(), chkCaseSensitive->isChecked());
}

// The order is read from the grid's model at each search, so a re-sorted grid is followed at once.
// Without a page the order is empty.
QVector<ContactSearch::SortTerm> frmSearchList::MakeQueryOrder() const
{
    VBW_PROC("frmSearchList", "MakeQueryOrder");
    return m_page ? ContactSearch::gridOrder(*m_page->GridEX1()->grid()->model())
                  : QVector<ContactSearch::SortTerm>();
}

// Combines the grid's own record source with its sort order, so that "next" and "previous" mean
// the rows as the user sees them.
QString frmSearchList::MakeQueryRecordsource() const
{
    VBW_PROC("frmSearchList", "MakeQueryRecordsource");
    return m_page ? ContactSearch::recordSource(m_page->GridEX1()->RecordSource(), MakeQueryOrder())
                  : QString();
}

void frmSearchList::ThisListFirst()
{
    VBW_PROC("frmSearchList", "ThisListFirst");
    navigate(ContactSearch::Step::First);
}

void frmSearchList::ThisListNext()
{
    VBW_PROC("frmSearchList", "ThisListNext");
    navigate(ContactSearch::Step::Next);
}

void frmSearchList::ThisListPrevious()
{
    VBW_PROC("frmSearchList", "ThisListPrevious");
    navigate(ContactSearch::Step::Previous);
}

// Common path of the three step buttons. The search starts from the grid's current contact and
// covers the grid's list; the step returns a contact id, with 0 for no match. A database error is
// reported and leaves the grid where it was.
void frmSearchList::navigate(ContactSearch::Step how)
{
    ResetHeight();
    if (!m_page || !m_page->db() || txtSearch->text().isEmpty()) {
        return;
    }
    ContactGrid* grid = m_page->GridEX1();
    const int listId = int(grid->listId());
    qint64 found = 0;
    try {
        found = ContactSearch::step(
            *m_page->db(), listId, MakeQueryText(), MakeQueryRecordsource(), how, grid->currentContactId());
    } catch (const vdb::DbError& e) {
        // The window stays above the others and could cover the message box, so it gives that up
        // while the box is open and takes it back afterwards.
        modAPI::MakeNormal(this);
        DialogService::show(DialogService::Icon::Warning,
            SearchTexts::text(SearchTexts::SearchFailed, e.text()), QMessageBox::Ok,
            SearchTexts::SearchFailed, this);
        modAPI::MakeTopMost(this);
        return;
    }
    if (found == 0) {
        notFound();
        return;
    }
    moveGridTo(found);
}

void frmSearchList::moveGridTo(qint64 id)
{
    if (m_page) {
        m_page->GridEX1()->setCurrentContactId(id);
    }
}

// Same change of window level around the box as for a failed search; raise() then brings the
// search window to the front again.
void frmSearchList::notFound()
{
    modAPI::MakeNormal(this);
    DialogService::show(DialogService::Icon::Information, Module1::Messaggio(86), QMessageBox::Ok, 86, this);
    modAPI::MakeTopMost(this);
    raise();
}

// Expands and empties the results before anything can fail, so lines of an earlier search never
// stand under a new outcome. Errors go to the results line here, not to a message box.
void frmSearchList::FindResults()
{
    VBW_PROC("frmSearchList", "FindResults");
    setFixedHeight(px(ExpandedHeight));
    m_results->clear();
    lblResults->clear();
    if (!m_page || !m_page->db() || txtSearch->text().isEmpty()) {
        return;
    }
    // List names by list id, taken from the page's list picker; the search uses them first, then
    // the results model takes them over.
    QHash<int, QString> names;
    QComboBox* picker = m_page->cboList();
    for (int i = 0; i < picker->count(); ++i) {
        names.insert(picker->itemData(i).toInt(), picker->itemText(i));
    }
    std::vector<ContactSearch::Match> matches;
    try {
        matches = ContactSearch::allLists(*m_page->db(), MakeQueryText(), MakeQueryOrder(), names);
    } catch (const vdb::DbError& e) {
        lstResults->setEnabled(false);
        showResultsLine(SearchTexts::text(SearchTexts::SearchFailed, e.text()));
        return;
    }
    // Counted before the matches are moved into the model, since the vector's content cannot be
    // relied on after that.
    const qint64 n = qint64(matches.size());
    m_results->setResults(std::move(matches), std::move(names));
    if (n > 0) {
        showResultsLine(Release2::MessaggioRel2(166).replace(QStringLiteral("%1"), QString::number(n)));
        lstResults->setEnabled(true);
    } else {
        showResultsLine(Module1::Messaggio(86));
        lstResults->setEnabled(false);
    }
}

void frmSearchList::showResultsLine(const QString& text)
{
    // The line keeps its width and takes the lines its text needs (the engine's reason for a
    // search that failed may be long); the results list starts below it, its foot kept.
    lblResults->setText(text);
    // In twips: the label starts at 2400 and the list normally runs from 2640 to 4845. A text
    // needing a height of 600 moves the list's top to 3000 and leaves it 1845 high. Both are
    // worked out from the fixed values each time, so a later short text restores the normal
    // layout; a very long one leaves the list at height 0, never negative.
    const int height = std::max(px(240), lblResults->heightForWidth(lblResults->width()));
    lblResults->resize(lblResults->width(), height);
    const int listTop = std::max(px(2640), lblResults->y() + height);
    const int listBottom = px(2640) + px(2205);
    lstResults->setGeometry(lstResults->x(), listTop, lstResults->width(), std::max(0, listBottom - listTop));
}

void frmSearchList::Timer1_Timer()
{
    VBW_PROC("frmSearchList", "Timer1_Timer");
    // The timer repeats, so without this stop the same contact would be shown again every 100 ms.
    Timer1->stop();
    // The results may have been replaced since the timer was started, in which case no line is
    // current.
    const QModelIndex current = lstResults->currentIndex();
    if (!current.isValid()) {
        return;
    }
    ShowContactByID(current.data(Qt::UserRole).toLongLong());
    // Leaves the keyboard in the results list, so the arrow keys go on to the next line.
    lstResults->setFocus();
}

// Looks up the contact's list in the database at this moment instead of relying on the search
// result, which may be out of date. If the lookup fails, the page stays as it is, without a
// message.
void frmSearchList::ShowContactByID(qint64 ID)
{
    VBW_PROC("frmSearchList", "ShowContactByID", VBW_ARG(ID));
    if (!m_page || !m_page->db()) {
        return;
    }
    qint64 list = 0;
    try {
        list = Store::ContactsRepository(*m_page->db()).listOfContact(ID);
    } catch (const vdb::DbError&) {
        return;
    }
    if (list <= 0) {
        return;  // the contact is gone, or belongs to no list
    }
    const int listId = int(list);
    // The list is switched before the grid is moved, because the grid has to hold the contact's
    // list first. When that list is already selected, the switch is skipped.
    if (m_page->picker().selectedId() != listId) {
        m_page->picker().selectId(listId);
    }
    moveGridTo(ID);
}
