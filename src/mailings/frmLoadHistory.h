#pragma once

// The past-mailing picker: the mailings of the history in a read-only grid, newest first, with
// OK, Cancel and a preview of the stored message. Its result is `Tag`: the chosen mailing's ID
// as text after OK or a double click, "" after Cancel or the close box.
//
// Two uses, each with a window of its own: the composer picks a mailing whose stored message it
// loads (pickMailing); the contacts page shows the mailings that reached one address, without OK
// and Cancel (showMailingsOf).

#include <QDialog>
#include <QString>

#include <memory>

class MailingsGrid;
class QPushButton;

namespace vdb {
class Database;
}

class frmLoadHistory : public QDialog
{
    Q_OBJECT

public:
    // Reads history.db through `db` when given (not owned), else through a connection of its own.
    explicit frmLoadHistory(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmLoadHistory() override;

    // The composer's use: a fresh window, shown modally; the chosen ID or "".
    static QString pickMailing(QWidget* parent);
    // The contacts page's use: the mailings that reached `email`, shown modally without OK and
    // Cancel.
    static void showMailingsOf(QWidget* parent, const QString& email);

    QString Tag() const { return m_tag; }
    // Only the mailings that reached `email` (compared without regard to case).
    void setAddressFilter(const QString& email);
    // The grid's current row is the chosen mailing; kept for the callers that name it.
    void Sincronizza() { }

    void cmdOK_Click();
    void cmdAnnulla_Click();
    void cmdAnteprima_Click();

    MailingsGrid* GridEX1() const { return m_grid; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdAnteprima() const { return m_cmdAnteprima; }

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The ID of the current row as text, "" when there is none.
    QString currentId();
    void layoutControls();

    std::unique_ptr<vdb::Database> m_ownDb;
    MailingsGrid* m_grid;
    QPushButton* m_cmdAnteprima;
    QPushButton* m_cmdOK;
    QPushButton* m_cmdAnnulla;
    QString m_tag;
};
