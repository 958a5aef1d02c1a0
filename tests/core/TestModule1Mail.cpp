// Mail charsets, message files, the mailbox log and the scratch pages.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MailMessage.h"
#include "Module1Mail.h"
#include "Settings.h"
#include "SpecialFolders.h"

namespace {
// Holds the mail half of Module1 to exact results: the charset a message declares, loading a
// message from disk, tidying a log and writing pages. The file tests work in a temporary folder of
// their own or in the program's work folder, and compare raw bytes, so line ends and byte order
// marks count. A file that does not open reads as "<missing>", which keeps it apart from an empty
// one. The stored charset setting is shared state, and the test that sets it deletes it again.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// WriteOnly empties an existing file first, so old content is replaced. ASSERT_TRUE returns from
// this helper alone: a failed open marks the test as failed, but the test goes on.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
}  // namespace

TEST(GetMailCharset, PropertyFirstThenTheTextRule)
{
    // The property wins over the body. The raw text counts when the body is empty: "no
    // declaration" in the body hides the charset in the raw text beside it. A value ends at a
    // quote, ">", a blank or a line end, and "charset =x" gives nothing because the equals sign
    // must follow the word directly.
    struct Case
    {
        QString property, body, raw, result;
    } cases[] = {
        {"utf-8", "<meta charset=iso-8859-2>", "", "utf-8"},
        {"", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">", "",
            "iso-8859-2"},
        {"", "", "Content-Type: text/plain; charset=\"windows-1250\"\r\nX: y", "windows-1250"},
        {"", "no declaration", "charset=ignored", ""},
        {"", "charset =x", "", ""},
        {"", "one line charset=koi8-r>rest", "", "koi8-r"},
        {"", "CHARSET=utf-8 rest", "", "utf-8"},
        {"", "", "", ""},
        {"", "", "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n", "utf-8"},
        {"", "<meta charset=koi8-r\n>", "", "koi8-r"},
        {"", "", "Content-Type: text/plain; charset=\"iso-8859-5\"\r\n\r\n", "iso-8859-5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Module1::GetMailCharsetFromText(c.property, c.body, c.raw), c.result)
            << c.body.toStdString();
    }
}

TEST(GetMailCharset, MessageWithoutCharsetOrBodyGivesTheEmptyText)
{
    // Made here, with no charset and no body: the caller falls back to the program's charset,
    // whatever our own writing of the message would declare.
    MailMessage made;
    made.setSubject(QStringLiteral("x"));
    EXPECT_EQ(Module1::GetMailCharset(made), QString());
    // Loaded with LF line ends and an empty body: the value ends with its line.
    MailMessage loaded;
    // The Content-Type here names no charset and the body is empty, so the search goes through the
    // raw text and finds the X-Note header.
    ASSERT_TRUE(loaded.loadFromBytes("From: a@b.c\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n"
                                     "X-Note: charset=windows-1250\nMIME-Version: 1.0\n\n--b--\n"));
    EXPECT_EQ(loaded.bodyText(), QString());
    EXPECT_EQ(Module1::GetMailCharset(loaded), QStringLiteral("windows-1250"));
}

TEST(GetCodifica, SettingThenSystem)
{
    const QString app = QString::fromLatin1(Module1::AppName);
    Module1::SaveSettingX(app, "Main", "Charset", "iso-8859-15");
    EXPECT_EQ(Module1::GetCodifica(), QStringLiteral("iso-8859-15"));
    // The setting has to go before the next check, or it would hide the system's charset.
    Module1::DeleteSettingX(app, "Main", "Charset");
    const QString system = modCharset::GetWinCharset();
    EXPECT_EQ(Module1::GetCodifica(), system.isEmpty() ? QStringLiteral("windows-1252") : system);
}

TEST(MsgImportFromFile, LoadsAFileAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("m.eml");
    // The bytes B1 E6 are "ą" and "ć" in iso-8859-2, so the body check below passes only if the
    // declared charset was used to decode them.
    write(file,
        "From: a@x.org\r\nTo: b@y.org\r\nSubject: Hi\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        "\xb1\xe6\r\n");
    MailMessage msg;
    EXPECT_TRUE(Module1::MsgImportFromFile(msg, file));
    EXPECT_EQ(Module1::GetMailCharset(msg), QStringLiteral("iso-8859-2"));
    EXPECT_TRUE(msg.bodyText().startsWith(QStringLiteral("ąć")));
    MailMessage other;
    EXPECT_FALSE(Module1::MsgImportFromFile(other, dir.filePath("missing.eml")));
}

TEST(CleanLog, DropsLibraryLinesAndEndsEveryLineWithCrLf)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("pop3.log");
    // Five lines with mixed ends: CrLf, a lone Lf, a lone Cr, and none after the last. Two name
    // the library in different letter case and go; the other three come back with CrLf each.
    write(log, "USER x\r\nMailBee component v1\nSTAT\rmailbee: done\r\nQUIT");
    Module1::CleanLog(log);
    EXPECT_EQ(read(log), QByteArray("USER x\r\nSTAT\r\nQUIT\r\n"));
    // No working file may stay beside the log, and a missing log must not be created by cleaning
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pop3.log"});
    Module1::CleanLog(dir.filePath("missing.log"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"pop3.log"});
}

TEST(PrintUnicode, ByteOrderMarkAndLittleEndianUnits)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("page.htm");
    // Longer than the page that follows, so bytes left over from the old content would show.
    write(file, QByteArray(100, 'z'));
    ASSERT_TRUE(Module1::PrintUnicode(file, QStringLiteral("aè")));
    // The length 6 is given because the data holds zero bytes, where a plain literal would end:
    // two bytes of mark, then two for each of the two characters. The literal is split since "a"
    // after \xFE would be read as another hex digit.
    EXPECT_EQ(read(file),
        QByteArray("\xFF\xFE"
                   "a\0\xE8\0",
            6));
    ASSERT_TRUE(Module1::PrintUnicode(file, QString()));
    EXPECT_EQ(read(file), QByteArray("\xFF\xFE"));
}

TEST(MakeBlank, WritesTheEmptyPageInTheWorkFolder)
{
    const QString path = Module1::MakeBlank();
    ASSERT_FALSE(path.isEmpty());
    // The name is added straight to the folder, so WorkFolder must end with its separator.
    EXPECT_EQ(path, modGetDirs::WorkFolder() + QStringLiteral("~blank.htm"));
    write(path, "something much longer than the page that will replace it");
    EXPECT_EQ(Module1::MakeBlank(), path);
    EXPECT_EQ(read(path), QByteArray("<HTML><BODY></BODY></HTML>"));
}
