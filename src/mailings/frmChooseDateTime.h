#pragma once

// The date and time picker: a month calendar of 37 day cells, hour and minute arrows that wrap,
// and the buttons OK, Cancel, Now and Park. The result is the window's Tag, read by the caller
// after the modal showing:
//   OK      the selected date and time as "yyyy/MM/dd HH:mm" (ScheduleDates::resultText), the
//           same text in every locale;
//   Park    "1900/01/01 00:00", the parked date, whatever is selected;
//   Cancel  and the close box: "".
// OK and Park only hide the window, so Tag stays readable; the caller owns the window and
// releases it, and every use starts from a new one. The shown month and the selection are
// independent: paging changes only the shown month, a click on a day selects it in that month.
// Names of months and weekdays and the time shown follow the locale given (the system's).

#include <QDialog>
#include <QLocale>
#include <QString>
#include <QVector>

class QLabel;
class QPushButton;
class QToolButton;
class TimeUpDown;

class frmChooseDateTime : public QDialog
{
    Q_OBJECT

public:
    explicit frmChooseDateTime(QWidget* parent = nullptr, const QLocale& locale = QLocale::system());

    // A new picker preset from `preset` (see SetDate), shown modally; its Tag.
    static QString choose(QWidget* parent, const QString& preset);

    // Presets from "year/month/day[ hour:minute]"; a date part that names no real day presets the
    // clock (SetNow); a missing or unreadable time gives 00:00.
    void SetDate(const QString& sDate);
    void SetNow();
    QString Tag() const { return m_tag; }

    static bool IsDateOK(const QString& text);
    // The time of lblHour: 24-hour "9:05" or 12-hour "9:05AM", after the locale's time format.
    QString FormatTime() const;
    static QString FormatTime(int hour, int minute, const QLocale& locale);

    void RefreshCalendar();
    void cmdDay_Click(int Index);
    void cmdDay_MouseEnter(int Index);
    void cmdDay_MouseExit(int Index);
    void cmdMoveMonth_Click(int Index);
    void udTime_Change(int Index);
    void cmdOK_Click();
    void cmdPark_Click();
    void cmdNow_Click();
    void cmdAnnulla_Click();

    // State and controls, for the callers' tests.
    int CurYear() const { return m_curYear; }
    int CurMonth() const { return m_curMonth; }
    int SelYear() const { return m_selYear; }
    int SelMonth() const { return m_selMonth; }
    int SelDay() const { return m_selDay; }
    int SelHour() const { return m_selHour; }
    int SelMinute() const { return m_selMinute; }
    QPushButton* cmdDay(int index) const { return m_cmdDay.value(index); }
    QToolButton* cmdMoveMonth(int index) const { return m_cmdMoveMonth.value(index); }
    TimeUpDown* udTime(int index) const { return m_udTime.value(index); }
    QLabel* lblMonth() const { return m_lblMonth; }
    QLabel* lblHour() const { return m_lblHour; }
    QLabel* lblSelectedDate() const { return m_lblSelectedDate; }
    QLabel* lblDay(int index) const { return m_lblDay.value(index); }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdAnnulla() const { return m_cmdAnnulla; }
    QPushButton* cmdNow() const { return m_cmdNow; }
    QToolButton* cmdPark() const { return m_cmdPark; }
    // The look of one day cell, as it is drawn: "white", "hover" or "selected".
    QString cellLook(int index) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void applyPreset();
    void showSelectedDate();
    void setCellLook(int index, const QString& look);

    QLocale m_locale;
    QString m_tag;
    int m_curYear = 2000;
    int m_curMonth = 1;
    int m_selYear = 2000;
    int m_selMonth = 1;
    int m_selDay = 1;
    int m_selHour = 0;
    int m_selMinute = 0;

    QLabel* m_lblSelectedDate = nullptr;
    QLabel* m_lblMonth = nullptr;
    QLabel* m_lblHour = nullptr;
    QVector<QLabel*> m_lblDay;
    QVector<QPushButton*> m_cmdDay;
    QVector<QToolButton*> m_cmdMoveMonth;
    QVector<TimeUpDown*> m_udTime;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdAnnulla = nullptr;
    QPushButton* m_cmdNow = nullptr;
    QToolButton* m_cmdPark = nullptr;
};
