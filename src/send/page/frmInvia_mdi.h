#pragma once

// The send page: the editor of the sending settings and the place where a mailing to the chosen
// list is started now or scheduled for later.
//
// Its setting controls are an interface of their own: the run windows, snapshots and the
// scheduler read and write them by objectName and, inside a control array, by the dynamic
// property "index" (txtSMTP by SmtpBox, optRelay by RouteButton, txtHeaderName and txtHeaderValue
// 0 to 9, UpDown by PaceArrows, cmdTab and picTab by SendTab). A value written into a control from
// outside runs the same change handling as the user's typing. The set-up windows (the SMTP
// profiles, the port wizards) hand back what they chose, which the page applies the same way.
//
// Most controls are bound to the one row of table smtp of list.db. Loading the row writes
// nothing; a change is stored shortly after it (a short debounce), and only the fields whose
// value differs from what the page last read or stored are written, so users sharing a data
// folder do not overwrite one another's other fields. A store that fails is reported once and
// retried.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

#include "ConnectionTest.h"
#include "ListDataSource.h"
#include "ListPicker.h"
#include "PageConnection.h"
#include "PageProtocol.h"
#include "SendPageRules.h"
#include "SendSettings.h"
#include "SmtpSettingsRow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class SendControls;
struct ServerChoice;
class UpDown;

namespace vdb {
class Database;
}

// The send page's other control arrays by index (the setting boxes and the route buttons are
// SmtpBox and RouteButton of SendSettings.h).

// The arrows beside the pacing boxes (UpDown).
namespace PaceArrows {
enum Index : int {
    MessagePause = 0,
    BlockPause = 1,
    Timeout = 2,
    BlockSize = 3,
    Connections = 4,
    Retries = 5,
    RetryPause = 6,
    Count = 7
};
}

// The tab buttons and their panels (cmdTab, picTab).
namespace SendTab {
enum Index : int { Pace = 0, Options = 1, Headers = 2, Count = 3 };
}

// The captions (lblEtichetta) of the boxes and combos.
namespace SendCaption {
enum Index : int {
    Sender = 0,
    Server = 1,
    UserName = 2,
    Password = 3,
    Route = 7,
    SenderName = 14,
    ReplyTo = 16,
    Port = 17,
    Encoding = 20,  // then the X-Mailer's and the HELO name's
    XMailer = 21,
    HeloType = 22
};
}

class frmInvia_mdi : public QWidget, public IListPage, public ISendPageMessage
{
    Q_OBJECT

public:
    // Windows of other parts of the program that the page opens; an empty hook says that the
    // function is not available yet. Send now opens the run window itself (frmInviaSMTP::run)
    // with the message the composer page writes (its invokable MessagePath()).
    struct Windows
    {
        // frmScheduleSend: the dialog's Tag (empty when cancelled, "nodate", or the due date).
        std::function<QString(frmInvia_mdi* page)> scheduleSend;
        // Runs once the schedule dialog has closed, whatever its answer (the scheduler alert).
        std::function<void(frmInvia_mdi* page)> afterScheduleSend;
    };
    static Windows& windows();

    static void registerPage();

    // Form_Load. Reads list.db through `db` when given (not owned), else through a connection of
    // its own on <ServerPath>/data/list.db.
    explicit frmInvia_mdi(QWidget* parent = nullptr, vdb::Database* db = nullptr);
    // Form_Unload: a pending store is written, the chosen list remembered.
    ~frmInvia_mdi() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override { return m_cboList; }
    ListDataSource* DataList() override { return &m_data; }
    void Popola_cboList() override;
    void cboList_Click() override;

    // The settings as the page shows them, for a run (the page's own options included; the
    // interactive reading: the route from chkUseRelay, the X-Mailer from txtXmailer).
    SendSettings sendSettings() const;

    // ---- what the composer takes for its message
    QString senderAddress() const override;
    QString senderName() const override;
    bool base64Encoding() const override;

    // ---- members other windows call
    Q_INVOKABLE void AggiornaDettaglioLista();
    Q_INVOKABLE void AggiornaListaMittenti();
    bool CanSend() const;
    static QString CorrectDomain(const QString& DomainName);
    QString GetLocalDomain() const { return m_localDomain; }
    QString GetDomain() const;
    void SynchroList();
    static QString GetSuggested(int n);
    void SetSuggested(int n);
    QString GetActual() const;
    void CompareActualAndSuggested();

    // ---- commands
    void cmdInvia_Click();
    Q_INVOKABLE void cmdSendLater_Click();
    void cmdTest_Click();
    void cmdClear_Click();
    void cmdTakeSnap_Click();
    void cmdLoadSnap_Click();
    void cmdProfiles_Click();
    void cmdKestrixSmtpWizard_Click();
    void cmdSmtpWizard_Click();
    void imgHelpSettings_Click();
    void imgHelpKestrixSMTPWizard_Click();
    void cmdTab_Click(int Index);
    void cmdSetSuggested_Click();
    void Form_Resize();
    // Makes the captions and combo items that the language makes longer than the design's show
    // whole, without moving what the layout places.
    void fitCaptions();

    // Writes the fields changed since the last read or store now (the debounce does it by itself).
    // False when the store failed (it is retried).
    bool flushStore();
    bool storePending() const;

    // ---- controls, by the names of the field map
    QLineEdit* txtSMTP(int index) const { return m_txtSMTP.value(index); }
    QLineEdit* txtHeaderName(int index) const { return m_txtHeaderName.value(index); }
    QLineEdit* txtHeaderValue(int index) const { return m_txtHeaderValue.value(index); }
    QLineEdit* txtEncoding() const { return m_txtEncoding; }
    QLineEdit* txtXmailer() const { return m_txtXmailer; }
    QLineEdit* txtDomainType() const { return m_txtDomainType; }
    QLineEdit* txtDomainText() const { return m_txtDomainText; }
    QRadioButton* optRelay(int index) const
    {
        return index >= 0 && index < RouteButton::Count ? m_optRelay[index] : nullptr;
    }
    UpDown* upDown(int index) const { return m_upDown.value(index); }
    QCheckBox* chkSSL() const { return m_chkSSL; }
    QCheckBox* chkAuth() const { return m_chkAuth; }
    QCheckBox* chkUseRelay() const { return m_chkUseRelay; }
    QCheckBox* chkRetryDirect() const { return m_chkRetryDirect; }
    QCheckBox* chkRetrySmtp() const { return m_chkRetrySmtp; }
    QCheckBox* chkDNS() const { return m_chkDNS; }
    QCheckBox* chkDelivery() const { return m_chkDelivery; }
    QCheckBox* chkPriority() const { return m_chkPriority; }
    QCheckBox* chkListUnsubscribe() const { return m_chkListUnsubscribe; }
    QCheckBox* chkIgnoreSocket() const { return m_chkIgnoreSocket; }
    QCheckBox* chkShowErrors() const { return m_chkShowErrors; }
    QCheckBox* chkWriteDebugLog() const { return m_chkWriteDebugLog; }
    QCheckBox* chkUseCache() const { return m_chkUseCache; }
    QCheckBox* chkCompatible() const { return m_chkCompatible; }
    QComboBox* cboMittente() const { return m_cboMittente; }
    QComboBox* cboNomeMittente() const { return m_cboNomeMittente; }
    QComboBox* cboReplyTo() const { return m_cboReplyTo; }
    QComboBox* cboEncoding() const { return m_cboEncoding; }
    QComboBox* cboXMailer() const { return m_cboXMailer; }
    QComboBox* cboDomainType() const { return m_cboDomainType; }
    QComboBox* cboSuggested() const { return m_cboSuggested; }
    QPushButton* cmdInvia() const { return m_cmdInvia; }
    QPushButton* cmdSendLater() const { return m_cmdSendLater; }
    QPushButton* cmdTest() const { return m_cmdTest; }
    QToolButton* cmdClear() const { return m_cmdClear; }
    QToolButton* cmdTab(int index) const { return m_cmdTab.value(index); }
    QWidget* picTab(int index) const { return m_picTab.value(index); }
    QWidget* picDebug() const { return m_picDebug; }
    QLabel* lblConnecting() const { return m_lblConnecting; }
    ListPicker& picker() { return m_picker; }
    bool pageActivatedOnce() const { return m_pageActivated; }
    // The server box is filled and, with a login, the user name and the password too: it enables
    // the connection test and feeds CanSend.
    bool ServerSettingsComplete() const { return m_serverSettingsComplete; }
    // The connection test's failure in a warning box: the server's reply, or the text of the
    // failure (`reportText` its number, 0 for the server's own text); nothing when `report` is empty.
    void DisplayError(const QString& report, int reportText);
    // Ends the connection test under way at once; nothing is shown.
    void cancelTest();
    // The connection test in progress (nullptr when none).
    ConnectionTest* connectionTest() const { return m_test; }

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);
    void stored();
    void connectionTestFinished(bool passed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Binding
    {
        QString column;
        SmtpSettingsRow::Kind kind;
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };

    // One control of the settings' table: a snapshot's name and index.
    struct FieldControl
    {
        QString name;
        int index;
        QWidget* widget;
    };

    void buildControls();
    void buildBindings();
    QWidget* fieldControl(const char* name, int index) const;
    // The table's controls and holders, in a snapshot's value form.
    SendControls controlValues() const;
    void wireHandlers();
    void loadRow(bool storeFirst = true);
    SmtpSettingsRow::Values currentValues() const;
    void DataToDb();
    void reportStoreFailure(const QString& why);
    // What the send and test buttons depend on, as the page shows it.
    SendPageRules::ButtonInputs buttonInputs() const;
    void updateButtons();
    template <class Window> void openSetUp(Window& window);
    // What a set-up window handed back, as the user's typing.
    void applyServer(const ServerChoice& choice);
    void txtSMTP_Change(int Index);
    void txtSMTP_LostFocus(int Index);
    void serverLeft();
    void optRelay_Click(int Index);
    void chkAuth_Click();
    void chkDNS_Click();
    void chkUseRelay_Click();
    void cboEncoding_Click();
    void cboXMailer_Click();
    void cboXMailer_Change();
    void cboDomainType_Click();
    void comboToBox(QComboBox* combo, int boxIndex);
    void DataList_Reposition();
    void cboSuggested_Click();
    void storeOption(QCheckBox* box, const QString& section, const QString& key);
    bool isFront() const;
    bool altBodyEmpty() const;
    void recordRecent();
    void toggleDebug();
    void setTabPicture(QToolButton* tab, const QString& picture);
    void raiseTestError();

    PageConnection m_connection;
    vdb::Database* m_db = nullptr;
    ListDataSource m_data;
    QComboBox* m_cboList = nullptr;
    ListPicker m_picker;
    std::vector<FieldControl> m_fieldControls;
    std::vector<Binding> m_bindings;
    SmtpSettingsRow::Values m_baseline;
    bool m_rowRead = false;

    QVector<QLineEdit*> m_txtSMTP;
    QVector<QLineEdit*> m_txtHeaderName;
    QVector<QLineEdit*> m_txtHeaderValue;
    QLineEdit* m_txtEncoding = nullptr;
    QLineEdit* m_txtXmailer = nullptr;
    QLineEdit* m_txtDomainType = nullptr;
    QLineEdit* m_txtDomainText = nullptr;
    QRadioButton* m_optRelay[RouteButton::Count] = {nullptr, nullptr};
    QVector<UpDown*> m_upDown;
    QList<QLabel*> m_lblPacing;  // the pacing captions, in order
    QWidget* m_picSuggested = nullptr;  // the suggested settings' panel beside them
    QCheckBox* m_chkSSL = nullptr;
    QCheckBox* m_chkAuth = nullptr;
    QCheckBox* m_chkUseRelay = nullptr;
    QCheckBox* m_chkRetryDirect = nullptr;
    QCheckBox* m_chkRetrySmtp = nullptr;
    QCheckBox* m_chkDNS = nullptr;
    QCheckBox* m_chkDelivery = nullptr;
    QCheckBox* m_chkPriority = nullptr;
    QCheckBox* m_chkListUnsubscribe = nullptr;
    QCheckBox* m_chkIgnoreSocket = nullptr;
    QCheckBox* m_chkShowErrors = nullptr;
    QCheckBox* m_chkWriteDebugLog = nullptr;
    QCheckBox* m_chkUseCache = nullptr;
    QCheckBox* m_chkCompatible = nullptr;
    QComboBox* m_cboMittente = nullptr;
    QComboBox* m_cboNomeMittente = nullptr;
    QComboBox* m_cboReplyTo = nullptr;
    QComboBox* m_cboEncoding = nullptr;
    QComboBox* m_cboXMailer = nullptr;
    QComboBox* m_cboDomainType = nullptr;
    QComboBox* m_cboSuggested = nullptr;
    QPushButton* m_cmdInvia = nullptr;
    QPushButton* m_cmdSendLater = nullptr;
    QPushButton* m_cmdTest = nullptr;
    QPushButton* m_cmdTakeSnap = nullptr;
    QPushButton* m_cmdLoadSnap = nullptr;
    QPushButton* m_cmdSetSuggested = nullptr;
    QToolButton* m_cmdClear = nullptr;
    QToolButton* m_cmdProfiles = nullptr;
    QToolButton* m_cmdKestrixSMTPWizard = nullptr;
    QToolButton* m_cmdSmtpWizard = nullptr;
    QToolButton* m_imgHelpSettings = nullptr;
    QToolButton* m_imgHelpKestrixSMTPWizard = nullptr;
    QVector<QToolButton*> m_cmdTab;
    QVector<QWidget*> m_picTab;
    QWidget* m_picDebug = nullptr;
    QWidget* m_imgBack = nullptr;
    QLabel* m_lblConnecting = nullptr;
    QLabel* m_lblAdvanced = nullptr;
    QLabel* m_lblSmtpTextLength = nullptr;
    QHash<int, QLabel*> m_lblEtichetta;
    QTimer* m_storeTimer = nullptr;
    QTimer* m_retryTimer = nullptr;
    QPointer<ConnectionTest> m_test;

    QString m_localDomain;
    QString m_testCaption;
    bool m_pageActivated = false;
    bool m_serverSettingsComplete = false;
    bool m_copyingToCombo = false;
    bool m_comparingSuggested = false;
    bool m_filling = false;
    bool m_storeFailureShown = false;
};
