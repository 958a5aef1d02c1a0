/*
 * Lets the user pick one past mailing in a modal window and hands its ID back as text. The
 * constructor builds the controls and gives the grid its connection, each showing reads the rows
 * afresh, and OK and preview both take the selection from currentId(). The result travels in
 * m_tag: OK fills it before accepting, Cancel and the close box empty it, and pickMailing() reads
 * it once the modal loop has ended. An address filter therefore has to be set before the window is
 * shown.
 */
#include "frmLoadHistory.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPushButton>

#include <algorithm>

#include "Database.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "HistoryStore.h"
#include "LoadIDE.h"
#include "MailingsGrid.h"
#include "MessagePreview.h"
#include "Messages.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "frmLoadHistory";

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(Shell::px(left), Shell::px(top), Shell::px(1215), Shell::px(435));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

frmLoadHistory::frmLoadHistory(QWidget* parent, vdb::Database* db)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_grid(new MailingsGrid(MailingsGrid::Picker, this))
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmLoadHistory"));
    setWindowTitle(QStringLiteral("#71"));
    DialogHead::paintWhite(this);
    // The grid's top and the preview button's left edge double as margins: layoutControls() reads
    // them back at every resize.
    m_grid->setGeometry(Shell::px(60), Shell::px(60), Shell::px(5400), Shell::px(2100));
    m_cmdAnteprima = button(this, "cmdAnteprima", QStringLiteral("#75"), 60, 2220);
    m_cmdOK = button(this, "cmdOK", QStringLiteral("#2"), 2700, 2220);
    m_cmdAnnulla = button(this, "cmdAnnulla", QStringLiteral("#59"), 4020, 2220);
    connect(m_cmdAnteprima, &QPushButton::clicked, this, &frmLoadHistory::cmdAnteprima_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmLoadHistory::cmdOK_Click);
    connect(m_cmdAnnulla, &QPushButton::clicked, this, &frmLoadHistory::cmdAnnulla_Click);
    // A double click chooses, also while OK is hidden.
    connect(m_grid, &GroupingGrid::DblClick, this, &frmLoadHistory::cmdOK_Click);

    if (!db) {
        // An unreadable history shows an empty grid: OK and preview then say there is nothing.
        m_ownDb = HistoryStore::openForReading(ServerPath);
        db = m_ownDb.get();
    }
    m_grid->setDatabase(db);
    resize(Shell::px(5520), Shell::px(3075));
    Module1::LoadIDE(this);
}

// Members are destroyed before the base class deletes its child widgets, so without the explicit
// delete m_ownDb would close under a living grid.
frmLoadHistory::~frmLoadHistory()
{
    // The grid reads through the connection: it goes first.
    delete m_grid;
    m_grid = nullptr;
}

// A fresh window starts with an empty tag, so Escape, which goes straight to reject(), also
// returns "".
QString frmLoadHistory::pickMailing(QWidget* parent)
{
    frmLoadHistory w(parent);
    DialogService::instance().modalWindow(w);
    return w.Tag();
}

void frmLoadHistory::showMailingsOf(QWidget* parent, const QString& email)
{
    frmLoadHistory w(parent);
    w.setAddressFilter(email);
    w.cmdOK()->hide();
    w.cmdAnnulla()->hide();
    DialogService::instance().modalWindow(w);
}

void frmLoadHistory::setAddressFilter(const QString& email)
{
    m_grid->setAddressFilter(email.trimmed().toLower());
}

void frmLoadHistory::showEvent(QShowEvent* e)
{
    VBW_PROC(kObject, "Form_Activate");
    QDialog::showEvent(e);
    // Every activation reads the rows again, the newest first, and starts at the first row.
    m_grid->reload();
    m_grid->setFocus();
}

// An ID of 0 or less counts as no current row and becomes "", the one case both callers test for.
QString frmLoadHistory::currentId()
{
    Sincronizza();
    const qint64 id = m_grid->currentMailingId();
    return id > 0 ? QString::number(id) : QString();
}

void frmLoadHistory::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    const QString id = currentId();
    if (id.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(44), QMessageBox::Ok, 44, this);
        return;
    }
    // Set before accept(), because the caller reads the tag as soon as the modal loop ends.
    m_tag = id;
    accept();
}

void frmLoadHistory::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

void frmLoadHistory::cmdAnteprima_Click()
{
    VBW_PROC(kObject, "cmdAnteprima_Click");
    const QString id = currentId();
    if (id.isEmpty()) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(44), QMessageBox::Ok, 44, this);
        return;
    }
    const QString path = HistoryStore::runFile(ServerPath, id.toLongLong(), QStringLiteral("eml"));
    if (!QFileInfo::exists(path)) {
        DialogService::show(DialogService::Icon::Warning, Module1::Messaggio(42), QMessageBox::Ok, 42, this);
        return;
    }
    MessagePreview::open(this, path);
}

void frmLoadHistory::closeEvent(QCloseEvent* e)
{
    VBW_PROC(kObject, "Form_QueryUnload");
    // The close box counts as Cancel.
    m_tag.clear();
    QDialog::closeEvent(e);
}

void frmLoadHistory::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layoutControls();
}

// Right-aligns OK and Cancel and gives the grid the rest. With a width of 368, a margin of 4 and
// buttons 81 wide, OK goes to 368 - 8 - 162 = 198 and Cancel to 283, ending 4 short of the edge.
// At a width of 200 the sum gives 30, so OK stops at 81 + 8 = 89.
void frmLoadHistory::layoutControls()
{
    VBW_PROC(kObject, "Form_Resize");
    const int m = m_cmdAnteprima->x();
    const int t = m_grid->y();
    const int okW = m_cmdOK->width();
    const int okH = m_cmdOK->height();
    // OK never moves over the preview button; Cancel follows OK.
    int x = width() - 2 * m - 2 * okW;
    x = std::max(x, m_cmdAnteprima->width() + 2 * m);
    const int y = height() - t - okH;
    m_cmdOK->move(x, y);
    m_cmdAnnulla->move(x + okW + m, y);
    m_cmdAnteprima->move(m, y);
    // The height leaves one top margin between grid and buttons; max() keeps a very small window
    // from giving a negative size.
    m_grid->setGeometry(m_grid->x(), t, std::max(0, width() - 2 * m_grid->x()), std::max(0, y - 2 * t));
}
