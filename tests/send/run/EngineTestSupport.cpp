/*
 * Gives the engine tests their surroundings and a way to read back what a run wrote.
 * freshFolderWithList comes first: it makes the schema, sets the global ServerPath and returns the
 * list ID that addManyContacts needs, and the history helpers then read the same folder. Each
 * database helper opens the database anew from the folder path, so no connection is shared between
 * calls. Messages are parsed in a Python child process that answers in JSON, so a check does not
 * lean on the MailMessage code that wrote them.
 */
#include "EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "Database.h"
#include "FieldNames.h"
#include "LanguagePaths.h"
#include "MailMessage.h"
#include "Messages.h"
#include "Schema.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace EngineTest {

// Works on process-wide state. The tables are unloaded after both paths are set, so texts loaded
// under an earlier path are not kept.
void useBuiltInLanguage()
{
    Languages::setBuiltInLanguagePath(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
}

void useTestFieldTags()
{
    // The whole array is emptied first, so a tag set by an earlier test in the same process cannot
    // linger at a higher index.
    Module1::FieldTags = {};
    Module1::FieldTags[0] = QStringLiteral("#e_mail#");
    Module1::FieldTags[1] = QStringLiteral("#first_name#");
    Module1::FieldTags[2] = QStringLiteral("#city#");
}

// The list and its contacts are written in one transaction. ServerPath stays on this folder until
// something sets it again, so a second call moves the global while earlier folders are still
// reachable by path.
qint64 freshFolderWithList(const std::vector<Contact>& contacts, QString* folderOut, const QString& listName)
{
    const QString folder = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(folder);
    ServerPath = folder;
    auto db = vdb::Database::open(Store::listDbPath(folder));
    vdb::Transaction tx(*db);
    db->exec(QStringLiteral("INSERT INTO lists (name, code) VALUES (?, 'N1')"), {listName});
    // Read before the contacts go in, because their rows get IDs of their own.
    const qint64 listId = db->lastInsertId();
    auto ins = db->prepare(QStringLiteral(
        "INSERT INTO addresses (email, name, info1, listID, active, enabled) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const Contact& c : contacts) {
        ins.bind(1, c.email)
            .bind(2, c.name)
            .bind(3, c.info1)
            .bind(4, listId)
            .bind(5, c.active)
            .bind(6, c.enabled);
        ins.exec();
    }
    tx.commit();
    if (folderOut)
        *folderOut = folder;
    return listId;
}

// Numbers run from firstNumber to firstNumber + count - 1, so a second call for the same list has
// to start past the first one's range to get new addresses. The active and enabled columns are not
// named here and take the schema's defaults.
void addManyContacts(const QString& folder, qint64 listId, int count, int firstNumber)
{
    auto db = vdb::Database::open(Store::listDbPath(folder));
    vdb::Transaction tx(*db);
    auto ins =
        db->prepare(QStringLiteral("INSERT INTO addresses (email, name, info1, listID) VALUES (?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const int n = firstNumber + i;
        ins.bind(1, QStringLiteral("user%1@example.com").arg(n, 6, 10, QChar('0')))
            .bind(2, QStringLiteral("User %1").arg(n))
            .bind(3, QStringLiteral("i%1").arg(n))
            .bind(4, listId);
        ins.exec();
    }
    tx.commit();
}

// An empty `to` leaves the recipient unset. A failed save gives an empty path. The file name is
// fixed, so keeping two messages apart rests on newFolder giving a different folder each time.
QString writeMessageFile(const QString& to, const QString& subject, const QString& html, const QString& text,
    const QString& charset)
{
    MailMessage m;
    m.setCharset(charset);
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText(html);
    m.setAltBodyText(text);
    if (!to.isEmpty())
        m.setTo(to);
    m.setSubject(subject);
    const QString path = TestEnvironment::newFolder(QStringLiteral("msg")) + QStringLiteral("/composed.eml");
    if (!m.saveToFile(path))
        return {};
    return path;
}

namespace {

// Prints one JSON array with an object per path, in argument order. Every value is a list: a
// missing body is an empty list, while an empty body is a list with one empty string. Repeated
// headers gather under one lower-case key. json.dumps escapes non-ASCII characters, so the child's
// locale cannot spoil the output.
const char* kParser = R"PY(
import sys, json, email
from email import policy
out = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=policy.default)
    d = {}
    for k, v in msg.items():
        d.setdefault(k.lower(), []).append(str(v))
    to = msg.get('To')
    d['__to_addresses__'] = [a.addr_spec for a in to.addresses] if to is not None else []
    d['__to_names__'] = [a.display_name for a in to.addresses] if to is not None else []
    h = msg.get_body(('html',))
    t = msg.get_body(('plain',))
    d['__html__'] = [h.get_content()] if h is not None else []
    d['__text__'] = [t.get_content()] if t is not None else []
    d['__html_cte__'] = [str(h.get('Content-Transfer-Encoding', ''))] if h is not None else []
    out.append(d)
print(json.dumps(out))
)PY";

}  // namespace

// Results stand in the order of `raws`. A file that cannot be opened, a Python that does not start
// or finish within 30 seconds, and output that is no JSON array all give an empty vector, so
// callers should check the size before indexing.
std::vector<QMap<QString, QStringList>> parseMessages(const QList<QByteArray>& raws)
{
    const QString dir = TestEnvironment::newFolder(QStringLiteral("parse"));
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(kParser)};
    for (int i = 0; i < raws.size(); ++i) {
        const QString p = dir + QStringLiteral("/m%1.eml").arg(i);
        // Closed at the end of each turn, which flushes the bytes before Python reads them.
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(raws[i]);
        args << p;
    }
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    if (!py.waitForFinished(30000))
        return {};
    const QJsonArray arr = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    std::vector<QMap<QString, QStringList>> result;
    for (const QJsonValue& v : arr) {
        QMap<QString, QStringList> m;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            QStringList values;
            for (const QJsonValue& s : it.value().toArray())
                values << s.toString();
            m.insert(it.key(), values);
        }
        result.push_back(m);
    }
    return result;
}

// An empty map means the parse failed, since a parsed message has at least the double-underscore
// keys.
QMap<QString, QStringList> parseMessage(const QByteArray& raw)
{
    auto all = parseMessages({raw});
    return all.empty() ? QMap<QString, QStringList>() : all.front();
}

std::vector<std::pair<QString, int>> historyRows(const QString& folder, qint64 mailingId)
{
    std::vector<std::pair<QString, int>> rows;
    auto db = vdb::Database::open(Store::historyDbPath(folder));
    auto st = db->prepare(
        QStringLiteral("SELECT email, outcome, sent FROM history_addresses WHERE IDmailing = ? ORDER BY ID"));
    st.bind(1, mailingId);
    while (st.next())
        rows.emplace_back(st.text(0), static_cast<int>(st.integer(1)));
    return rows;
}

// Assignment overwrites, so rows (a, 1) and then (a, 0) leave a with 0. Addresses are compared
// exactly: two spellings that differ in case stay two entries.
std::map<QString, int> historyOutcomes(const QString& folder, qint64 mailingId)
{
    std::map<QString, int> outcomes;
    for (const auto& [email, outcome] : historyRows(folder, mailingId))
        outcomes[email] = outcome;
    return outcomes;
}

QVariant historyScalar(const QString& folder, const QString& sql, const std::vector<QVariant>& values)
{
    auto db = vdb::Database::open(Store::historyDbPath(folder));
    return db->scalar(sql, values);
}

// A file that cannot be opened and an empty file look the same to the caller.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Lines are split at LF only, so a CR stays at the line's end and a difference in line ends still
// shows. `messageId` keeps that CR too, and is left untouched when no such line exists.
QByteArray comparableSource(QByteArray src, QByteArray* messageId)
{
    static const QRegularExpression boundary(QStringLiteral("boundary=\"([^\"]+)\""));
    QStringList seen;
    auto it = boundary.globalMatch(QString::fromLatin1(src));
    while (it.hasNext())
        seen << it.next().captured(1);
    // Replaces the boundary in its header and in its delimiter lines alike: if the first is "abc",
    // "--abc" becomes "--BOUNDARY0".
    for (int i = 0; i < seen.size(); ++i)
        src.replace(seen[i].toLatin1(), "BOUNDARY" + QByteArray::number(i));
    QList<QByteArray> kept;
    for (const QByteArray& line : src.split('\n')) {
        if (line.startsWith("Message-ID: ") && messageId)
            *messageId = line;
        if (!line.startsWith("Date: ") && !line.startsWith("Message-ID: "))
            kept << line;
    }
    return kept.join('\n');
}

}  // namespace EngineTest
