/*
 * Converts due times to and from fixed texts, assembling and checking most fields digit by digit.
 * Reading goes from text to parts, from parts to numbers, and then through QDate and QTime, which
 * do the range checks. The final step to a local QDateTime, and the test of a parked date, are
 * delegated to ScheduleTick so that the scheduler and these texts share one rule. An unacceptable
 * text yields an invalid QDateTime, which callers must test for.
 */
#include "ScheduleDates.h"

#include <QStringList>

#include "ScheduleTick.h"

namespace ScheduleDates {

namespace {

// Pads with zeros to two digits, so 7 becomes "07"; a longer number is not cut.
QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// A whole unsigned number of at most `maxDigits` digits; -1 otherwise.
int number(const QString& text, int maxDigits)
{
    // The length limit also keeps the sum below from overflowing: the callers allow 4 digits at
    // most, so n stays within 9999.
    if (text.isEmpty() || text.size() > maxDigits) {
        return -1;
    }
    int n = 0;
    for (QChar c : text) {
        // Only ASCII digits pass; a sign, an inner space or a digit of another script gives -1.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

}  // namespace

QString resultText(int year, int month, int day, int hour, int minute)
{
    return QString::number(year) + QLatin1Char('/') + two(month) + QLatin1Char('/') + two(day)
        + QLatin1Char(' ') + two(hour) + QLatin1Char(':') + two(minute);
}

QString resultText(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return resultText(d.year(), d.month(), d.day(), t.hour(), t.minute());
}

QDateTime parseResult(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Runs of spaces count as one separator. A date alone is accepted and means midnight.
    if (parts.isEmpty() || parts.size() > 2) {
        return {};
    }
    const QStringList ymd = parts[0].split(QLatin1Char('/'));
    if (ymd.size() != 3) {
        return {};
    }
    const QDate date(number(ymd[0], 4), number(ymd[1], 2), number(ymd[2], 2));
    // The length test refuses a short year such as "24", which QDate would accept as the year 24.
    // A month or day that number() turned into -1 already makes the date invalid.
    if (!date.isValid() || ymd[0].size() != 4) {
        return {};
    }
    int hour = 0;
    int minute = 0;
    if (parts.size() == 2) {
        const QStringList hm = parts[1].split(QLatin1Char(':'));
        if (hm.size() != 2) {
            return {};
        }
        hour = number(hm[0], 2);
        minute = number(hm[1], 2);
    }
    // QTime refuses the -1 of a malformed field as well as values out of range, such as 24:00.
    const QTime time(hour, minute);
    if (!time.isValid()) {
        return {};
    }
    return ScheduleTick::localDateTime(date, time);
}

QString presetText(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // 09:05 becomes "9:5" here, which parseResult still reads because it takes one or two digits.
    return QString::number(d.year()) + QLatin1Char('/') + two(d.month()) + QLatin1Char('/') + two(d.day())
        + QLatin1Char(' ') + QString::number(t.hour()) + QLatin1Char(':') + QString::number(t.minute());
}

QString storedText(const QDateTime& when)
{
    // Seconds are kept here, unlike in resultText. An invalid date gives an empty string.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parkedDate()
{
    return ScheduleTick::parkedDate();
}

bool isParked(const QDateTime& when)
{
    return ScheduleTick::isParked(when);
}

QString generalDateText(const QDateTime& when, const QLocale& locale)
{
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime t = when.time();
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0) {
        // The long time format without its zone name ("t" and anything quoted around it stays
        // out), so the text reads the same on every machine of one locale.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Dropping the letter can leave a space at the end, which the trim removes: "h:mm:ss AP t"
        // becomes "h:mm:ss AP".
        format.remove(QLatin1Char('t'));
        format = format.trimmed();
        if (format.isEmpty()) {
            format = QStringLiteral("HH:mm:ss");
        }
        text += QLatin1Char(' ') + locale.toString(t, format);
    }
    return text;
}

}  // namespace ScheduleDates
