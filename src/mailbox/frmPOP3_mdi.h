#pragma once

// The subscription request page: for each list the POP3 mailbox that receives its subscribe and
// unsubscribe requests (the list's pop3 row, written at every change), a login test, the
// download (plain or full-body window), the sample links for a web site and, on Shift+Ctrl+R,
// the reset of the cache of request messages already handled. The request address is the
// list's subscription address for the rest of the program (SubscriptionAddress.h).

#include <QWidget>

#include <memory>
#include <vector>

#include "PageProtocol.h"

class ListPickerPanel;
class Pop3Client;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vdb {
class Database;
}

class frmPOP3_mdi : public QWidget, public IListPage
{
    Q_OBJECT
public:
    static void registerPage();

    // The page reads list.db through `db` when given (not owned), else through its own connection.
    explicit frmPOP3_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    ~frmPOP3_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override;
    ListDataSource* DataList() override;
    void Popola_cboList() override;
    void cboList_Click() override;

    // ---- the page's commands
    void CreaHtml();
    void cmdPOP3_Click();
    void cmdTest_Click();
    // Shift+Ctrl+R: asks, then empties the cache of request messages. True when the key was taken.
    bool Form_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Form_Resize();

    ListPickerPanel* picker() const { return m_picker; }
    QLineEdit* txtPOP3(int i) const { return m_txtPOP3[size_t(i)]; }
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QCheckBox* chkSlower() const { return m_chkSlower; }
    QCheckBox* chkSaveMessages() const { return m_chkSaveMessages; }
    QCheckBox* chkKeepUnrecognized() const { return m_chkKeepUnrecognized; }
    QCheckBox* chkFullBody() const { return m_chkFullBody; }
    QPushButton* cmdPOP3() const { return m_cmdPOP3; }
    QPushButton* cmdTest() const { return m_cmdTest; }
    QPlainTextEdit* txtHTML() const { return m_txtHTML; }
    QLabel* lblConnecting() const { return m_lblConnecting; }
    vdb::Database* database() const { return m_db; }
    int currentListId() const { return m_listId; }

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);
    // The download window closed (the page has re-read its contact count).
    void downloadClosed();
    void testEnded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DataList_Reposition(int listID);
    void ensureRows();
    void loadRow();
    void DataToDb();
    void txtPOP3_Change(int index);
    void txtPOP3_LostFocus();
    void splitServer();
    void setInputsEnabled(bool on);
    void updateButtons();

    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    ListPickerPanel* m_picker = nullptr;
    QWidget* m_imgBack = nullptr;
    std::vector<QLineEdit*> m_txtPOP3;
    QSpinBox* m_upDown = nullptr;
    QCheckBox* m_chkSSL = nullptr;
    QCheckBox* m_chkSlower = nullptr;
    QCheckBox* m_chkSaveMessages = nullptr;
    QCheckBox* m_chkKeepUnrecognized = nullptr;
    QCheckBox* m_chkFullBody = nullptr;
    QPushButton* m_cmdTest = nullptr;
    QPushButton* m_cmdPOP3 = nullptr;
    QPushButton* m_cmdProfiles = nullptr;
    QPushButton* m_cmdTakeSnap = nullptr;
    QPushButton* m_cmdLoadSnap = nullptr;
    QLabel* m_lblConnecting = nullptr;
    QPlainTextEdit* m_txtHTML = nullptr;
    std::unique_ptr<Pop3Client> m_testMailer;
    int m_listId = 0;
    bool m_loading = false;
};
