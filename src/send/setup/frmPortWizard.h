#pragma once

// The port wizard of a partner relay service: it tries the partner's fixed list of outgoing
// ports with the partner's test relay account (a login, then one test message) and, once a port
// passed and the user goes on, stores that port and closes with the relay as its choice
// (chosen()), which the send page applies: route through the server, the relay's public name,
// the port, authentication with placeholder credentials (the real account replaces them only on
// the connection), no direct retry.
//
// frmPortWizard is the Corvane relay's wizard, frmKestrixPortWizard the Kestrix relay's; the two
// differ only in the values of their Partner. Step pages are local HTML files shown without
// scripts or navigation.

#include <QDialog>
#include <QString>
#include <QVector>

#include <optional>

#include "ServerChoice.h"

class PartnerRelayAccount;
class PortWizardScan;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QToolButton;

class frmPortWizard : public QDialog
{
    Q_OBJECT

public:
    struct Partner
    {
        QString objectName;
        QString caption;
        QString pagePrefix;  // "smtp_wizard" -> smtp_wizard.htm, smtp_wizard_scanning.htm, ...
        QVector<int> ports;
        bool kestrix = false;  // which account; TLS from the first byte and the SSL box at the save
        QString subject;
        QString portSection;  // <section>\PortNumber
        QString redirectKey;
    };
    static Partner corvane();
    static Partner kestrix();

    // Opens over `parent`'s window.
    explicit frmPortWizard(QWidget* parent, const Partner& partner = corvane());
    ~frmPortWizard() override;

    void cmdAvanti_Click();
    void cmdAnnulla_Click();
    void cmdOK_Click();
    void imgCorvane_Click();
    void PerformPortChecks();
    void WizardKO();
    void SaveTestSettings();

    int WizardStep() const { return m_step; }
    int FoundPort() const { return m_found; }
    // The page file shown now (its name without folder).
    QString shownPage() const { return m_page; }
    QPushButton* cmdAvanti() const { return m_cmdAvanti; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    PortWizardScan* scan() const { return m_scan; }
    // The relay once its settings were saved, whichever way the window then closed; nothing before.
    const std::optional<ServerChoice>& chosen() const { return m_chosen; }

    void reject() override;

Q_SIGNALS:
    void scanFinished(int port);

private:
    PartnerRelayAccount& account() const;
    void showPage(const QString& suffix);
    void scanDone(int port);

    Partner m_partner;
    std::optional<ServerChoice> m_chosen;
    QTextBrowser* m_browser = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cmdAvanti = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QToolButton* m_logo = nullptr;
    PortWizardScan* m_scan = nullptr;
    int m_step = 0;
    int m_found = 0;
    QString m_page;
};

class frmKestrixPortWizard : public frmPortWizard
{
    Q_OBJECT

public:
    explicit frmKestrixPortWizard(QWidget* parent)
        : frmPortWizard(parent, kestrix())
    {
    }
};
