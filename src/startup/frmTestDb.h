#pragma once

// The two platform checks of the start-up: the database engine's self-test and the browser
// check, and the window that tells the user the database engine is missing.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace Module1 {

// What the engine's self-test found.
struct EngineProbe
{
    bool missing = false;  // the engine cannot create, key and read back a database
    QString detail;  // why, for the log (never shown with a key in it)
};

// Creates a database in a private scratch folder below `workFolder` (the program's work folder
// when empty), keys it with a random key, writes and reads back a row, and checks that the file
// is really encrypted: a plain reading and a wrong key must both be refused. The scratch folder
// is removed again.
EngineProbe probeDatabaseEngine(const QString& workFolder = QString());

// True when the embedded browser starts; any failure counts as a browser that cannot be used.
bool IEOK();

}  // namespace Module1

namespace StartUp {
// How IEOK checks the browser (the program installs a check that starts the browser engine);
// without one, there is nothing to check and IEOK answers true.
void setBrowserCheck(std::function<bool()> check);
// How frmTestDb tests the database engine; without one, probeDatabaseEngine() in the work folder.
void setEngineProbe(std::function<Module1::EngineProbe()> probe);
}  // namespace StartUp

// The window shown when the database engine is missing; the start-up then ends. Loading it runs
// the self-test and sets DaoMissing (UseMsAccessConnect has no counterpart and stays false).
class frmTestDb : public QDialog
{
    Q_OBJECT
public:
    explicit frmTestDb(QWidget* parent = nullptr);
    void Form_Load();

    QLabel* Label1() const { return m_label1; }
    QLabel* lblSito() const { return m_lblSito; }
    QLabel* Label3() const { return m_label3; }
    QLabel* lblVista() const { return m_lblVista; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QString probeDetail() const { return m_detail; }
    // The pages the two links open; empty when the installation names no redirect service.
    QString siteAddress() const { return m_siteAddress; }
    QString vistaAddress() const { return m_vistaAddress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cmdOK_Click();
    void lblSito_Click();
    void lblVista_Click();
    void showAsLink(QLabel* label, const QString& address);
    QLabel* m_label1;
    QLabel* m_lblSito;
    QLabel* m_label3;
    QLabel* m_lblVista;
    QPushButton* m_cmdOK;
    QString m_detail;
    QString m_siteAddress;
    QString m_vistaAddress;
};
