#pragma once

// The recipients of one past mailing: one read-only column of addresses, the accepted ones first
// in green, then the others in red, each address once per outcome. One window per use: the caller
// makes it, sets the mailing, shows it modally and drops it.

#include <QDialog>

#include <memory>

class GridTableView;
class RecipientsModel;

namespace vdb {
class Database;
}

class frmHistoryAddresses : public QDialog
{
    Q_OBJECT

public:
    // Reads history.db through `db` when given (not owned), else through a connection of its own
    // on <ServerPath>/history/history.db.
    explicit frmHistoryAddresses(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmHistoryAddresses() override;

    // The record source: the recipients of mailing `mailingId`.
    void setMailing(qint64 mailingId);

    GridTableView* GridEX1() const { return m_grid; }
    RecipientsModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::unique_ptr<vdb::Database> m_ownDb;
    RecipientsModel* m_model;
    GridTableView* m_grid;
};
