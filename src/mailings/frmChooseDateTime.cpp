/*
 * Lets the user pick a date and time from a month grid and two arrows, and returns the choice as
 * text. Two states are kept apart: the selection (year, month, day, hour, minute) and the month on
 * show, which can be paged without touching the selection. choose() builds the window, presets it
 * with SetDate, runs it modally and returns the tag: the chosen date, the parked text, or nothing
 * after a cancel. A preset goes through applyPreset, which sets the arrows and redraws; later
 * clicks change the state and then redraw what depends on it.
 */
#include "frmChooseDateTime.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

#include "CalendarCells.h"
#include "DialogHead.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "ScheduleTexts.h"
#include "ScheduleTick.h"
#include "LoadIDE.h"
#include "Messages.h"
#include "ScheduleDates.h"
#include "TimeUpDown.h"

namespace {

// Twips to pixels at 96 dpi, 15 twips to the pixel, rounded toward zero: the window's width of
// 6165 becomes 411.
constexpr int px(int twips)
{
    return twips / 15;
}
constexpr const char* kObject = "frmChooseDateTime";

// The hour and minute arrows start this far above the low end of their range.
constexpr int kHourBase = 240;
// Both bases are whole multiples of their modulus (10 x 24 and 10 x 60), so adding them does not
// change the time that is read back. They leave room for going down: from midnight the hour arrow
// can be pressed 240 times before it stops at 0.
constexpr int kMinuteBase = 600;

// Filled with background, text colour and weight, in this order. The caption of a disabled cell is
// drawn transparent, so such a cell looks blank.
const char* const kCellStyle =
    "QPushButton { border: none; background: %1; color: %2; font-size: 12pt; font-weight: %3; }"
    "QPushButton:disabled { color: transparent; }";
// The only placeholder is the text colour, so a selected Sunday stays red.
const char* const kSelectedStyle =
    "QPushButton { border: 1px solid rgb(178, 198, 228); color: %1; font-size: 12pt; font-weight: bold;"
    " background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.7, fx: 0.5, fy: 0.5,"
    " stop: 0 rgb(178, 198, 228), stop: 1 white); }";
const char* const kSundayColour = "rgb(192, 0, 0)";
const char* const kDayColour = "black";

// The number at the start of a text; 0 when it starts with none.
int leadingInt(const QString& text)
{
    // "07x" gives 7. The loop stops once the number passes 100000, so a long run of digits cannot
    // overflow: "123456789" ends as 123456.
    int n = 0;
    for (QChar c : text.trimmed()) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            break;
        }
        n = n * 10 + (c.unicode() - '0');
        if (n > 100000) {
            break;
        }
    }
    return n;
}

QPushButton* dialogButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

frmChooseDateTime::frmChooseDateTime(QWidget* parent, const QLocale& locale)
    : QDialog(parent,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_locale(locale)
{
    setObjectName(QLatin1String(kObject));
    setModal(true);
    setFixedSize(px(6165), px(5025));
    DialogHead::paintWhite(this);
    // The controls must exist before Form_Load, which writes texts and the present time into them.
    buildControls();
    Form_Load();
}

void frmChooseDateTime::buildControls()
{
    DialogHead::addHeading(this, QStringLiteral("#438"), px(5940));

    m_lblSelectedDate = new QLabel(this);
    m_lblSelectedDate->setObjectName(QStringLiteral("lblSelectedDate"));
    m_lblSelectedDate->setAlignment(Qt::AlignCenter);
    m_lblSelectedDate->setGeometry(px(240), px(600), px(4215), px(255));

    m_cmdOK = dialogButton(QStringLiteral("#2"), "cmdOK", this);
    m_cmdOK->setGeometry(px(4680), px(540), px(1275), px(435));
    m_cmdOK->setDefault(true);
    m_cmdAnnulla = dialogButton(QStringLiteral("#59"), "cmdAnnulla", this);
    m_cmdAnnulla->setGeometry(px(4680), px(1080), px(1275), px(435));

    m_lblMonth = new QLabel(this);
    m_lblMonth->setObjectName(QStringLiteral("lblMonth"));
    m_lblMonth->setAlignment(Qt::AlignCenter);
    QFont monthFont = m_lblMonth->font();
    monthFont.setBold(true);
    monthFont.setPointSize(12);
    m_lblMonth->setFont(monthFont);
    m_lblMonth->setStyleSheet(QStringLiteral("color: rgb(64, 64, 64);"));
    // Between the two arrows, which stand at its ends.
    m_lblMonth->setGeometry(px(615), px(1080), px(4080) - px(615), px(375));

    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("cmdMoveMonth"));
        b->setProperty("index", i);
        b->setArrowType(i == 0 ? Qt::LeftArrow : Qt::RightArrow);
        b->setAutoRaise(true);
        b->setStyleSheet(QStringLiteral("QToolButton { background: rgb(165, 198, 231); border: none; }"
                                        "QToolButton:hover { background: rgb(120, 160, 210); }"));
        b->setGeometry(px(i == 0 ? 240 : 4080), px(1080), px(375), px(375));
        connect(b, &QToolButton::clicked, this, [this, i] { cmdMoveMonth_Click(i); });
        m_cmdMoveMonth.append(b);
    }

    for (int i = 0; i < 7; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("lblDay"));
        l->setProperty("index", i);
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(
            i == 0 ? QStringLiteral("color: rgb(192, 0, 0);") : QStringLiteral("color: rgb(64, 64, 64);"));
        l->setGeometry(px(240 + 600 * i), px(1560), px(615), px(255));
        m_lblDay.append(l);
    }

    // The grid has seven columns, Sunday first. Cell 8 is column 1 of row 1, at x = (240 + 600) /
    // 15 = 56 and y = (1920 + 480) / 15 = 160. Each cell is 15 twips larger than the step, so
    // neighbours overlap by one pixel.
    for (int k = 0; k < CalendarCellCount; ++k) {
        auto* c = new QPushButton(this);
        c->setObjectName(QStringLiteral("cmdDay"));
        c->setProperty("index", k);
        c->setProperty("Tag", QString());
        c->setFlat(true);
        // A click on a day leaves the keyboard focus where it was.
        c->setFocusPolicy(Qt::NoFocus);
        c->setGeometry(px(240 + 600 * (k % 7)), px(1920 + 480 * (k / 7)), px(615), px(495));
        // QPushButton has no signal for the mouse entering or leaving, so eventFilter below
        // watches the cells for the hover look.
        c->installEventFilter(this);
        connect(c, &QPushButton::clicked, this, [this, k] { cmdDay_Click(k); });
        m_cmdDay.append(c);
    }

    m_cmdPark = new QToolButton(this);
    m_cmdPark->setObjectName(QStringLiteral("cmdPark"));
    m_cmdPark->setText(QStringLiteral("P"));
    m_cmdPark->setStyleSheet(
        QStringLiteral("QToolButton { background: rgb(31, 58, 110); color: white; border-radius: 6px;"
                       " font-size: 20pt; font-weight: bold; }"
                       "QToolButton:hover { background: rgb(52, 88, 150); }"));
    m_cmdPark->setGeometry(px(4920), px(2400), px(795), px(795));
    m_cmdPark->setCursor(Qt::PointingHandCursor);

    for (int i = 0; i < 2; ++i) {
        auto* u = new TimeUpDown(this);
        u->setObjectName(QStringLiteral("udTime"));
        u->setProperty("index", i);
        u->setGeometry(px(i == 0 ? 2640 : 4200), px(4440), px(255), px(285));
        connect(u, &TimeUpDown::Change, this, [this, i] { udTime_Change(i); });
        m_udTime.append(u);
    }
    m_lblHour = new QLabel(this);
    m_lblHour->setObjectName(QStringLiteral("lblHour"));
    m_lblHour->setAlignment(Qt::AlignCenter);
    m_lblHour->setFont(monthFont);
    m_lblHour->setStyleSheet(QStringLiteral("color: rgb(79, 126, 154);"));
    m_lblHour->setGeometry(px(2880), px(4440), px(1335), px(285));

    m_cmdNow = dialogButton(QStringLiteral("#439"), "cmdNow", this);
    m_cmdNow->setGeometry(px(4680), px(4440), px(1275), px(435));

    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(m_cmdAnnulla, &QPushButton::clicked, this, [this] { cmdAnnulla_Click(); });
    connect(m_cmdNow, &QPushButton::clicked, this, [this] { cmdNow_Click(); });
    connect(m_cmdPark, &QToolButton::clicked, this, [this] { cmdPark_Click(); });
}

void frmChooseDateTime::Form_Load()
{
    VBW_PROC(kObject, "Form_Load");
    Module1::LoadIDE(this);
    // QLocale counts Monday as 1 and Sunday as 7, so column 0 asks for 7 and the other columns for
    // their own number.
    for (int i = 0; i < 7; ++i) {
        // Weekday i, 0 = Sunday.
        QString name = m_locale.dayName(i == 0 ? 7 : i, QLocale::ShortFormat);
        // An empty name has no first letter to change.
        if (!name.isEmpty()) {
            name[0] = name[0].toUpper();
        }
        m_lblDay[i]->setText(name);
    }
    m_cmdPark->setToolTip(Release2::MessaggioRel2(121));
    // Gives the window a valid selection even when SetDate is not called.
    SetNow();
}

// The picker lives on the stack; its tag is copied out before it is destroyed. An empty result
// means that the user cancelled.
QString frmChooseDateTime::choose(QWidget* parent, const QString& preset)
{
    VBW_PROC(kObject, "choose");
    frmChooseDateTime picker(parent);
    picker.SetDate(preset);
    DialogService::instance().modalWindow(picker);
    return picker.Tag();
}

// Accepts year/month/day in digits, with up to four for the year and up to two for the others;
// leading zeros are optional. The lengths are checked before the conversion, so the numbers stay
// small. QDate decides on the calendar: "2024/2/29" passes, "2023/2/29" does not.
bool frmChooseDateTime::IsDateOK(const QString& text)
{
    VBW_PROC(kObject, "IsDateOK");
    const QStringList ymd = text.split(QLatin1Char('/'));
    if (ymd.size() != 3) {
        return false;
    }
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString& p = ymd[i];
        if (p.isEmpty() || p.size() > (i == 0 ? 4 : 2)) {
            return false;
        }
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
        v[i] = p.toInt();
    }
    return QDate(v[0], v[1], v[2]).isValid();
}

// Takes "year/month/day hour:minute". A date that is not valid, an empty text included, gives the
// present time instead. A missing time reads as 00:00, because value() returns an empty text for a
// part that is not there and leadingInt makes 0 of it.
void frmChooseDateTime::SetDate(const QString& sDate)
{
    VBW_PROC(kObject, "SetDate", VBW_ARG(sDate));
    const QStringList parts = sDate.split(QLatin1Char(' '));
    const QString datePart = parts.value(0);
    const QStringList hm = parts.value(1).split(QLatin1Char(':'));
    if (!IsDateOK(datePart)) {
        SetNow();
        return;
    }
    const QStringList ymd = datePart.split(QLatin1Char('/'));
    m_selYear = ymd[0].toInt();
    m_selMonth = ymd[1].toInt();
    m_selDay = ymd[2].toInt();
    // Hour and minute are brought into range instead of being refused: an hour of 25 becomes 1.
    m_selHour = leadingInt(hm.value(0)) % 24;
    m_selMinute = leadingInt(hm.value(1)) % 60;
    applyPreset();
}

void frmChooseDateTime::SetNow()
{
    VBW_PROC(kObject, "SetNow");
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    m_selYear = now.date().year();
    m_selMonth = now.date().month();
    m_selDay = now.date().day();
    m_selHour = now.time().hour();
    m_selMinute = now.time().minute();
    applyPreset();
}

// Expects the selection to be set already, and turns the calendar to its month.
void frmChooseDateTime::applyPreset()
{
    m_curYear = m_selYear;
    m_curMonth = m_selMonth;
    // Each arrow's value is read modulo 24 or 60, so these leave the selection as it is.
    m_udTime[0]->setValue(m_selHour + kHourBase);
    m_udTime[1]->setValue(m_selMinute + kMinuteBase);
    // Needed even after the arrows' own updates: they redraw just the time and date lines, and
    // nothing at all when their values did not move.
    RefreshCalendar();
}

// The look is also kept as a property, so that cellLook can give it back without reading the style
// sheet.
void frmChooseDateTime::setCellLook(int index, const QString& look)
{
    QPushButton* c = m_cmdDay[index];
    c->setProperty("look", look);
    // Column 0 of each row is Sunday.
    const char* colour = index % 7 == 0 ? kSundayColour : kDayColour;
    if (look == QLatin1String("selected")) {
        c->setStyleSheet(QString::fromLatin1(kSelectedStyle).arg(QLatin1String(colour)));
    } else {
        c->setStyleSheet(QString::fromLatin1(kCellStyle)
                             .arg(look == QLatin1String("hover") ? QStringLiteral("rgb(240, 240, 240)")
                                                                 : QStringLiteral("white"),
                                 QLatin1String(colour), QStringLiteral("normal")));
    }
}

// An index outside the grid gives an empty text, since value() returns null there.
QString frmChooseDateTime::cellLook(int index) const
{
    const QPushButton* c = m_cmdDay.value(index);
    return c ? c->property("look").toString() : QString();
}

// Redraws everything from the state, and changes neither the selection nor the month on show.
void frmChooseDateTime::RefreshCalendar()
{
    VBW_PROC(kObject, "RefreshCalendar");
    m_lblMonth->setText(m_locale.toString(QDate(m_curYear, m_curMonth, 1), QStringLiteral("MMMM, yyyy")));
    const auto cells = calendarCells(m_curYear, m_curMonth);
    const bool selectedMonth = m_curYear == m_selYear && m_curMonth == m_selMonth;
    for (int k = 0; k < CalendarCellCount; ++k) {
        QPushButton* c = m_cmdDay[k];
        // Each cell first loses its mark and look, so the tile selected before does not remain
        // when the selection or the month changes.
        c->setProperty("Tag", QString());
        setCellLook(k, QStringLiteral("white"));
        c->setText(cells[k].caption);
        c->setEnabled(cells[k].enabled);
        // The day number alone is not enough: the 15th exists in every month, and only the one in
        // the selected month and year may be marked.
        if (cells[k].enabled && selectedMonth && cells[k].day == m_selDay) {
            c->setProperty("Tag", QStringLiteral("SEL"));
            setCellLook(k, QStringLiteral("selected"));
            // In front of its neighbours, so the overlapping cells do not cover the tile's edge.
            c->raise();
        }
    }
    m_lblHour->setText(FormatTime());
    showSelectedDate();
}

void frmChooseDateTime::showSelectedDate()
{
    const QDate d(m_selYear, m_selMonth, m_selDay);
    m_lblSelectedDate->setText(m_locale.toString(d, QLocale::LongFormat) + QLatin1Char(' ')
        + m_locale.toString(QTime(m_selHour, m_selMinute), QLocale::ShortFormat));
}

QString frmChooseDateTime::FormatTime() const
{
    VBW_PROC(kObject, "FormatTime");
    return FormatTime(m_selHour, m_selMinute, m_locale);
}

// Whether the locale uses a 24-hour clock is found by formatting 23:00 and looking for "23", which
// a 12-hour format shows as 11.
QString frmChooseDateTime::FormatTime(int hour, int minute, const QLocale& locale)
{
    // The short time format never carries the zone name, which the long one adds here.
    const bool h24 = locale.toString(QTime(23, 0), QLocale::ShortFormat).contains(QLatin1String("23"));
    // The separator the format puts between the hour and the minutes.
    QString separator;
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // indexOf gives -1 for the letter that is absent, so the larger index is the one found. For
    // "HH.mm" the scan skips both H, collects "." and stops at the m.
    const int h = std::max(format.indexOf(QLatin1Char('h')), format.indexOf(QLatin1Char('H')));
    if (h >= 0) {
        int i = h;
        while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H'))) {
            ++i;
        }
        while (i < format.size() && format[i] != QLatin1Char('m')) {
            if (format[i] != QLatin1Char('\'')) {
                separator += format[i];
            }
            ++i;
        }
    }
    // A format without an hour, or with nothing but blanks after it, falls back to the colon.
    if (separator.trimmed().isEmpty()) {
        separator = QStringLiteral(":");
    }
    // Minutes always have two digits: 5 becomes "05".
    const QString mm = QStringLiteral("%1").arg(minute, 2, 10, QLatin1Char('0'));
    if (h24) {
        return QString::number(hour) + separator + mm;
    }
    // Hours 0 and 12 both read 12 on this clock: 0:05 gives "12:05AM", 12:05 gives "12:05PM" and
    // 13:05 gives "1:05PM".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(h12) + separator + mm + (hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The day is read from the cell's own caption; a blank cell yields 0 and is ignored. The day
// belongs to the month on show, so the selection takes over that month and year too.
void frmChooseDateTime::cmdDay_Click(int Index)
{
    VBW_PROC(kObject, "cmdDay_Click");
    const int day = leadingInt(m_cmdDay[Index]->text());
    if (day == 0) {
        return;
    }
    m_selDay = day;
    m_selMonth = m_curMonth;
    m_selYear = m_curYear;
    RefreshCalendar();
}

// A cell with a tag is the selected one and keeps its look under the mouse; cmdDay_MouseExit makes
// the same test.
void frmChooseDateTime::cmdDay_MouseEnter(int Index)
{
    VBW_PROC(kObject, "cmdDay_MouseEnter");
    if (m_cmdDay[Index]->property("Tag").toString().isEmpty()) {
        setCellLook(Index, QStringLiteral("hover"));
    }
}

void frmChooseDateTime::cmdDay_MouseExit(int Index)
{
    VBW_PROC(kObject, "cmdDay_MouseExit");
    if (m_cmdDay[Index]->property("Tag").toString().isEmpty()) {
        setCellLook(Index, QStringLiteral("white"));
    }
}

// Pages the calendar and leaves the selection alone: from January 2024, index 0 leads to December
// 2023. The selected tile disappears until its month is on show again, while the date line keeps
// naming it.
void frmChooseDateTime::cmdMoveMonth_Click(int Index)
{
    VBW_PROC(kObject, "cmdMoveMonth_Click");
    if (Index == 0) {
        if (--m_curMonth < 1) {
            m_curMonth = 12;
            --m_curYear;
        }
    } else {
        if (++m_curMonth > 12) {
            m_curMonth = 1;
            ++m_curYear;
        }
    }
    RefreshCalendar();
}

// The remainder makes the arrows wrap: a value of 263 is hour 23, and one step up, 264, is hour 0.
// The day does not move with it, nor does the hour when the minutes wrap. The grid does not depend
// on the time, so just the two labels are renewed.
void frmChooseDateTime::udTime_Change(int Index)
{
    VBW_PROC(kObject, "udTime_Change");
    const int v = m_udTime[Index]->value();
    if (Index == 0) {
        m_selHour = v % 24;
    } else {
        m_selMinute = v % 60;
    }
    m_lblHour->setText(FormatTime());
    showSelectedDate();
}

void frmChooseDateTime::cmdOK_Click()
{
    VBW_PROC(kObject, "cmdOK_Click");
    // The tag holds the time as picked, also when the clocks skip it; the notice below informs the
    // user and does not alter the choice.
    m_tag = ScheduleDates::resultText(m_selYear, m_selMonth, m_selDay, m_selHour, m_selMinute);
    const QDate day(m_selYear, m_selMonth, m_selDay);
    const QTime time(m_selHour, m_selMinute);
    if (ScheduleTick::isSkippedTime(day, time)) {
        // The clocks skip this time: the user learns when the mailing will really be due.
        const QDateTime due = ScheduleTick::localDateTime(day, time);
        DialogService::show(DialogService::Icon::Information,
            ScheduleTexts::text(ScheduleTexts::SkippedTime, time.toString(QStringLiteral("HH:mm")),
                due.time().toString(QStringLiteral("HH:mm"))),
            QMessageBox::Ok, ScheduleTexts::SkippedTime, this);
    }
    accept();
}

// Parking takes no account of the selected date and time.
void frmChooseDateTime::cmdPark_Click()
{
    VBW_PROC(kObject, "cmdPark_Click");
    m_tag = QString::fromLatin1(ScheduleDates::ParkedText);
    accept();
}

void frmChooseDateTime::cmdNow_Click()
{
    VBW_PROC(kObject, "cmdNow_Click");
    SetNow();
}

// The empty tag is what tells the caller of choose() that nothing was chosen.
void frmChooseDateTime::cmdAnnulla_Click()
{
    VBW_PROC(kObject, "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

void frmChooseDateTime::closeEvent(QCloseEvent* event)
{
    VBW_PROC(kObject, "closeEvent");
    // The close box cancels, as Cancel does; OK and Park have hidden the window already.
    if (isVisible() && result() != QDialog::Accepted) {
        m_tag.clear();
    }
    QDialog::closeEvent(event);
}

bool frmChooseDateTime::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        // An object that is not one of the day cells gives -1 and is passed over.
        const int k = m_cmdDay.indexOf(qobject_cast<QPushButton*>(watched));
        if (k >= 0) {
            if (event->type() == QEvent::Enter) {
                cmdDay_MouseEnter(k);
            } else {
                cmdDay_MouseExit(k);
            }
        }
    }
    // The event always goes on, so the button still gets its own enter and leave handling.
    return QDialog::eventFilter(watched, event);
}

void frmChooseDateTime::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The boxes of the background: the selected-date line, the calendar with its band behind
    // the day names, and the tab behind the time.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(214, 226, 240));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(px(180), px(540), px(4335), px(375)), 6, 6);
    p.drawRoundedRect(QRect(px(180), px(1020), px(4335), px(3300)), 8, 8);
    // Filled after the calendar box, or the box's white would cover it; it starts a pixel further
    // in, so the outline stays visible. The tab drawn next begins where the calendar box ends, at
    // 1020 + 3300 = 4320.
    p.fillRect(QRect(px(200), px(1530), px(4295), px(300)), QColor(221, 233, 246));
    p.drawRoundedRect(QRect(px(2580), px(4320), px(1935), px(500)), 6, 6);
}
