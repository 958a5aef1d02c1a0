#pragma once

// The editor of the user's bounce formats (table bounceformats of helper.db): one format at a
// time, arrows that stop at the first and last format, "position/count", a new blank format stored
// at once and shown last, delete without a question (then the first format is shown). What the user
// types is stored when the editor leaves the format (back, forward, new, delete) and when it closes
// (OK or the close box); nothing discards an edit.
//
// Opened modally by the advanced settings page:
//     frmBounceFormats dlg(helperDb, page);
//     dlg.exec();
// Each opening starts afresh on the first format.

#include <QDialog>

#include <memory>

class BounceFormatModel;
class QCheckBox;
class QComboBox;
class QDataWidgetMapper;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vdb {
class Database;
}

class frmBounceFormats : public QDialog
{
    Q_OBJECT

public:
    // `helperDb`: the connection to helper.db (not owned); nullptr: the program's shared one, or,
    // without it, <ServerPath>/data/helper.db opened for the window.
    explicit frmBounceFormats(vdb::Database* helperDb = nullptr, QWidget* parent = nullptr);
    ~frmBounceFormats() override;

    void cmdBack_Click();
    void cmdForward_Click();
    void cmdNewBlank_Click();
    void cmdDeleteThis_Click();
    void cmdOK_Click();
    void imgHelpSettings_Click(int index);

    QLineEdit* txtBounce(int index) const { return m_txtBounce[index]; }
    QComboBox* cboHeader(int index) const { return m_cboHeader[index]; }
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QLabel* lblPosition() const { return m_lblPosition; }
    QToolButton* imgHelpSettings(int index) const { return m_imgHelp[index]; }
    QPushButton* cmdNewBlank() const { return m_cmdNewBlank; }
    QPushButton* cmdDeleteThis() const { return m_cmdDeleteThis; }
    QPushButton* cmdBack() const { return m_cmdBack; }
    QPushButton* cmdForward() const { return m_cmdForward; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    int currentRow() const;
    int count() const;

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leaveRow();
    void showRow(int row);
    void DataBounce_Reposition();

    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    BounceFormatModel* m_model = nullptr;
    QDataWidgetMapper* m_mapper = nullptr;
    QLineEdit* m_txtBounce[6] = {};
    QComboBox* m_cboHeader[2] = {};
    QCheckBox* m_chkSSL = nullptr;
    QLabel* m_lblPosition = nullptr;
    QToolButton* m_imgHelp[7] = {};
    QPushButton* m_cmdNewBlank = nullptr;
    QPushButton* m_cmdDeleteThis = nullptr;
    QPushButton* m_cmdBack = nullptr;
    QPushButton* m_cmdForward = nullptr;
    QPushButton* m_cmdOK = nullptr;
    bool m_closed = false;
};
