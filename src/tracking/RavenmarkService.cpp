/*
 * Finds the service's addresses, sends it form requests and turns its answers into a status and a
 * text to show. PostToApi is the way out: it gets the API base from address, encodes the fields
 * and returns the raw answer. IsSuccess and ErrorText read that answer by cutting it into lines
 * with SplitAnswer, and RavenmarkError puts the resulting text in a box. The cached addresses are
 * the shared state; they last for the run unless resetAddressCache empties them.
 */
#include "RavenmarkService.h"

#include <QUrl>

#include <limits>

#include "DialogService.h"
#include "ErrorTrap.h"
#include "HttpRequest.h"
#include "RedirectPage.h"
#include "Settings.h"
#include "Module1Text.h"

namespace {

const char* const kServiceHost = "https://www.ravenmark.example";
constexpr int kTimeoutSeconds = 30;

QString app()
{
    return QString::fromLatin1(Module1::AppName);
}

bool isHttps(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

struct Getter
{
    const char* setting;  // fallback setting of section Ravenmark
    const char* defaultPath;  // on the service's host
    const char* redirectKey;  // nullptr: the API script
};

const Getter kApi{"ApiUrl", "/api/", nullptr};
const Getter kLogin{"LoginUrl", "/ravenmark/auth/login/", "login"};
const Getter kRegister{"RegisterUrl", "/velmora/register/", "register"};
const Getter kHome{"HomeUrl", "/velmora/", "home"};

// The getter is recognised by its address, not its content, so callers must pass the constants
// above by reference. A copy, or a new getter without its own branch, would share the cache of
// kHome.
QString& cacheOf(const Getter& g)
{
    static QString api, login, reg, home;
    if (&g == &kApi)
        return api;
    if (&g == &kLogin)
        return login;
    if (&g == &kRegister)
        return reg;
    return home;
}

QString address(const Getter& g)
{
    VBW_PROC("modRavenmark", "address", VBW_ARG(QString::fromLatin1(g.setting)));
    QString fallback = modRavenmark::TrimBlanks(
        Module1::GetSettingX(app(), QStringLiteral("Ravenmark"), QString::fromLatin1(g.setting)));
    // The fallback is not tested for https here; PostToApi does that itself before it sends a
    // password.
    if (fallback.isEmpty())
        fallback = QString::fromLatin1(kServiceHost) + QString::fromLatin1(g.defaultPath);
    QString& cache = cacheOf(g);
    // Only an address accepted from the redirect service gets into the cache. After a fallback the
    // cache stays empty, so the next call asks the service again.
    if (!cache.isEmpty())
        return cache;

    const QString base = Release2::RedirectServiceBase();
    if (!isHttps(base)) {
        // The answer decides where the password goes: never asked for in clear.
        qWarning("Tracking: the redirect service is not an https address; the stored address is used");
        return fallback;
    }
    QString url;
    QString prefix;
    if (!g.redirectKey) {
        url = base + QStringLiteral("ravenmark_apiurl.php");
        prefix = QStringLiteral("APIURL=");
    } else {
        // RavenmarkLangID brings its own "&", so the query reads "key=login&language=" followed by
        // the language code.
        url = base + QStringLiteral("ravenmark_systemurls.php?key=") + QString::fromLatin1(g.redirectKey)
            + modRavenmark::RavenmarkLangID();
        prefix = QStringLiteral("SYSTEMURL=");
    }
    const QString answer = Module1::GetUrlResponse(url, QString(), kTimeoutSeconds, true);
    if (!answer.startsWith(prefix))
        return fallback;
    QString value = answer.mid(prefix.size());
    value.remove(QLatin1Char('\r'));
    value.remove(QLatin1Char('\n'));
    value = modRavenmark::TrimBlanks(value);
    if (!isHttps(value)) {
        qWarning("Tracking: the redirect service named an address that is not https; it is refused");
        return fallback;
    }
    cache = value;
    return value;
}

}  // namespace

namespace modRavenmark {

QString TrimBlanks(const QString& text)
{
    return Module1::TrimSpaces(text);
}

QStringList SplitAnswer(const QString& Response)
{
    QStringList lines;
    QString current;
    bool open = false;
    for (qsizetype i = 0; i < Response.size(); ++i) {
        const QChar c = Response.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            open = false;
            if (c == QLatin1Char('\r') && i + 1 < Response.size() && Response.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
            open = true;
        }
    }
    if (open || lines.isEmpty())
        lines << current;
    return lines;
}

QString AnswerStatus(const QString& Response)
{
    return TrimBlanks(SplitAnswer(Response).value(0));
}

bool IsSuccess(const QString& Response)
{
    return AnswerStatus(Response) == QLatin1String("00");
}

qint64 StatusCode(const QString& status)
{
    qint64 value = 0;
    for (const QChar c : status) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const int d = c.unicode() - '0';
        // Tested before multiplying, so the value cannot overflow. A longer run of digits gives
        // the largest qint64, which still counts as an error code above zero.
        if (value > (std::numeric_limits<qint64>::max() - d) / 10)
            return std::numeric_limits<qint64>::max();
        value = value * 10 + d;
    }
    return value;
}

QString GenericErrorText()
{
    return QStringLiteral("An error occurred while comunicating with Ravenmark server.\r\n"
                          "Please check your Internet connection settings and make sure\r\n"
                          "you are connected to the Internet.\r\n\r\n"
                          "If the problem persists, please try again later.");
}

QString ErrorText(const QString& Response)
{
    const QStringList lines = SplitAnswer(Response);
    const QString status = TrimBlanks(lines.value(0));
    if (status == QLatin1String("00"))
        return QString();
    // "7" alone shows "7", and "7\r\nUnknown user" shows "Unknown user". "Timeout" and an empty
    // answer have no leading digits, so their code is 0 and they get the generic text.
    if (StatusCode(status) > 0) {
        if (lines.size() < 2)
            return status;
        return TrimBlanks(lines.at(1));
    }
    return GenericErrorText();
}

QString EncodeValue(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // The bytes are made unsigned because a plain char may be negative, and the shift below
        // would then index outside the hex table. A space becomes "%20" and "é", two bytes in
        // UTF-8, becomes "%C3%A9".
        const unsigned char b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0x0F]);
        }
    }
    return out;
}

QString RequestBody(const Fields& fields)
{
    QString body;
    for (const auto& f : fields) {
        if (!body.isEmpty())
            body += QLatin1Char('&');
        // Only the value is encoded; names go in as they are and must be plain letters or digits.
        body += f.first + QLatin1Char('=') + EncodeValue(f.second);
    }
    return body;
}

QString PostToApi(const QString& script, const Fields& fields, bool carriesPassword)
{
    VBW_PROC("modRavenmark", "PostToApi", VBW_ARG(script));
    const QString base = RavenmarkApiUrl_New();
    if (carriesPassword) {
        // The empty answer returned here is no success for IsSuccess, and ErrorText turns it into
        // the generic text.
        if (!isHttps(base)) {
            qWarning("Tracking: the service's address is not https; the account is not sent");
            return QString();
        }
        for (const auto& f : fields) {
            if (f.first == QLatin1String("p") && !f.second.isEmpty()) {
                VBWPROTECTOR::registerSecret(f.second);
                // The body carries the encoded form, which differs from the typed one as soon as
                // the password holds anything but ASCII letters and digits: "a&b" is sent as
                // "a%26b". Both are registered before the request starts.
                VBWPROTECTOR::registerSecret(EncodeValue(f.second));
            }
        }
    }
    // The script name is appended without a separator, so the API base must end with "/", as the
    // default path does.
    return Module1::GetUrlResponse(base + script, RequestBody(fields), kTimeoutSeconds, true);
}

QString RavenmarkApiUrl_New()
{
    return address(kApi);
}

QString RavenmarkLoginUrl_New()
{
    return address(kLogin);
}

QString RavenmarkRegisterUrl_New()
{
    return address(kRegister);
}

QString RavenmarkHomeUrl_New()
{
    return address(kHome);
}

QString RavenmarkLangID()
{
    return QStringLiteral("&language=") + Release2::LanguageCode();
}

void resetAddressCache()
{
    cacheOf(kApi).clear();
    cacheOf(kLogin).clear();
    cacheOf(kRegister).clear();
    cacheOf(kHome).clear();
}

bool RavenmarkVerifyLogin(const QString& Username, const QString& Password, bool Silent)
{
    VBW_PROC(
        "modRavenmark", "RavenmarkVerifyLogin", VBW_ARG(Username), VBW_SECRET(Password), VBW_ARG(Silent));
    const QString answer = PostToApi(QStringLiteral("listmailings.php"),
        {{QStringLiteral("l"), Username}, {QStringLiteral("p"), Password}}, true);
    if (IsSuccess(answer))
        return true;
    if (!Silent)
        RavenmarkError(answer, false);
    return false;
}

int RavenmarkError(const QString& Response, bool AskUser)
{
    VBW_PROC("modRavenmark", "RavenmarkError", VBW_ARG(AskUser));
    const QString text = ErrorText(Response);
    if (text.isEmpty())
        return 0;
    if (AskUser) {
        const QMessageBox::StandardButton b = DialogService::show(
            DialogService::Icon::Warning, text, QMessageBox::Retry | QMessageBox::Cancel, ServiceErrorBox);
        // UpdateSent compares this result with 4 to decide whether to post again; closing the box
        // without Retry counts as Cancel.
        return b == QMessageBox::Retry ? 4 : 2;
    }
    DialogService::show(DialogService::Icon::Warning, text, QMessageBox::Ok, ServiceErrorBox);
    return 0;
}

}  // namespace modRavenmark
