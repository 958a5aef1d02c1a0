/*
 * Decides whether the linked database engine can be used, by asking its version and codec and then
 * writing and rereading a keyed scratch database. probe() stops at the first failed step and puts
 * the reason in the result, while run() turns that result into the global flags and a message to
 * the user. The steps build on each other: the encryption test on the file makes sense only once a
 * row has been written and the writer has closed.
 */
#include "EngineCheck.h"

#include <QTemporaryDir>

#include <memory>

#include "Database.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "StoreGlobals.h"

namespace {

// The oldest engine whose dialect the schema and the queries are written for.
constexpr int kMajor = 3;
constexpr int kMinor = 15;

// Compares numbers, not text: 3.9.2 is refused because 9 is below 15, although "9" sorts after
// "15", and 4.0 passes on its major number alone. A version without a dot is refused.
bool atLeast(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2) {
        return false;
    }
    const int major = parts[0].toInt();
    const int minor = parts[1].toInt();
    return major > kMajor || (major == kMajor && minor >= kMinor);
}

}  // namespace

EngineCheck::Result EngineCheck::probe()
{
    VBW_PROC("EngineCheck", "probe");
    Result r;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        r.description = QStringLiteral("No scratch folder for the database check: ") + dir.errorString();
        return r;
    }
    const QString path = dir.filePath(QStringLiteral("probe.db"));
    // A throw-away key: the check is that keyed files can be written and read back at all.
    const QString key = QStringLiteral("probe");
    try {
        {
            auto db = vdb::Database::open(path, key, vdb::OpenMode::Create);
            r.version = db->scalar(QStringLiteral("SELECT sqlite_version()")).toString();
            if (!atLeast(r.version)) {
                r.description = QStringLiteral("The database engine %1 is older than %2.%3.")
                                    .arg(r.version).arg(kMajor).arg(kMinor);
                return r;
            }
            const QVariant cipher = db->scalar(QStringLiteral("PRAGMA cipher_version"));
            if (!cipher.isValid() || cipher.toString().isEmpty()) {
                r.description = QStringLiteral("The database engine %1 cannot encrypt databases.").arg(r.version);
                return r;
            }
            db->exec(QStringLiteral("CREATE TABLE probe (v TEXT)"));
            db->exec(QStringLiteral("INSERT INTO probe (v) VALUES (?)"), {QStringLiteral("ok")});
        }
        // Placed after the block so that the writing connection is gone and its data is in the
        // file.
        if (vdb::Password::isPlain(path)) {
            r.description = QStringLiteral("The database engine %1 wrote a keyed database in clear.").arg(r.version);
            return r;
        }
        auto again = vdb::Database::open(path, key, vdb::OpenMode::ReadOnly);
        if (again->scalar(QStringLiteral("SELECT v FROM probe")).toString() != QLatin1String("ok")) {
            r.description = QStringLiteral("The database engine %1 did not read back what it wrote.").arg(r.version);
            return r;
        }
    } catch (const vdb::DbError& e) {
        r.description = QString::number(e.jetNumber()) + QLatin1Char(' ') + e.text();
        return r;
    }
    // The only place that sets `usable`; every earlier return leaves it false with a description.
    r.usable = true;
    return r;
}

bool EngineCheck::run()
{
    VBW_PROC("EngineCheck", "run");
    const Result r = probe();
    // Follows the probe both ways, so a usable engine clears the flag.
    DaoMissing = !r.usable;
    UseMsAccessConnect = false;
    if (DaoMissing) {
        DialogService::show(DialogService::Icon::Critical,
                            r.description + QStringLiteral("\r\n\r\nAfter installing the libraries you will then "
                                                           "need to restart the software."),
                            QMessageBox::Ok);
    }
    return r.usable;
}
