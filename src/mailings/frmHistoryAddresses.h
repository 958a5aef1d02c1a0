#pragma once

// The recipients of one past mailing: one read-only column of addresses, the accepted ones first
// in green, then the others in red, each address once per outcome. One window per use: the caller
// makes it, sets the mailing, shows it modally and drops it.
//
// The table holds only the rows on the screen (RecipientsScreen); the window's scroll bar moves
// them over the whole list, and the wheel and the moving keys drive that scroll bar.

#include <QDialog>

#include <memory>

class GridTableView;
class QScrollBar;
class RecipientsModel;
class RecipientsScreen;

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
    RecipientsScreen* screen() const { return m_screen; }
    QScrollBar* scrollBar() const { return m_scroll; }
    // Brings the row `row` of the whole list on the screen (at the top when it was not there).
    void scrollToRow(qint64 row);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutGrid();
    void updateScrollRange();
    void onScrolled(int value);
    void keepSelection();
    // At the first showing: widens the window to its widest address on the first screen.
    void fitWidthToAddresses();

    std::unique_ptr<vdb::Database> m_ownDb;
    RecipientsModel* m_model;
    RecipientsScreen* m_screen;
    GridTableView* m_grid;
    QScrollBar* m_scroll;
    qint64 m_selected = -1;  // the selected row of the whole list, -1 for none
    bool m_widthFitted = false;
};
