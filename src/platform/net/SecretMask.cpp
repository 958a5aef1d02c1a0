/*
 * Hides a password in text in two steps: forms lists the spellings to look for, and apply replaces
 * them one after another in a copy of the text.
 */
#include "SecretMask.h"

#include <algorithm>

namespace SecretMask {

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

QString mask()
{
    return QStringLiteral("********");
}

QStringList forms(const QString& login, const QString& password)
{
    if (password.isEmpty())
        return {};
    const QByteArray p = password.toUtf8(), l = login.toUtf8();
    // The PLAIN forms need entries of their own: Base64 encodes groups of three bytes, so the
    // bytes before the password change how it is spelt.
    QStringList all = {
        password,
        QString::fromLatin1(p.toBase64()),
        QString::fromLatin1((QByteArray(1, '\0') + l + QByteArray(1, '\0') + p).toBase64()),
        QString::fromLatin1((l + QByteArray(1, '\0') + l + QByteArray(1, '\0') + p).toBase64()),
    };
    // With an empty login both PLAIN forms encode the same bytes, two NULs and the password.
    all.removeDuplicates();
    return all;
}

QString apply(const QString& text, const QStringList& secrets, const QString& replacement)
{
    if (secrets.isEmpty() || text.isEmpty())
        return text;
    QStringList ordered = secrets;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString& secret : std::as_const(ordered)) {
        if (secret.isEmpty())
            continue;
        const bool anywhere = secret.size() >= MinAnywhere;
        qsizetype from = 0;
        while (true) {
            const qsizetype i = out.indexOf(secret, from);
            if (i < 0)
                break;
            const qsizetype end = i + secret.size();
            // An edge also counts as free when the secret's own character there is no word
            // character: "a1" stays in "ba1", but "#1" is masked in "x#1".
            const bool starts = i == 0 || !isWordChar(out.at(i - 1)) || !isWordChar(secret.front());
            const bool ends = end == out.size() || !isWordChar(out.at(end)) || !isWordChar(secret.back());
            if (anywhere || (starts && ends)) {
                out.replace(i, secret.size(), replacement);
                // The search goes on behind the replacement; a password "*" would otherwise be
                // found in its own mask without end.
                from = i + replacement.size();
            } else {
                from = i + 1;
            }
        }
    }
    return out;
}

}  // namespace SecretMask
