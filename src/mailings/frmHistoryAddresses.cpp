#include "frmHistoryAddresses.h"

#include <QHeaderView>

#include "Database.h"
#include "ErrorTrap.h"
#include "FieldNames.h"
#include "GridTableView.h"
#include "LoadIDE.h"
#include "RecipientsModel.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "frmHistoryAddresses";

}  // namespace

frmHistoryAddresses::frmHistoryAddresses(QWidget* parent, vdb::Database* db)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_model(new RecipientsModel(this))
    , m_grid(new GridTableView(this))
{
    VBW_PROC(kObject, "Form_Load");
    setObjectName(QStringLiteral("frmHistoryAddresses"));
    setWindowTitle(QStringLiteral("#79"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(Shell::px(2775), Shell::px(5940));

    if (!db) {
        try {
            m_ownDb = vdb::Database::open(Store::historyDbPath(ServerPath), QString(), vdb::OpenMode::ReadOnly);
        } catch (const vdb::DbError&) {
            // An unreadable history leaves the grid empty; the window stays usable.
        }
        db = m_ownDb.get();
    }
    m_model->setDatabase(db);

    m_grid->setObjectName(QStringLiteral("GridEX1"));
    m_grid->setModel(m_model);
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
    // The model reads through the connection: it goes first.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void frmHistoryAddresses::setMailing(qint64 mailingId)
{
    m_model->setMailing(mailingId);
}

void frmHistoryAddresses::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Every showing reads the rows afresh.
    m_model->refetch();
}

void frmHistoryAddresses::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_grid->setGeometry(rect());
}
