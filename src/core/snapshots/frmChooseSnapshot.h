#pragma once

// The snapshot browser: lists the named snapshots of one window's table in record order or A-Z,
// and applies, deletes, exports (.snp) or imports them. The lists show the table as it was at
// their last rebuild; each item carries the position of its row in that rebuild.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <vector>

#include "SnapshotStore.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace vdb {
class Database;
}

class frmChooseSnapshot : public QDialog
{
    Q_OBJECT

public:
    explicit frmChooseSnapshot(QWidget* parent = nullptr);

    // Binds the browser to the calling window and its table and fills the lists. `helperDb`:
    // the connection to use; nullptr: SnapshotStore::helperDatabase().
    void SetForm(QWidget* WhichForm, const QString& WhichTable, vdb::Database* helperDb = nullptr);
    // What a window's "load snapshot" button does: this window over `form`, bound as SetForm
    // binds it, shown through the dialog service until it closes.
    static void runFor(QWidget* form, const QString& table);
    void UpdateList();
    void SynchroToList();
    void SynchroToData(bool MoveToFirst);
    void SaveSnapshot();
    void LoadSnapshot();

    QListWidget* lstTitles[2] = {nullptr, nullptr};
    QCheckBox* chkAZ = nullptr;
    QLabel* imgAZ = nullptr;
    QPushButton* CmdUseThis = nullptr;
    QPushButton* cmdAnnulla = nullptr;
    QPushButton* cmdDeleteThis = nullptr;
    QPushButton* cmdLoad = nullptr;
    QPushButton* cmdSave = nullptr;

    int order() const { return m_order; }
    // The row the data source stands on; -1 before the first or past the last row.
    int currentPosition() const { return m_pos; }
    const std::vector<SnapshotStore::Row>& rows() const { return m_rows; }
    QListWidget* visibleList() const { return lstTitles[m_order]; }

public Q_SLOTS:
    void CmdUseThis_Click();
    void cmdAnnulla_Click();
    void cmdDeleteThis_Click();
    void cmdSave_Click();
    void cmdLoad_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void switchOrder();
    void moveTo(int pos);
    void reloadRows();
    void showFailure(const QString& detail);

    QPointer<QWidget> m_form;
    QString m_table;
    vdb::Database* m_db = nullptr;
    std::vector<SnapshotStore::Row> m_rows;
    int m_pos = -1;
    int m_order = 0;
};
