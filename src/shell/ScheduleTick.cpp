#include "ScheduleTick.h"

#include <QHash>
#include <QStringList>

#include <array>

#include "Database.h"
#include "ErrorTrap.h"

namespace ScheduleTick {

bool ElapsedDate(const QDateTime& SchedDate, const QDateTime& NowDate)
{
    VBW_PROC("ScheduleTick", "ElapsedDate");
    // The wall-clock fields decide, as the user typed them: no time-zone or daylight-saving
    // conversion may move a mailing by an hour.
    const QDate sd = SchedDate.date();
    const QDate nd = NowDate.date();
    const QTime st = SchedDate.time();
    const QTime nt = NowDate.time();
    const std::array<std::pair<int, int>, 4> fields = {{
        {nd.year(), sd.year()},
        {nd.month(), sd.month()},
        {nd.day(), sd.day()},
        {nt.hour(), st.hour()},
    }};
    for (const auto& [now, sched] : fields) {
        if (now < sched) {
            return false;
        }
        if (now > sched) {
            return true;
        }
    }
    return nt.minute() >= st.minute();
}

QDateTime parkedDate()
{
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

namespace {

// Compared by the fields, as the tick compares due dates: no time-zone arithmetic.
bool parkedFields(const QDate& day, const QTime& time)
{
    if (!day.isValid() || !time.isValid()) {
        return true;
    }
    const QDate parkedDay(1900, 1, 1);
    if (day != parkedDay) {
        return day < parkedDay;
    }
    return time <= QTime(0, 0);
}

int digits(const QString& text, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The form the program stores, read without a format parser (every tick reads every waiting
// row): "yyyy-MM-dd", "yyyy-MM-dd HH:mm", with ":ss" and ".zzz". Answers false for any other
// shape, which the format list then reads; the day or the time is invalid when it does not exist.
bool storedFields(const QString& text, QDate* dayOut, QTime* timeOut)
{
    const qsizetype n = text.size();
    if ((n != 10 && n != 16 && n != 19 && n != 23) || text[4] != QLatin1Char('-')
        || text[7] != QLatin1Char('-')) {
        return false;
    }
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || mo < 0 || d < 0) {
        return false;
    }
    int h = 0, mi = 0, s = 0, ms = 0;
    if (n > 10) {
        if (text[10] != QLatin1Char(' ') || text[13] != QLatin1Char(':')) {
            return false;
        }
        h = digits(text, 11, 2);
        mi = digits(text, 14, 2);
        if (h < 0 || mi < 0) {
            return false;
        }
        if (n > 16) {
            if (text[16] != QLatin1Char(':') || (s = digits(text, 17, 2)) < 0) {
                return false;
            }
            if (n > 19 && (text[19] != QLatin1Char('.') || (ms = digits(text, 20, 3)) < 0)) {
                return false;
            }
        }
    }
    *dayOut = QDate(y, mo, d);
    *timeOut = QTime(h, mi, s, ms);
    return true;
}

QString normalised(const QVariant& value)
{
    QString text = value.toString().trimmed();
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    return text;
}

}  // namespace

bool isParked(const QDateTime& date)
{
    return !date.isValid() || parkedFields(date.date(), date.time());
}

bool isParkedValue(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::QString) {
        QDate day;
        QTime time;
        if (storedFields(normalised(stored), &day, &time)) {
            return parkedFields(day, time);
        }
    }
    return isParked(parseDate(stored));
}

QDateTime localDateTime(const QDate& day, const QTime& time)
{
    QDateTime d(day, time);
    if (d.isValid() || !day.isValid() || !time.isValid()) {
        return d;
    }
    // In the gap the clocks skip: due at the first minute that exists after it (02:30 on the night
    // summer time begins is due at 03:00).
    QDate d2 = day;
    QTime t(time.hour(), time.minute());
    for (int i = 0; i < 48 * 60; ++i) {
        t = t.addSecs(60);
        if (t == QTime(0, 0)) {
            d2 = d2.addDays(1);
        }
        const QDateTime c(d2, t);
        if (c.isValid()) {
            return c;
        }
    }
    return d;
}

bool isSkippedTime(const QDate& day, const QTime& time)
{
    return day.isValid() && time.isValid() && !QDateTime(day, time).isValid();
}

QDateTime parseDate(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    const QString text = normalised(value);
    if (text.isEmpty()) {
        return QDateTime();
    }
    QDate day;
    QTime time;
    if (storedFields(text, &day, &time)) {
        return day.isValid() && time.isValid() ? localDateTime(day, time) : QDateTime();
    }
    static const QStringList formats = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("yyyy-M-d H:m:s"),
        QStringLiteral("yyyy-M-d H:m"),
    };
    for (const QString& f : formats) {
        const QDateTime d = QDateTime::fromString(text, f);
        if (d.isValid()) {
            return d;
        }
    }
    for (const char* f : {"yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(text, QLatin1String(f));
        if (d.isValid()) {
            return QDateTime(d, QTime(0, 0));
        }
    }
    return QDateTime();
}

std::vector<ScheduledRow> readWaiting(vdb::Database& db)
{
    // Every tick reads the same stored texts again: each is read as a date once.
    static QHash<QString, QDateTime> known;
    if (known.size() > 100000) {
        known.clear();
    }
    std::vector<ScheduledRow> rows;
    vdb::Statement st = db.prepare(
        QStringLiteral("SELECT ID, date, started, enabled, mailingtitle, title FROM schedule_mailings"
                       " WHERE started = 0 ORDER BY ID"));
    while (st.next()) {
        ScheduledRow r;
        r.ID = st.integer(0);
        const QVariant stored = st.value(1);
        if (stored.metaType().id() == QMetaType::QString) {
            const QString text = stored.toString();
            auto it = known.constFind(text);
            if (it == known.constEnd()) {
                it = known.insert(text, parseDate(text));
            }
            r.date = *it;
        } else {
            r.date = parseDate(stored);
        }
        r.started = st.integer(2) != 0;
        r.enabled = st.integer(3) != 0;
        r.title = st.text(4);
        if (r.title.isEmpty()) {
            r.title = st.text(5);
        }
        rows.push_back(r);
    }
    return rows;
}

const ScheduledRow* firstDue(const std::vector<ScheduledRow>& rows, const QDateTime& now)
{
    for (const ScheduledRow& r : rows) {
        if (isParked(r.date) || !ElapsedDate(r.date, now)) {
            continue;
        }
        if (r.enabled && !r.started) {
            return &r;
        }
    }
    return nullptr;
}

const ScheduledRow* nextDue(const std::vector<ScheduledRow>& rows)
{
    const ScheduledRow* next = nullptr;
    for (const ScheduledRow& r : rows) {
        if (isParked(r.date) || !r.enabled || r.started) {
            continue;
        }
        // Minutes count, field by field as for the launch: seconds never put one mailing first.
        const auto minute = [](const QDateTime& d) {
            return d.date().toJulianDay() * 1440 + d.time().hour() * 60 + d.time().minute();
        };
        if (!next || minute(r.date) < minute(next->date)) {
            next = &r;
        }
    }
    return next;
}

}  // namespace ScheduleTick
