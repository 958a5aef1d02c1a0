#pragma once

// What the two mailbox pages share (the subscription request page and the bounce page): the list
// picker, one mailbox row per list in the page's table (made for every list the picker reaches),
// the six boxes (0 address, 1 server, 2 user name, 3 password, 4 time-out, 5 port) with the TLS,
// keep-processed and keep-unrecognised boxes and the page's own option boxes, all written into
// the chosen list's row at every change (the password only in its protected form), the host:port
// rule of the server box, the login test, the download command's checks, the snapshots and, on
// Shift+Ctrl+R, the question before the page empties its cache of messages already handled.
//
// A subclass builds its own widgets in its constructor, binds its option boxes (addOption) and
// ends the constructor with finishLoad().

#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "MailboxDownload.h"
#include "PageProtocol.h"
#include "PickerListPage.h"

class ListPickerPanel;
class Pop3Client;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class DelayedStore;

namespace vdb {
class Database;
}

class MailboxPage : public QWidget, public PickerListPage
{
    Q_OBJECT
public:
    // Where the shared widgets stand, in twips (left, top, width, height), and the page's names.
    struct Design
    {
        const char* key;  // the page's name
        QString title;  // the title's text reference
        QString tag;  // minimum height in twips
        QString lastListSetting;  // below Main
        QString heading;  // the mailbox block's heading
        const char* table;  // the mailbox table
        QString snapshotTable;
        QString snapshotExclusion;
        QString keepUnrecognizedCaption;
        int pickerTop;
        int headingTop;
        QRect profiles;
        QRect boxes[6];
        QRect upDown;
        int upDownMin, upDownMax;
        QRect ssl, test, connecting, save, keepUnrecognized, download;
        QPoint reset;
        int writeDelayMs;  // 0: every change is written at once
        bool timeoutAsTyped;  // the time-out column keeps the text, else its leading number
    };

    ~MailboxPage() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;

    // ---- the page's commands
    void cmdPOP3_Click();
    void cmdTest_Click();
    // Ends the login test under way at once; nothing is shown.
    void endTest();
    // Shift+Ctrl+R: asks, then empties the page's cache. True when the key was taken.
    bool Form_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Form_Resize();
    // Writes a change still waiting for its moment now.
    void flushChanges();

    ListPickerPanel* picker() const { return m_picker; }
    QLineEdit* txtPOP3(int i) const { return m_txtPOP3[size_t(i)]; }
    QSpinBox* upDown() const { return m_upDown; }
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QCheckBox* chkSaveMessages() const { return m_chkSaveMessages; }
    QCheckBox* chkKeepUnrecognized() const { return m_chkKeepUnrecognized; }
    QPushButton* cmdPOP3() const { return m_cmdPOP3; }
    QPushButton* cmdTest() const { return m_cmdTest; }
    QPushButton* cmdProfiles() const { return m_cmdProfiles; }
    QLabel* lblConnecting() const { return m_lblConnecting; }
    vdb::Database* database() const { return m_db; }
    int currentListId() const { return m_listId; }
    // The login settings as the boxes stand (a "host:port" in the server box wins over the port box).
    MailboxDownload::Settings loginSettings() const;

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);
    // The download window closed (the page has re-read its contact count).
    void downloadClosed();
    void testEnded(bool ok);

protected:
    MailboxPage(const Design& design, QWidget* parent, vdb::Database* db);
    // The last step of the subclass's constructor: texts, label sizes, the empty state.
    void finishLoad();
    // A Boolean column of the page's table shown by `box` (written when the box is clicked).
    void addOption(const char* column, QCheckBox* box);
    QCheckBox* addCheck(const char* name, const QString& caption, const QRect& twips);

    // The download window for these settings, shown modally; the page re-reads its count afterwards.
    virtual void runDownload(vdb::Database& db, const MailboxDownload::Settings& settings) = 0;
    // After the user confirmed Shift+Ctrl+R.
    virtual void resetCache(vdb::Database& db) = 0;
    virtual QString resetQuestion() const = 0;
    // The chosen list's row was shown / one of the six boxes changed / the page was laid out.
    virtual void listShown() { }
    virtual void boxChanged(int) { }
    virtual void layoutPage() { }
    // The page's own widgets that follow whether a list is chosen.
    std::vector<QWidget*> m_listInputs;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // helper.db for the profiles (nullptr: the shared helper connection).
    vdb::Database* m_helperDb = nullptr;
    QWidget* m_imgBack = nullptr;
    QPushButton* m_cmdTakeSnap = nullptr;
    QPushButton* m_cmdLoadSnap = nullptr;

private:
    struct Option
    {
        QString column;
        QCheckBox* box;
    };

    // The value the time-out column keeps for what the box holds.
    QVariant storedTimeout(const QString& typed) const;
    void DataList_Reposition(int listID);
    void ensureRows();
    void loadRow();
    void DataToDb();
    void writeSoon();
    void txtPOP3_Change(int index);
    void txtPOP3_LostFocus();
    void splitServer();
    // The server box left: a host and port that typing did not split are split now.
    void serverLeft();
    void setInputsEnabled(bool on);
    void updateButtons();

    const char* m_object;
    QString m_table;
    bool m_timeoutAsTyped;
    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    ListPickerPanel* m_picker = nullptr;
    std::vector<QLineEdit*> m_txtPOP3;
    std::vector<Option> m_options;
    QSpinBox* m_upDown = nullptr;
    QCheckBox* m_chkSSL = nullptr;
    QCheckBox* m_chkSaveMessages = nullptr;
    QCheckBox* m_chkKeepUnrecognized = nullptr;
    QPushButton* m_cmdTest = nullptr;
    QPushButton* m_cmdPOP3 = nullptr;
    QPushButton* m_cmdProfiles = nullptr;
    QLabel* m_lblConnecting = nullptr;
    DelayedStore* m_delayedWrite = nullptr;
    std::unique_ptr<Pop3Client> m_testMailer;
    quint64 m_testRun = 0;  // the test whose answer is awaited; a test ended early answers nothing
    QLineEdit* m_keepCaret = nullptr;  // the box given focus by the host:port split
    int m_listId = 0;
    bool m_loading = false;
};
