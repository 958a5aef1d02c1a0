/*
 * Builds the address of the redirect script from a base address, a page key and the interface
 * language. RedirectPage joins the results of the two other functions, which both fall back to a
 * fixed value when the stored one does not fit.
 */
#include "RedirectPage.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "ErrorTrap.h"
#include "Messages.h"
#include "Settings.h"

namespace {

const char* const kDefaultBase = "https://www.velmora.example/redirect/";

}  // namespace

namespace Release2 {

QString RedirectServiceBase()
{
    VBW_PROC("Release2", "RedirectServiceBase");
    QString base = Module1::GetSettingXAnyUser(
        QString::fromLatin1(Module1::AppName), QStringLiteral("Main"), QStringLiteral("RedirectServiceBase"));
    const QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty()) {
        base = QString::fromLatin1(kDefaultBase);
    }
    // RedirectPage appends "redirect.php" directly, so the slash must be there.
    if (!base.endsWith('/')) {
        base += '/';
    }
    return base;
}

QString LanguageCode()
{
    VBW_PROC("Release2", "LanguageCode");
    static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    const QString code = LanguageID().trimmed();
    // " it " gives "IT"; "ENG" has three letters and gives "EN".
    return twoLetters.match(code).hasMatch() ? code.toUpper() : QStringLiteral("EN");
}

QString RedirectPage(const QString& Key)
{
    VBW_PROC("Release2", "RedirectPage");
    QUrl url(RedirectServiceBase() + QStringLiteral("redirect.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), Key);
    query.addQueryItem(QStringLiteral("language"), LanguageCode());
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace Release2
