#pragma once

// The export wizard: writes the contacts of one list to a contact CSV file in three steps — the
// file with its separator and header option, the fields, and the run with its progress. The
// export page makes one wizard per export, writes the filter code into txtModo and shows it
// modally; the wizard reads the list's contacts itself (ContactCsvExport) and closes when the user
// presses OK or Cancel. Cancel during the run stops the export between two rows and leaves the
// target file as it was.

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

#include "ContactCsvExport.h"  // also declares vdb::Database

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class frmEsporta : public QDialog
{
    Q_OBJECT
public:
    // The contacts of list `listID` are read through `db` (not owned; it must outlive the wizard).
    frmEsporta(vdb::Database* db, int listID, QWidget* parent = nullptr);
    ~frmEsporta() override;

    enum class Step { File = 0, Fields = 1, Running = 2, Done = 3 };
    Step step() const { return m_step; }

    // Sets the captions of the field boxes from the user's field names.
    void AggiornaNomiCampiExp();
    // Starts writing the list's contacts with the given columns (field names in file order joined
    // by ";") to FileName. -1 when the file cannot be created or the contacts cannot be read (the
    // user has been told); else 0 and the run goes on from the event loop until exportResult() is
    // known (step Done).
    int ExportCsv(const QString& FileName, char sSeparator, const QString& PatternRecordset, bool SaltaPrima);
    // -1 when the export failed; else the contacts read. Known in step Done.
    qint64 exportResult() const { return m_result; }
    ContactCsvExport* job() const { return m_job.get(); }

    // The header captions of the columns, in the order given.
    static QStringList headerCaptions(const std::vector<int>& columns);
    // The box of a column (file order), and the column of a box.
    static int boxOfColumn(int column);
    static int columnOfBox(int box);

    // Event handlers.
    void cmdPathOrigine_Click();
    void cmdAvanti_Click();
    void cmdIndietro_Click();
    void cmdOK_Click();
    void cmdAnnulla_Click();
    void chkCampo_Click();
    void txtPathOrigine_Change();

    // Controls, by their names.
    QLineEdit* txtModo() const { return m_txtModo; }
    QLineEdit* txtPathOrigine() const { return m_txtPathOrigine; }
    QPushButton* cmdPathOrigine() const { return m_cmdPathOrigine; }
    QComboBox* cboSeparatore() const { return m_cboSeparatore; }
    QCheckBox* chkIntestazioni() const { return m_chkIntestazioni; }
    QCheckBox* chkCampo(int i) const { return m_chkCampo[size_t(i)]; }
    QWidget* picStep(int i) const { return m_picStep[size_t(i)]; }
    QLabel* lblDescrizione(int i) const { return m_lblDescrizione[size_t(i)]; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* lblProgress() const { return m_lblProgress; }
    QLabel* lblImported() const { return m_lblImported; }
    QLabel* lblError() const { return m_lblError; }
    QPushButton* cmdIndietro() const { return m_cmdIndietro; }
    QPushButton* cmdAvanti() const { return m_cmdAvanti; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdOK() const { return m_cmdOK; }

Q_SIGNALS:
    // The run step has reached its end (done, failed or cancelled).
    void exportEnded(qint64 result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildControls();
    void showStep(Step step);
    void updateNext();
    void showProgress(qint64 read, qint64 total, qint64 written);
    void jobEnded();
    void reportFileError(const QString& error);
    void stopJob();

    vdb::Database* m_db;
    int m_listID;
    Step m_step = Step::File;
    std::unique_ptr<ContactCsvExport> m_job;
    qint64 m_result = 0;
    QString m_path;

    QLineEdit* m_txtModo = nullptr;
    QLabel* m_heading = nullptr;
    std::vector<QLabel*> m_lblDescrizione;
    std::vector<QWidget*> m_picStep;
    QLineEdit* m_txtPathOrigine = nullptr;
    QPushButton* m_cmdPathOrigine = nullptr;
    QComboBox* m_cboSeparatore = nullptr;
    QCheckBox* m_chkIntestazioni = nullptr;
    std::vector<QCheckBox*> m_chkCampo;
    QProgressBar* m_progress = nullptr;
    QLabel* m_lblProgress = nullptr;
    QLabel* m_lblImported = nullptr;
    QLabel* m_lblError = nullptr;
    QPushButton* m_cmdIndietro = nullptr;
    QPushButton* m_cmdAvanti = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QString m_errorCaption;
};
