#include "Module1Mail.h"

#include <QFile>
#include <QSaveFile>

#include "Charsets.h"
#include "ErrorTrap.h"
#include "MailMessage.h"
#include "Settings.h"
#include "SpecialFolders.h"

namespace Module1 {

QString GetCodifica()
{
    VBW_PROC("Module1", "GetCodifica");
    const QString stored =
        GetSettingX(QString::fromLatin1(AppName), QStringLiteral("Main"), QStringLiteral("Charset"));
    if (!stored.isEmpty()) {
        return stored;
    }
    const QString system = modCharset::GetWinCharset();
    return system.isEmpty() ? QStringLiteral("windows-1252") : system;
}

QString GetMailCharsetFromText(const QString& charsetProperty, const QString& body, const QString& rawSource)
{
    VBW_PROC(
        "Module1", "GetMailCharsetFromText", VBW_ARG(charsetProperty), VBW_ARG(body), VBW_ARG(rawSource));
    if (!charsetProperty.isEmpty()) {
        return charsetProperty;
    }
    // The value ends at a CR: other line ends are made CRs first, so that an LF-only text ends
    // it at the end of its line too.
    QString text = body.isEmpty() ? rawSource : body;
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    const qsizetype at = text.indexOf(QLatin1String("charset"), 0, Qt::CaseInsensitive);
    if (at < 0) {
        return QString();
    }
    const qsizetype from = at + 7;
    qsizetype end = text.size();
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('>') || c == QLatin1Char(' ')) {
            end = i + 1;
            break;
        }
    }
    QString value = text.mid(from, end - from);
    static const QString removed = QStringLiteral(" =\"\r\n>");
    value.removeIf([](QChar c) { return removed.contains(c); });
    return value;
}

QString GetMailCharset(const MailMessage& oMailer)
{
    VBW_PROC("Module1", "GetMailCharset");
    // The source as it was loaded: one composed here anew would name our own default charset,
    // where the caller must fall back to the program's mail charset.
    return GetMailCharsetFromText(
        oMailer.charset(), oMailer.bodyText(), Charsets::decodeUtf8OrWindows1252(oMailer.loadedSource()));
}

bool MsgImportFromFile(MailMessage& oMsg, const QString& sFile)
{
    VBW_PROC("Module1", "MsgImportFromFile", VBW_ARG(sFile));
    // The message library decodes every declared charset on the first load (ISO 8859-2 included),
    // so one load is enough.
    return VBW_TRAP_VALUE(oMsg.loadFromFile(sFile)).value_or(false);
}

void CleanLog(const QString& sPathInput)
{
    VBW_PROC("Module1", "CleanLog", VBW_ARG(sPathInput));
    QFile in(sPathInput);
    if (!in.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        return;
    }
    in.close();
    QByteArray out;
    out.reserve(data.size());
    // Any line end (CR LF, CR, LF) ends a line; the copy is written with CR LF.
    qsizetype start = 0;
    const qsizetype n = data.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && data[end] != '\r' && data[end] != '\n') {
            ++end;
        }
        const QByteArray line = data.mid(start, end - start);
        if (!line.toLower().contains("mailbee")) {
            out += line;
            out += "\r\n";
        }
        if (end < n && data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    // The copy replaces the log only once it is complete.
    QSaveFile copy(sPathInput);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(out) != out.size()) {
        copy.cancelWriting();
        return;
    }
    copy.commit();
}

bool PrintUnicode(const QString& FileName, const QString& sUnicode)
{
    VBW_PROC("Module1", "PrintUnicode", VBW_ARG(FileName), VBW_ARG(sUnicode));
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray bytes;
    bytes.reserve(2 + sUnicode.size() * 2);
    bytes.append('\xFF');
    bytes.append('\xFE');
    for (const QChar c : sUnicode) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    file.write(bytes);
    return file.commit();
}

QString MakeBlank()
{
    VBW_PROC("Module1", "MakeBlank");
    const QString work = modGetDirs::WorkFolder();
    if (work.isEmpty()) {
        return QString();
    }
    const QString path = work + QStringLiteral("~blank.htm");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    file.write("<HTML><BODY></BODY></HTML>");
    return file.commit() ? path : QString();
}

}  // namespace Module1
