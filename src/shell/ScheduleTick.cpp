#include "ScheduleTick.h"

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

bool isParked(const QDateTime& date)
{
    return !date.isValid() || !(date > parkedDate());
}

QDateTime parseDate(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime) {
        return value.toDateTime();
    }
    QString text = value.toString().trimmed();
    if (text.isEmpty()) {
        return QDateTime();
    }
    text.replace(QLatin1Char('/'), QLatin1Char('-'));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    static const QStringList formats = {
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm"),        QStringLiteral("yyyy-M-d H:m:s"),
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
    std::vector<ScheduledRow> rows;
    vdb::Statement st =
        db.prepare(QStringLiteral("SELECT ID, date, started, enabled FROM schedule_mailings WHERE started = 0 ORDER BY ID"));
    while (st.next()) {
        ScheduledRow r;
        r.ID = st.integer(0);
        r.date = parseDate(st.value(1));
        r.started = st.integer(2) != 0;
        r.enabled = st.integer(3) != 0;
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

}  // namespace ScheduleTick
