/*
 * Holds the page's decisions as functions of plain values, so they can be used without a window.
 * One group cleans typed text, one turns throttling numbers into a comparable preset text, and one
 * decides whether sending is possible. The preset functions share one join, so texts made from the
 * table and from the boxes can be compared as strings.
 */
#include "SendPageRules.h"

#include <array>

#include "Module1Text.h"
#include "NumberText.h"
#include "SendSettings.h"
#include "ErrorTrap.h"
#include "ServerAddress.h"

namespace SendPageRules {

namespace {

// The row number is the preset number, and row 1 reads "0;0;1000;30;10;0;0".
constexpr std::array<std::array<int, 7>, 4> kPresets = {{
    {1, 5, 50, 60, 2, 0, 5},
    {0, 0, 1000, 30, 10, 0, 0},
    {2, 10, 20, 60, 2, 1, 10},
    {5, 10, 20, 60, 1, 1, 5},
}};

QString join(const std::array<int, 7>& values)
{
    QStringList parts;
    for (int v : values) {
        parts << QString::number(v);
    }
    return parts.join(QLatin1Char(';'));
}

}  // namespace

std::optional<ServerAndPort> splitServer(const QString& text)
{
    const auto split = ServerAddress::split(text);
    if (!split) {
        return std::nullopt;
    }
    return ServerAndPort{split->host, NumberText::leadingNumberText(split->portText)};
}

QString CorrectDomain(const QString& DomainName)
{
    VBW_PROC("SendPageRules", "CorrectDomain", VBW_ARG(DomainName));
    return heloSafeName(DomainName);
}

QString heloSafeName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // The ranges are spelled out because QChar's own letter test also accepts non-ASCII
        // letters. "büro_1.test" becomes "bro1.test".
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-') {
            out += c;
        }
    }
    return out;
}

QString GetSuggested(int n)
{
    VBW_PROC("SendPageRules", "GetSuggested", VBW_ARG(n));
    if (n < 0 || n >= int(kPresets.size())) {
        return join({0, 0, 0, 0, 0, 0, 0});
    }
    return join(kPresets[std::size_t(n)]);
}

QString actualPreset(const QStringList& boxTexts)
{
    std::array<int, 7> values{};
    for (int i = 0; i < 7 && i < boxTexts.size(); ++i) {
        // Missing or unreadable boxes count as 0, and texts after the seventh are ignored.
        values[std::size_t(i)] = NumberText::readInt16(boxTexts[i]).value_or(0);
    }
    return join(values);
}

int matchingPreset(const QString& actual)
{
    int found = -1;
    // The four rows differ, so at most one matches. Seven zeros match none.
    for (int i = 0; i < int(kPresets.size()); ++i) {
        if (GetSuggested(i) == actual) {
            found = i;
        }
    }
    return found;
}

ButtonInputs buttonInputs(const SendSettings& settings, bool listChosen)
{
    ButtonInputs in;
    in.listChosen = listChosen;
    in.direct = !settings.relay;
    in.retrySmtp = settings.retrySmtp;
    in.auth = settings.authenticate;
    in.sender = settings.sender;
    in.server = settings.server;
    in.user = settings.userName;
    in.password = settings.password.open();
    return in;
}

bool serverSettingsComplete(const ButtonInputs& in)
{
    if (in.server.trimmed().isEmpty()) {
        return false;
    }
    // Without authentication, user name and password are not looked at.
    return !in.auth || (!in.user.trimmed().isEmpty() && !in.password.trimmed().isEmpty());
}

bool canSend(const ButtonInputs& in)
{
    if (!in.listChosen || !Module1::IsValidEmail(in.sender.trimmed())) {
        return false;
    }
    // Direct delivery that retries through the server needs that server too, so it must pass the
    // full check.
    return (in.direct && !in.retrySmtp) || serverSettingsComplete(in);
}

}  // namespace SendPageRules
