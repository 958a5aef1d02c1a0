#pragma once

// The schedule dialog of the send page's "Send later": a title, a due date and time chosen in the
// date and time picker (or none: parked), and OK, which stores the scheduled mailing — the
// composed message, the send page's list and its settings as a snapshot — or, when any step
// fails, says why and stores nothing.
//
// Tag, read by the caller after the modal showing: "" when cancelled or closed, "nodate" when the
// mailing was stored parked, else the due date in the system's general date format. OK only
// hides the dialog so that Tag stays readable; the caller owns the dialog and releases it.

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class frmInvia_mdi;

// Where OK takes the mailing from.
struct ScheduleSendSources
{
    // Composes the current message and saves it; its file, "" when it could not.
    std::function<QString()> messagePath;
    // The composer's subject as typed (merge tags unresolved).
    std::function<QString()> subject;
    // The send page's snapshot text without the list, its password protected.
    std::function<QString()> snapshot;
    // The send page's current list.
    qint64 listID = 0;
    QString listcode;
    QString listname;
    // The data folder that receives the mailing; empty: ServerPath.
    QString dataFolder;
};

class frmScheduleSend : public QDialog
{
    Q_OBJECT

public:
    explicit frmScheduleSend(const ScheduleSendSources& sources, QWidget* parent = nullptr);

    // The composed message and subject; unset members fall back to the program's composer page.
    struct Composer
    {
        std::function<QString()> messagePath;
        std::function<QString()> subject;
    };
    static Composer& composer();

    // The sources of the program's send page and composer.
    static ScheduleSendSources fromSendPage(frmInvia_mdi* page);
    // The send page's snapshot as a scheduled mailing keeps it: its five hidden controls that the
    // run reads made visible for the time of the snapshot, the list left out, the password
    // protected.
    static QString sendPageSnapshot(QWidget* page);
    // A new dialog over `page`, shown modally; its Tag. The schedule page is refreshed afterwards,
    // whatever the user did.
    static QString scheduleFrom(frmInvia_mdi* page);

    QString Tag() const { return m_tag; }
    // The stored mailing's ID, 0 when none was stored.
    qint64 storedId() const { return m_storedId; }

    void cmdChooseDate_Click();
    void cmdOK_Click();
    void cmdAnnulla_Click();

    // The chosen due date (invalid while none is chosen) and the picker's text of it.
    QDateTime chosenDate() const { return m_chosenDate; }
    QString chosenDateText() const { return m_chosenDateText; }

    QLineEdit* txtTitle() const { return m_txtTitle; }
    QLineEdit* txtDate() const { return m_txtDate; }
    QLabel* picParking() const { return m_picParking; }
    QToolButton* cmdChooseDate() const { return m_cmdChooseDate; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }

    // The picker the date button opens: the preset in, the picker's Tag out. Default: a new
    // frmChooseDateTime each time.
    void setPicker(std::function<QString(QWidget* parent, const QString& preset)> picker)
    {
        m_picker = std::move(picker);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // Places the controls from the heights and widths their texts need once the texts are in.
    void fitToTexts();

    ScheduleSendSources m_sources;
    std::function<QString(QWidget*, const QString&)> m_picker;
    QString m_tag;
    qint64 m_storedId = 0;
    QDateTime m_chosenDate;
    QString m_chosenDateText;

    QLineEdit* m_txtTitle = nullptr;
    QLineEdit* m_txtDate = nullptr;
    QLabel* m_picParking = nullptr;
    QToolButton* m_cmdChooseDate = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
};
