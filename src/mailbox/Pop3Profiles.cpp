/*
 * Moves saved accounts between Profile values and rows of pop3profiles, and builds the text of a
 * profile's file. Both add() and write() take their values from columnValues(), which puts the
 * password through the secret box; read() reverses that step. An id from ids() can be gone by the
 * time it is used, and read() and write() then throw.
 */
#include "Pop3Profiles.h"

#include "Database.h"
#include "RuntimeError.h"
#include "SecretBox.h"

namespace Pop3Profiles {

namespace {

constexpr int kSecretError = 30998;

// The order must match the column lists in add() and write(), which bind these values by position.
// A 300-character title keeps its first 255; the protected password is not cut.
std::vector<QVariant> columnValues(const Profile& p)
{
    QString pw = QString(QLatin1String(""));
    // An empty password skips the secret box and is stored as empty text.
    if (!p.password.isEmpty() && !SecretBox::forDataFolder().protect(p.password, &pw))
        throw RuntimeError(
            kSecretError, QStringLiteral("The profile's password cannot be protected for storing."));
    return {p.title.left(255), p.address.left(255), p.server.left(255), p.port.left(255),
        p.username.left(255), pw, p.ssl ? 1 : 0};
}

}  // namespace

QString snapshotText(const Profile& p)
{
    using ProfileFile::line;
    return line("txtPOP3", 5, p.port) + line("txtPOP3", 10, p.title) + line("txtPOP3", 3, p.password)
        + line("txtPOP3", 2, p.username) + line("txtPOP3", 1, p.server) + line("txtPOP3", 0, p.address)
        + line("chkSSL", -1, p.ssl ? QStringLiteral("1") : QStringLiteral("0"));
}

QString titleFromFileName(const QString& path)
{
    return ProfileFile::titleFromFileName(path, QStringLiteral(".pop3"));
}

std::vector<qint64> ids(vdb::Database& db)
{
    std::vector<qint64> out;
    vdb::Statement st = db.prepare(QStringLiteral("SELECT ID FROM pop3profiles ORDER BY ID"));
    while (st.next())
        out.push_back(st.integer(0));
    return out;
}

Profile read(vdb::Database& db, qint64 id)
{
    vdb::Statement st = db.prepare(QStringLiteral(
        "SELECT title, address, server, portnumber, username, password, SSL FROM pop3profiles WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next())
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
    // The password stays empty here because column 5 holds its stored form, which the next step
    // opens into p.
    Profile p{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), QString(), st.integer(6) != 0};
    if (!SecretBox::forDataFolder().unprotect(st.text(5), &p.password))
        throw RuntimeError(kSecretError, QStringLiteral("The profile's stored password cannot be opened."));
    return p;
}

qint64 add(vdb::Database& db, const Profile& p)
{
    db.exec(QStringLiteral(
                "INSERT INTO pop3profiles (title, address, server, portnumber, username, password, SSL)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        columnValues(p));
    // Read before any other insert on this connection can replace it.
    return db.lastInsertId();
}

void write(vdb::Database& db, qint64 id, const Profile& p)
{
    std::vector<QVariant> values = columnValues(p);
    // The id comes eighth, after the seven column values, to fill the WHERE placeholder.
    values.push_back(id);
    const qint64 n =
        db.exec(QStringLiteral("UPDATE pop3profiles SET title = ?, address = ?, server = ?, portnumber = ?,"
                               " username = ?, password = ?, SSL = ? WHERE ID = ?"),
            values);
    // SQLite counts a matched row even when its values stay the same, so zero means no row has
    // this id.
    if (n == 0)
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
}

void remove(vdb::Database& db, qint64 id)
{
    // An id without a row deletes nothing and, unlike in write(), is not reported.
    db.exec(QStringLiteral("DELETE FROM pop3profiles WHERE ID = ?"), {id});
}

}  // namespace Pop3Profiles
