#pragma once

// The title dialog of a take-snapshot button: on OK it stores one row (the typed title and the
// calling window's snapshot text) in that window's snapshot table of helper.db. A store that
// fails keeps the dialog open and says why.

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vdb {
class Database;
}

class frmChooseSnapshotTitle : public QDialog
{
    Q_OBJECT

public:
    explicit frmChooseSnapshotTitle(QWidget* parent = nullptr);

    // `WhichForm` the calling window, `WhichTable` its snapshot table, `Exclude` its exclusion
    // list. `helperDb` is the connection to store into; nullptr: SnapshotStore::helperDatabase().
    void SetForm(QWidget* WhichForm, const QString& WhichTable, const QString& Exclude,
        vdb::Database* helperDb = nullptr);
    // What a window's "take snapshot" button does: this window over `form`, bound as SetForm
    // binds it, shown through the dialog service until it closes.
    static void runFor(QWidget* form, const QString& table, const QString& exclude);

    QLineEdit* txtTitle = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdAnnulla = nullptr;

    // The id of the row stored by OK; 0 when nothing was stored.
    qint64 storedId() const { return m_storedId; }

public Q_SLOTS:
    void cmdOK_Click();
    void cmdAnnulla_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_form;
    QString m_table;
    QString m_exclude;
    vdb::Database* m_db = nullptr;
    qint64 m_storedId = 0;
};
