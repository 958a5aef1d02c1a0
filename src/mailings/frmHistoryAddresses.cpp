#include "frmHistoryAddresses.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "Database.h"
#include "DialogHead.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "GridTableView.h"
#include "HistoryStore.h"
#include "ShapedCellText.h"
#include "LoadIDE.h"
#include "RecipientsModel.h"
#include "RecipientsScreen.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "frmHistoryAddresses";

}  // namespace

frmHistoryAddresses::frmHistoryAddresses(QWidget* parent, vdb::Database* db)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_model(new RecipientsModel(this))
    , m_screen(new RecipientsScreen(m_model, this))
    , m_grid(new GridTableView(this))
    , m_scroll(new QScrollBar(Qt::Vertical, this))
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmHistoryAddresses"));
    setWindowTitle(QStringLiteral("#79"));
    DialogHead::paintWhite(this);
    resize(Shell::px(2775), Shell::px(5940));

    if (!db) {
        // An unreadable history leaves the grid empty; the window stays usable.
        m_ownDb = HistoryStore::openForReading(ServerPath);
        db = m_ownDb.get();
    }
    m_model->setDatabase(db);

    m_grid->setObjectName(QStringLiteral("GridEX1"));
    m_grid->setModel(m_screen);
    // The addresses shaped once, the last screens' shaped texts kept for the repaints.
    m_grid->setItemDelegate(new ShapedTextDelegate(128, m_grid));
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->viewport()->installEventFilter(this);
    m_grid->installEventFilter(this);
    m_scroll->setObjectName(QStringLiteral("VScroll"));
    m_scroll->setSingleStep(1);
    connect(m_scroll, &QScrollBar::valueChanged, this, &frmHistoryAddresses::onScrolled);
    connect(m_screen, &RecipientsScreen::totalChanged, this, &frmHistoryAddresses::updateScrollRange);
    connect(m_screen, &QAbstractItemModel::modelReset, this, &frmHistoryAddresses::keepSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 4);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_grid->setSortingEnabled(false);
    m_grid->setColumnHidden(RecipientsModel::SentColumn, true);
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setFixedHeight(Shell::px(285));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: rgb(140,156,179); color: white;"
                                         " border: 0px; padding: 2px; }"));
    QPalette gp = m_grid->palette();
    gp.setColor(QPalette::Base, Qt::white);
    m_grid->setPalette(gp);
    m_grid->setGridStyle(Qt::SolidLine);

    Module1::LoadIDE(this);
    // The caption follows the field names as they are now.
    m_model->setEmailCaption(Module1::FieldCaptions[1]);
}

frmHistoryAddresses::~frmHistoryAddresses()
{
    // The models read through the connection: they go first, after the view over them (a view
    // dropped with its model is cheaper than one handed an empty model to rebuild for).
    m_grid->viewport()->removeEventFilter(this);
    m_grid->removeEventFilter(this);
    delete m_grid;
    m_grid = nullptr;
    delete m_screen;
    m_screen = nullptr;
    delete m_model;
    m_model = nullptr;
}

void frmHistoryAddresses::setMailing(qint64 mailingId)
{
    m_model->setMailing(mailingId);
}

void frmHistoryAddresses::showEvent(QShowEvent* e)
{
    VBW_PROC(kObject, "Form_Activate");
    QDialog::showEvent(e);
    // Every showing reads the rows afresh, from the first.
    m_selected = -1;
    m_model->refetch();
    m_scroll->setValue(0);
    if (!m_widthFitted) {
        m_widthFitted = true;
        fitWidthToAddresses();
    }
}

void frmHistoryAddresses::fitWidthToAddresses()
{
    VBW_PROC(kObject, "fitWidthToAddresses");
    // The designed width is that of a short address in a small font: a window that keeps it cuts
    // most addresses. It grows to show the widest address of the first screen whole (the rows the
    // first read brings, so no further query), at most to two thirds of the screen; the user can
    // still make it wider.
    const QFontMetrics fm(m_grid->font());
    const int margin =
        2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1) + 4;
    int widest =
        fm.horizontalAdvance(m_model->headerData(RecipientsModel::EmailColumn, Qt::Horizontal).toString());
    const int rows = std::min(m_model->rowCount(), int(RecipientsModel::kBlockRows));
    for (int r = 0; r < rows; ++r) {
        widest = std::max(widest, fm.horizontalAdvance(m_model->email(r)));
    }
    int wanted = widest + margin + m_scroll->sizeHint().width() + 2 * m_grid->frameWidth();
    if (const QScreen* screen = QWidget::screen()) {
        wanted = std::min(wanted, screen->availableGeometry().width() * 2 / 3);
    }
    if (wanted > width()) {
        resize(wanted, height());
    }
}

void frmHistoryAddresses::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layoutGrid();
}

void frmHistoryAddresses::layoutGrid()
{
    VBW_PROC(kObject, "Form_Resize");
    // The grid and its scroll bar fill the client area, without a margin.
    const int bar = m_scroll->sizeHint().width();
    m_grid->setGeometry(0, 0, std::max(0, width() - bar), height());
    m_scroll->setGeometry(std::max(0, width() - bar), 0, bar, height());
    const int rowHeight = std::max(1, m_grid->verticalHeader()->defaultSectionSize());
    const int visible = std::max(1, (m_grid->height() - m_grid->horizontalHeader()->height()) / rowHeight);
    m_screen->setRows(visible);
    updateScrollRange();
}

void frmHistoryAddresses::updateScrollRange()
{
    m_scroll->setRange(0, int(m_screen->maxOffset()));
    m_scroll->setPageStep(m_screen->rows());
}

void frmHistoryAddresses::onScrolled(int value)
{
    m_screen->setOffset(value);
    keepSelection();
}

void frmHistoryAddresses::keepSelection()
{
    // The selection belongs to a row of the list, not to a place on the screen.
    const qint64 at = m_selected - m_screen->offset();
    QSignalBlocker block(m_grid->selectionModel());
    if (m_selected >= 0 && at >= 0 && at < m_screen->rowCount()) {
        m_grid->selectionModel()->setCurrentIndex(
            m_screen->index(int(at), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        m_grid->selectionModel()->clear();
    }
}

void frmHistoryAddresses::scrollToRow(qint64 row)
{
    if (row < m_screen->offset() || row >= m_screen->offset() + m_screen->rows()) {
        m_scroll->setValue(int(std::min<qint64>(row, m_screen->maxOffset())));
    }
}

bool frmHistoryAddresses::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Wheel) {
        // The wheel moves the list, by the desktop's lines per notch.
        auto* we = static_cast<QWheelEvent*>(event);
        const int notches = we->angleDelta().y() / 120;
        m_scroll->setValue(m_scroll->value() - notches * 3);
        return true;
    }
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex current = m_grid->currentIndex();
        m_selected = current.isValid() ? m_screen->offset() + current.row() : -1;
    }
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        // The moving keys move the selection over the whole list, the screen following it.
        auto* ke = static_cast<QKeyEvent*>(event);
        const qint64 current = m_selected >= 0 ? m_selected : m_screen->offset();
        qint64 next = 0;
        switch (ke->key()) {
        case Qt::Key_Up:
            next = current - 1;
            break;
        case Qt::Key_Down:
            next = current + 1;
            break;
        case Qt::Key_PageUp:
            next = current - m_screen->rows();
            break;
        case Qt::Key_PageDown:
            next = current + m_screen->rows();
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            m_model->fetchAll();  // the end of the list, not of the rows counted so far
            next = m_screen->totalRows() - 1;
            break;
        default:
            return QDialog::eventFilter(watched, event);
        }
        if (m_screen->totalRows() > 0) {
            m_selected = std::clamp<qint64>(next, 0, m_screen->totalRows() - 1);
            if (m_selected < m_screen->offset()) {
                m_scroll->setValue(int(m_selected));
            } else if (m_selected >= m_screen->offset() + m_screen->rows()) {
                m_scroll->setValue(
                    int(std::min<qint64>(m_selected - m_screen->rows() + 1, m_screen->maxOffset())));
            }
            keepSelection();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
