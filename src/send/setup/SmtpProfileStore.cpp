/*
 * Keeps SMTP profiles as rows of smtpprofiles, with values bound as parameters. add() and write()
 * put the password in its protected form before their statement runs, so a failure there throws
 * with the table untouched. read() turns the stored form back into the plain password.
 */
#include "SmtpProfileStore.h"

#include "Database.h"
#include "NumberText.h"
#include "RuntimeError.h"
#include "SecretBox.h"

namespace {

constexpr int kSecretError = 30999;

QString cut(const QString& s)
{
    // A longer value is shortened without an error, so read() can return less than was given. The
    // protected password is not passed through here, since a shortened form could not be opened
    // again.
    return s.left(255);
}

QString protectedForm(const QString& plain)
{
    // An empty password is stored as empty text and never reaches the secret box.
    if (plain.isEmpty()) {
        return QString(QLatin1String(""));
    }
    QString out;
    if (!SecretBox::forDataFolder().protect(plain, &out)) {
        throw RuntimeError(
            kSecretError, QStringLiteral("The profile's password cannot be protected for storing."));
    }
    return out;
}

}  // namespace

std::vector<qint64> SmtpProfileStore::ids()
{
    std::vector<qint64> out;
    vdb::Statement st = m_db->prepare(QStringLiteral("SELECT ID FROM smtpprofiles ORDER BY ID"));
    while (st.next()) {
        out.push_back(st.integer(0));
    }
    return out;
}

SmtpProfileStore::Profile SmtpProfileStore::read(qint64 id)
{
    vdb::Statement st = m_db->prepare(QStringLiteral(
        "SELECT title, server, username, password, portnumber, auth, SSL FROM smtpprofiles WHERE ID = ?"));
    st.bind(1, id);
    if (!st.next()) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
    }
    Profile p;
    p.title = st.text(0);
    p.server = st.text(1);
    p.username = st.text(2);
    if (!SecretBox::forDataFolder().unprotect(st.text(3), &p.password)) {
        throw RuntimeError(kSecretError, QStringLiteral("The profile's stored password cannot be opened."));
    }
    p.port = st.text(4);
    // A number other than 0 counts as set; add() and write() store 1 or 0.
    p.auth = NumberText::read(st.text(5)) != 0;
    p.ssl = NumberText::read(st.text(6)) != 0;
    return p;
}

qint64 SmtpProfileStore::add(const Profile& p)
{
    const QString pw = protectedForm(p.password);
    m_db->exec(
        QStringLiteral("INSERT INTO smtpprofiles (title, server, username, password, portnumber, auth, SSL)"
                       " VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {cut(p.title), cut(p.server), cut(p.username), pw, cut(p.port), p.auth ? 1 : 0, p.ssl ? 1 : 0});
    return m_db->lastInsertId();
}

void SmtpProfileStore::write(qint64 id, const Profile& p)
{
    const QString pw = protectedForm(p.password);
    const qint64 n = m_db->exec(
        QStringLiteral(
            "UPDATE smtpprofiles SET title = ?, server = ?, username = ?, password = ?, portnumber = ?,"
            " auth = ?, SSL = ? WHERE ID = ?"),
        {cut(p.title), cut(p.server), cut(p.username), pw, cut(p.port), p.auth ? 1 : 0, p.ssl ? 1 : 0, id});
    // No row matched the id, so the edit was not stored; the caller gets the same error as from
    // read().
    if (n == 0) {
        throw vdb::DbError(0, vdb::JetError::RecordDeleted, QStringLiteral("The profile was deleted."));
    }
}

void SmtpProfileStore::remove(qint64 id)
{
    // The row count is not looked at, so an id that is already gone is no error here.
    m_db->exec(QStringLiteral("DELETE FROM smtpprofiles WHERE ID = ?"), {id});
}
