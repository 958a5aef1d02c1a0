/*
 * Exercises MailMessage by building, encoding, saving and loading messages, and by feeding it
 * input it must refuse. Most tests that write a message go through saveAndInspectPath, which saves
 * it to a new folder, has a Python script describe the file as JSON and checks the rules common to
 * saved messages. The tests then compare that description with what was set, and often load the
 * file into a second MailMessage to see that nothing changed on the way. Table-driven suites run
 * one such path over many charsets, headers, address forms and stored sample messages.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

#include "Charsets.h"
#include "MailMessage.h"
#include "TestEnvironment.h"

namespace {

// The build has to define this macro. The sample messages lie in the folder it names, and the
// Python script lies one level above.
const QString kData = QStringLiteral(VELMORA_TEST_DATA_DIR);

// Runs Python's email package over a file: an independent reading of what we wrote.
QJsonObject inspect(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        {QDir(kData).filePath(QStringLiteral("../inspect_message.py")), path});
    // A script that does not start, runs past 30 seconds or ends with an error gives an empty
    // object. ADD_FAILURE does not stop the test, so the checks after it still run, on missing
    // keys.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "inspector failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray pngBytes(int variant)
{
    // A valid 1x1 PNG; the variant byte goes into a private chunk so that files differ.
    QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    // The byte goes after the decoded picture, so pngBytes(1) and pngBytes(2) have the same size
    // and differ in the last byte alone. That is enough to tell which picture ended up where.
    png.append(char(variant));
    return png;
}

// Makes missing parent folders first, so callers can write "/pics/logo.png" straight away. ASSERT
// in a helper leaves only the helper: the calling test is marked failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file, so callers should
    // compare with bytes that are not empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the path so that the caller can load the same file again, and hands over the description
// through out, which must not be null. The expectations here apply to the message of each caller,
// so a test that only calls this already checks line ends, line length and defects.
QString saveAndInspectPath(const MailMessage& m, QJsonObject* out)
{
    const QString path =
        QDir(TestEnvironment::newFolder(QStringLiteral("msg"))).filePath(QStringLiteral("m.eml"));
    EXPECT_TRUE(m.saveToFile(path)) << m.errorText().toStdString();
    *out = inspect(path);
    // This check also catches a failed script: a missing key reads as false here, while a missing
    // longest_line reads as 0 and a missing defects list as empty, and both of those would pass.
    EXPECT_TRUE((*out)[QStringLiteral("crlf_only")].toBool()) << path.toStdString();
    // RFC 5322 allows at most 998 characters in a line, not counting CR LF.
    EXPECT_LE((*out)[QStringLiteral("longest_line")].toInt(), 998);
    EXPECT_TRUE((*out)[QStringLiteral("defects")].toArray().isEmpty())
        << QJsonDocument((*out)[QStringLiteral("defects")].toArray()).toJson().toStdString();
    return path;
}

bool isAsciiBytes(const QByteArray& b)
{
    for (char c : b) {
        // Plain char may be signed, in which case byte 0xE9 would compare as -23 and slip through.
        // The cast makes it 233. Byte 127, a control character, is refused too.
        if (static_cast<unsigned char>(c) > 126)
            return false;
    }
    return true;
}

QJsonObject partOfType(const QJsonObject& info, const QString& type, int nth = 0)
{
    for (const QJsonValue& v : info[QStringLiteral("parts")].toArray()) {
        // The count goes down only on a part of the right type, because && skips nth-- otherwise.
        // With nth = 1 the first match compares 1 with 0 and leaves 0, and the second match is
        // returned.
        if (v.toObject()[QStringLiteral("type")].toString() == type && nth-- == 0)
            return v.toObject();
    }
    // The empty object makes every field read as an empty string or 0, so a missing part shows up
    // in the caller's comparisons.
    return {};
}

}  // namespace

TEST(MailMessage, HtmlMessageHasAlternativeRelatedPicturesAndAttachments)
{
    const QString dir = TestEnvironment::newFolder(QStringLiteral("html"));
    writeFile(dir + QStringLiteral("/pics/logo.png"), pngBytes(1));
    // The file name holds an en dash, which iso-8859-2 lacks. It must still come through whole, so
    // the name cannot depend on the charset chosen for the bodies.
    writeFile(dir + QStringLiteral("/raport – październik.pdf"),
        QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"));
    // The page is UTF-8 without saying so, and names the same picture twice with different quotes.
    writeFile(dir + QStringLiteral("/page.htm"),
        QByteArray("<html><body><p>Cze\xc5\x9b\xc4\x87</p><img src=\"pics/logo.png\"><img "
                   "src='pics/logo.png'></body></html>"));

    MailMessage m;
    m.setCharset(QStringLiteral("iso-8859-2"));
    ASSERT_TRUE(m.importHtmlFile(dir + QStringLiteral("/page.htm"), true));
    m.setAltBodyText(QStringLiteral("Cześć – tekst"));
    ASSERT_TRUE(m.addAttachment(dir + QStringLiteral("/raport – październik.pdf")));
    ASSERT_TRUE(m.setFrom(QStringLiteral("Łukasz <lukasz@example.pl>")));
    ASSERT_TRUE(m.setTo(QStringLiteral("anna@example.net")));
    ASSERT_TRUE(m.setSubject(QStringLiteral("Zażółć gęślą jaźń")));
    // One picture and one PDF: the picture referenced twice is embedded once.
    ASSERT_EQ(m.attachmentCount(), 2);

    QJsonObject info;
    saveAndInspectPath(m, &info);
    // The picture sits beside the HTML that shows it, inside multipart/related. The PDF belongs to
    // the message as a whole and so stays outside the alternatives.
    EXPECT_EQ(info[QStringLiteral("tree")].toString(),
        QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/"
                       "png)),application/pdf)"));
    const QJsonObject html = partOfType(info, QStringLiteral("text/html"));
    const QJsonObject plain = partOfType(info, QStringLiteral("text/plain"));
    const QJsonObject png = partOfType(info, QStringLiteral("image/png"));
    const QJsonObject pdf = partOfType(info, QStringLiteral("application/pdf"));
    EXPECT_EQ(html[QStringLiteral("charset")].toString(), QStringLiteral("iso-8859-2"));
    EXPECT_EQ(plain[QStringLiteral("charset")].toString(), QStringLiteral("iso-8859-2"));
    // The en dash has no place in iso-8859-2 and arrives as a question mark, while the Polish
    // letters survive. The replace call only builds the expected "Cześć ? tekst".
    EXPECT_EQ(plain[QStringLiteral("text")].toString(),
        QStringLiteral("Cześć &#8211; tekst").replace(QStringLiteral("&#8211;"), QStringLiteral("?")));
    EXPECT_TRUE(html[QStringLiteral("text")].toString().contains(QStringLiteral("Cześć")));
    // Both references point at the one inline part, by its Content-ID.
    const QString cid = png[QStringLiteral("cid")].toString();
    // The Content-ID header has angle brackets that a cid: reference leaves out, so the first and
    // last characters are cut before counting: "<x>" is looked for as "cid:x".
    ASSERT_TRUE(cid.startsWith(QChar('<')) && cid.endsWith(QChar('>')));
    EXPECT_EQ(
        html[QStringLiteral("text")].toString().count(QStringLiteral("cid:") + cid.mid(1, cid.size() - 2)),
        2);
    EXPECT_EQ(png[QStringLiteral("size")].toInt(), pngBytes(1).size());
    EXPECT_EQ(pdf[QStringLiteral("filename")].toString(), QStringLiteral("raport – październik.pdf"));
    EXPECT_EQ(pdf[QStringLiteral("disposition")].toString(), QStringLiteral("attachment"));
    EXPECT_EQ(info[QStringLiteral("subject")].toString(), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_EQ(info[QStringLiteral("from")].toString(), QStringLiteral("Łukasz <lukasz@example.pl>"));
}

// One row of the body suite: what the message is told to use, and what the reader of the saved
// file must report. The text has to fit the charset, or it could not come back unchanged.
struct BodyCase
{
    const char* charset;
    MailMessage::TransferEncoding encoding;
    // Name of the transfer encoding as the script reports it, to be kept in step with the enum
    // value above.
    const char* cte;
    const char* text;  // UTF-8
};

class MailMessageBody : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(MailMessageBody, DeclaredCharsetAndTransferEncodingAreTheOnesChosen)
{
    const BodyCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    MailMessage m;
    m.setCharset(QString::fromLatin1(c.charset));
    m.setBodyFormat(MailMessage::Html);
    m.setBodyText(QStringLiteral("<p>") + text + QStringLiteral("</p>"));
    m.setBodyEncoding(c.encoding);
    // A lone dot ends the message in an SMTP dialogue, and leading dots are doubled there. None of
    // that belongs in a saved file, so these lines must come back exactly as given.
    m.setAltBodyText(text + QStringLiteral("\r\n.\r\n..leading dots\r\nend"));
    m.setAltBodyEncoding(c.encoding);
    m.setSubject(QStringLiteral("x"));

    QJsonObject info;
    saveAndInspectPath(m, &info);
    // The plain text comes first because MIME orders alternatives from the simplest to the
    // richest, and readers prefer the last one they can show.
    EXPECT_EQ(info[QStringLiteral("tree")].toString(),
        QStringLiteral("multipart/alternative(text/plain,text/html)"));
    for (const char* type : {"text/plain", "text/html"}) {
        const QJsonObject part = partOfType(info, QString::fromLatin1(type));
        EXPECT_EQ(part[QStringLiteral("charset")].toString(), QString::fromLatin1(c.charset)) << type;
        EXPECT_EQ(part[QStringLiteral("cte")].toString(), QString::fromLatin1(c.cte)) << type;
        // Contains rather than equals, since the HTML part wraps the text in a paragraph and the
        // plain part has more lines after it.
        EXPECT_TRUE(part[QStringLiteral("text")].toString().contains(text)) << type;
    }
    // The text travels in canonical CR LF form whatever the transfer encoding.
    EXPECT_EQ(partOfType(info, QStringLiteral("text/plain"))[QStringLiteral("text")].toString(),
        text + QStringLiteral("\r\n.\r\n..leading dots\r\nend"));
}

// The same Russian word goes out once in koi8-r and once in windows-1251. Its bytes differ between
// the two, so a part labelled with the wrong one would read back as other letters.
INSTANTIATE_TEST_SUITE_P(Charsets, MailMessageBody,
    ::testing::Values(BodyCase{"utf-8", MailMessage::QuotedPrintable, "quoted-printable", "Grüße, Ωμέγα"},
        BodyCase{"utf-8", MailMessage::Base64, "base64", "Здравствуйте"},
        BodyCase{"iso-8859-2", MailMessage::QuotedPrintable, "quoted-printable", "Żółw"},
        BodyCase{"iso-8859-1", MailMessage::QuotedPrintable, "quoted-printable", "Café"},
        BodyCase{"koi8-r", MailMessage::Base64, "base64", "Привет"},
        BodyCase{"windows-1251", MailMessage::QuotedPrintable, "quoted-printable", "Привет"},
        BodyCase{"shift_jis", MailMessage::Base64, "base64", "日本語"}));

// The 998-character limit itself is checked inside saveAndInspectPath. What is left here is that
// the reader puts the pieces together without a gain or loss.
TEST(MailMessage, LongLinesAreWrappedByTheTransferEncoding)
{
    MailMessage m;
    m.setCharset(QStringLiteral("utf-8"));
    // One line of 3001 characters, three times the limit, with a letter outside ASCII at its end.
    const QString longLine = QString(3000, QChar('a')) + QStringLiteral("é");
    m.setBodyText(longLine);
    // A run of 1500 letters has no blank to fold at, so the line must be split in a way the reader
    // can undo without leaving a blank in the subject.
    m.setSubject(QString(1500, QChar('s')));
    // The opposite case: 1500 characters with a blank after every word, where ordinary folding is
    // possible.
    m.setHeader(QStringLiteral("X-Long"), QStringLiteral("word ").repeated(300));
    QJsonObject info;
    saveAndInspectPath(m, &info);
    EXPECT_EQ(partOfType(info, QStringLiteral("text/plain"))[QStringLiteral("text")].toString(), longLine);
    EXPECT_EQ(info[QStringLiteral("subject")].toString(), QString(1500, QChar('s')));
}

// One row of the header suite. A null displayName marks a header that is read back as one whole
// text; otherwise the value is read as an address list and its first mailbox is checked.
struct HeaderCase
{
    const char* header;
    const char* text;
    const char* charset;
    MailMessage::HeaderEncoding form;
    const char* displayName;  // address headers: the display name a reader finds
};

class MailMessageHeaderWords : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(MailMessageHeaderWords, NonAsciiTextBecomesWordsOfTheChosenFormAndCharset)
{
    const HeaderCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const QString encoded = MailMessage::encodeHeader(
        QString::fromLatin1(c.header), text, QString::fromLatin1(c.charset), c.form);
    // An empty result is how encodeHeader refuses a text, so going on would test nothing.
    ASSERT_FALSE(encoded.isEmpty());
    const QString letter = c.form == MailMessage::QEncoding ? QStringLiteral("Q") : QStringLiteral("B");
    // Captures the charset, the form letter and the payload. The payload may hold neither a blank
    // nor a question mark, so neighbouring words match one by one and not as a single long one.
    const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([QB])\\?([^? ]*)\\?="));
    auto it = word.globalMatch(encoded);
    int words = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        ++words;
        EXPECT_EQ(m.captured(1), QString::fromLatin1(c.charset));
        EXPECT_EQ(m.captured(2), letter);
        // RFC 2047 limits an encoded word to 75 characters, counting charset, form and delimiters.
        EXPECT_LE(m.capturedLength(0), 75);
    }
    // Without this an output that had no encoded word at all would pass, because the loop would
    // never run.
    EXPECT_GT(words, 0);

    MailMessage m;
    // The header is given already encoded, so the checks below show that setHeader lets such words
    // stand and that both readers decode them.
    ASSERT_TRUE(m.setHeader(QString::fromLatin1(c.header), encoded));
    QJsonObject info;
    saveAndInspectPath(m, &info);
    const QString key = QString::fromLatin1(c.header).toLower();
    if (!c.displayName) {
        EXPECT_EQ(info[key].toString(), text);
        EXPECT_EQ(m.header(QString::fromLatin1(c.header)), text);
    } else {
        // The script lists each mailbox as a pair, display name first and address second.
        const QJsonArray first = info[key + QStringLiteral("_addresses")].toArray().at(0).toArray();
        EXPECT_EQ(first.at(0).toString(), QString::fromUtf8(c.displayName));
        EXPECT_EQ(first.at(1).toString(), MailMessage::bareAddress(text));
        // The address follows the name, hence startsWith. The name is shown without quotes when it
        // needs none, even if it was given in quotes, as "Ольга Петрова" is.
        EXPECT_TRUE(m.header(QString::fromLatin1(c.header)).startsWith(QString::fromUtf8(c.displayName)));
    }
}

// The subject ending in "_=?" holds the characters that have a meaning of their own in the Q form
// and must be escaped. The iso-2022-jp row uses a charset that switches state by escape sequences,
// so every word has to be complete in itself.
INSTANTIATE_TEST_SUITE_P(Forms, MailMessageHeaderWords,
    ::testing::Values(
        HeaderCase{"Subject", "Zażółć gęślą jaźń", "iso-8859-2", MailMessage::QEncoding, nullptr},
        HeaderCase{"Subject", "Zażółć gęślą jaźń", "iso-8859-2", MailMessage::BEncoding, nullptr},
        HeaderCase{
            "Subject", "Новости недели: скидки до 50% на всё _=?", "utf-8", MailMessage::QEncoding, nullptr},
        HeaderCase{"Subject", "Новости недели: очень длинная тема письма, которая не помещается в одно слово",
            "koi8-r", MailMessage::BEncoding, nullptr},
        HeaderCase{"Subject", "日本語の件名です", "iso-2022-jp", MailMessage::BEncoding, nullptr},
        HeaderCase{"To", "Jörg \"der Große\" Müller <joerg@example.de>", "iso-8859-1", MailMessage::QEncoding,
            "Jörg \"der Große\" Müller"},
        HeaderCase{
            "To", "\"Ольга Петрова\" <olga@example.ru>", "utf-8", MailMessage::BEncoding, "Ольга Петрова"},
        HeaderCase{"From", "Łukasz Ż. <l@example.pl>", "windows-1250", MailMessage::QEncoding, "Łukasz Ż."}));

TEST(MailMessage, HeaderEncoderKeepsAddressesAndRefusesWhatItCannotEncode)
{
    // Only the display name is encoded: ö is byte F6 in iso-8859-1, giving J=F6rg. The address
    // stays readable, as encoded words are not allowed inside it.
    EXPECT_EQ(MailMessage::encodeHeader(QStringLiteral("To"), QStringLiteral("Jörg <j@example.de>"),
                  QStringLiteral("iso-8859-1"), MailMessage::QEncoding),
        QStringLiteral("=?iso-8859-1?Q?J=F6rg?= <j@example.de>"));
    // Text already in ASCII comes back as given, whichever form is asked for. The comma inside the
    // quotes does not split the second mailbox.
    EXPECT_EQ(MailMessage::encodeHeader(QStringLiteral("To"),
                  QStringLiteral("Jo <j@example.de>, \"Ann, B\" <a@x.org>"), QStringLiteral("utf-8"),
                  MailMessage::BEncoding),
        QStringLiteral("Jo <j@example.de>, \"Ann, B\" <a@x.org>"));
    EXPECT_EQ(MailMessage::encodeHeader(QStringLiteral("Subject"), QStringLiteral("plain"),
                  QStringLiteral("utf-8"), MailMessage::BEncoding),
        QStringLiteral("plain"));
    // Refusals follow, each an empty result: a charset the encoder does not take, a letter that
    // iso-8859-1 lacks, and a text with a line break, which would start a second header.
    EXPECT_TRUE(MailMessage::encodeHeader(QStringLiteral("Subject"), QStringLiteral("ü"),
        QStringLiteral("x-mac-arabic"), MailMessage::QEncoding)
                    .isEmpty());
    EXPECT_TRUE(MailMessage::encodeHeader(
        QStringLiteral("Subject"), QStringLiteral("Ж"), QStringLiteral("iso-8859-1"), MailMessage::QEncoding)
                    .isEmpty());
    EXPECT_TRUE(MailMessage::encodeHeader(QStringLiteral("Subject"), QStringLiteral("a\r\nBcc: x@y"),
        QStringLiteral("utf-8"), MailMessage::QEncoding)
                    .isEmpty());
}

TEST(MailMessage, HeaderValuesAndNamesThatCouldInjectLinesAreRefused)
{
    MailMessage m;
    ASSERT_TRUE(m.setSubject(QStringLiteral("kept")));
    // CR LF, a lone LF, a lone CR and a NUL. Each one alone must be enough to refuse the value.
    const QString bad[] = {QStringLiteral("a\r\nBcc: victim@example.org"), QStringLiteral("a\nb"),
        QStringLiteral("a\rb"), QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")};
    for (const QString& v : bad) {
        EXPECT_FALSE(m.setSubject(v));
        EXPECT_FALSE(m.setTo(v));
    }
    // A refused value leaves the earlier one in place and does not clear it.
    EXPECT_EQ(m.subject(), QStringLiteral("kept"));
    // Names are refused as well: one holding a colon and a blank, one that the message's own
    // bodies and parts decide, and an empty one.
    EXPECT_FALSE(m.setHeader(QStringLiteral("X-Bad: Name"), QStringLiteral("v")));
    EXPECT_FALSE(m.setHeader(QStringLiteral("Content-Type"), QStringLiteral("text/html")));
    EXPECT_FALSE(m.setHeader(QString(), QStringLiteral("v")));
    EXPECT_TRUE(m.setHeader(QStringLiteral("X-Mailer"), QStringLiteral("Velmora")));
    // Header names match whatever their case. The second call returns false because the first has
    // already removed the header.
    EXPECT_TRUE(m.removeHeader(QStringLiteral("x-mailer")));
    EXPECT_FALSE(m.removeHeader(QStringLiteral("X-Mailer")));
    // The written form counts too: neither the refused line nor the removed header may turn up in
    // it.
    const QByteArray raw = m.rawSource();
    EXPECT_FALSE(raw.contains("Bcc"));
    EXPECT_FALSE(raw.contains("X-Mailer"));
}

// One stored message and what loading it must give. An empty charset stands for a file that names
// none. The count in parts takes in the inline ones, and inlineParts says how many of them are
// inline.
struct FixtureCase
{
    const char* file;
    const char* charset;
    MailMessage::BodyFormat format;
    const char* bodyContains;
    const char* altContains;
    int parts;
    int inlineParts;
    const char* subject;
};

class MailMessageFixture : public ::testing::TestWithParam<FixtureCase>
{
};

// Compares the loaded message with the table, saves it, loads the saved copy and compares the two
// messages with each other. The first half catches wrong reading, the second half a loss in
// writing.
TEST_P(MailMessageFixture, LoadedAndSavedAgainKeepsTextPartsAndCharset)
{
    const FixtureCase& c = GetParam();
    MailMessage original;
    ASSERT_TRUE(original.loadFromFile(QDir(kData).filePath(QString::fromLatin1(c.file))))
        << original.errorText().toStdString();
    EXPECT_EQ(original.charset().toLower(), QString::fromLatin1(c.charset));
    EXPECT_EQ(original.bodyFormat(), c.format);
    EXPECT_TRUE(original.bodyText().contains(QString::fromUtf8(c.bodyContains)))
        << original.bodyText().toStdString();
    // An empty text is contained in any other, so this checks something only where the row names a
    // fragment.
    EXPECT_TRUE(original.altBodyText().contains(QString::fromUtf8(c.altContains)));
    EXPECT_EQ(original.attachmentCount(), c.parts);
    EXPECT_EQ(original.subject(), QString::fromUtf8(c.subject));

    QJsonObject info;
    const QString saved = saveAndInspectPath(original, &info);
    EXPECT_EQ(info[QStringLiteral("subject")].toString(), QString::fromUtf8(c.subject));

    MailMessage again;
    ASSERT_TRUE(again.loadFromFile(saved));
    // A message that named no charset is written as UTF-8.
    EXPECT_EQ(
        again.charset().toLower(), c.charset[0] ? original.charset().toLower() : QStringLiteral("utf-8"));
    EXPECT_EQ(again.bodyFormat(), original.bodyFormat());
    EXPECT_EQ(again.bodyText(), original.bodyText());
    EXPECT_EQ(again.altBodyText(), original.altBodyText());
    EXPECT_EQ(again.subject(), original.subject());
    EXPECT_EQ(again.from(), original.from());
    EXPECT_EQ(again.messageId(), original.messageId());
    // Has to stop the test when the counts differ, because the loop uses one index for both lists.
    ASSERT_EQ(again.attachmentCount(), original.attachmentCount());
    int inlineCount = 0;
    for (int i = 0; i < again.attachmentCount(); ++i) {
        const auto& a = again.attachments()[i];
        const auto& b = original.attachments()[i];
        // Compared position by position, so the order of the attachments must also survive saving.
        EXPECT_EQ(a.fileName, b.fileName);
        EXPECT_EQ(a.data, b.data);
        EXPECT_EQ(a.isInline, b.isInline);
        EXPECT_EQ(a.contentId, b.contentId);
        inlineCount += a.isInline ? 1 : 0;
    }
    EXPECT_EQ(inlineCount, c.inlineParts);
    // Python reads the declared charset on every text part.
    for (const QJsonValue& v : info[QStringLiteral("parts")].toArray()) {
        const QJsonObject p = v.toObject();
        // A text file attached to the message is passed over, since it is carried as data and need
        // not share the charset of the bodies.
        if (p[QStringLiteral("type")].toString().startsWith(QStringLiteral("text/"))
            && p[QStringLiteral("disposition")].toString() != QLatin1String("attachment")) {
            EXPECT_EQ(p[QStringLiteral("charset")].toString().toLower(),
                c.charset[0] ? QString::fromLatin1(c.charset) : QStringLiteral("utf-8"));
        }
    }
}

// Fragments use \n line ends, the form in which bodyText returns a body. The inline picture file
// has 2 parts, both inline; the file with two equal names also has 2, neither inline.
INSTANTIATE_TEST_SUITE_P(RealWorld, MailMessageFixture,
    ::testing::Values(FixtureCase{"latin2.eml", "iso-8859-2", MailMessage::PlainText,
                          "ódy.\n\nPozdrawiam\nŁukasz Żółkiewski", "", 0, 0, "Zestawienie za październik"},
        FixtureCase{"cyrillic-utf8.eml", "utf-8", MailMessage::Html, "<b>четверг</b>", "Напоминаем о встрече",
            0, 0, "Напоминание о встрече"},
        FixtureCase{"html-inline-png.eml", "us-ascii", MailMessage::Html, "cid:logo@news.example.com", "", 2,
            2, "November news"},
        FixtureCase{
            "plain-only.eml", "", MailMessage::PlainText, "room 4.\n.\nA line", "", 0, 0, "Meeting moved"},
        FixtureCase{"two-attachments-same-name.eml", "windows-1252", MailMessage::PlainText,
            "attached – both", "", 2, 0, "Reports"}));

TEST(MailMessage, LoadFailuresAreReported)
{
    MailMessage m;
    m.setSubject(QStringLiteral("old"));
    EXPECT_FALSE(m.loadFromFile(QStringLiteral("/nonexistent/file.eml")));
    EXPECT_FALSE(m.errorText().isEmpty());
    // A failed load does not keep the old message: the subject set before it is gone.
    EXPECT_TRUE(m.subject().isEmpty());
    const QString empty = QDir(TestEnvironment::newFolder()).filePath(QStringLiteral("empty.eml"));
    // A file of blank lines has neither a header nor a body and counts as a failure, not as an
    // empty message.
    writeFile(empty, QByteArray("\r\n\r\n"));
    EXPECT_FALSE(m.loadFromFile(empty));
    EXPECT_FALSE(m.errorText().isEmpty());
}

TEST(MailMessage, FileThatCannotBeOpenedOrReadIsReportedByEveryReader)
{
    // /proc/self/mem opens but its first page cannot be read.
    struct Case
    {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"/nonexistent/file.txt", "Cannot open"},
        {"/proc/self/mem", "Cannot read"},
    };
    using Reader = std::function<bool(MailMessage&, const QString&)>;
    // The four calls that read a file are brought to one signature, so each runs against both
    // paths, eight combinations in all.
    const Reader readers[] = {
        [](MailMessage& m, const QString& p) { return m.loadFromFile(p); },
        [](MailMessage& m, const QString& p) { return m.addAttachment(p); },
        [](MailMessage& m, const QString& p) { return m.importHtmlFile(p, true, {}); },
        [](MailMessage& m, const QString& p) { return m.importTextFileAsAltBody(p); },
    };
    for (const Case& c : cases) {
        for (const Reader& read : readers) {
            // A new message for each call, so that an error text left by an earlier one cannot
            // satisfy the check below.
            MailMessage m;
            EXPECT_FALSE(read(m, QString::fromLatin1(c.path))) << c.path;
            // The start of the text tells a file that would not open from one that opened but
            // could not be read.
            EXPECT_TRUE(m.errorText().startsWith(QString::fromLatin1(c.reason)))
                << c.path << " " << m.errorText().toStdString();
        }
    }
}

TEST(MailMessage, TwoAttachmentsOfOneNameAreKeptApartAndRemovedByName)
{
    MailMessage m;
    ASSERT_TRUE(m.loadFromFile(QDir(kData).filePath(QStringLiteral("two-attachments-same-name.eml"))));
    ASSERT_EQ(m.attachmentCount(), 2);
    // Both parts have the same name, so only their bytes show that neither has replaced the other.
    EXPECT_EQ(m.attachments()[0].data, QByteArray("first report\r\n"));
    EXPECT_EQ(m.attachments()[1].data, QByteArray("second report, longer\r\n"));
    EXPECT_FALSE(m.removeAttachmentByName(QStringLiteral("other.txt")));
    // One call removes every attachment of that name, here both.
    EXPECT_TRUE(m.removeAttachmentByName(QStringLiteral("report.txt")));
    EXPECT_EQ(m.attachmentCount(), 0);
    QJsonObject info;
    saveAndInspectPath(m, &info);
    // With nothing attached any more, the body is written as the whole message, without a
    // multipart around it.
    EXPECT_EQ(info[QStringLiteral("tree")].toString(), QStringLiteral("text/plain"));
}

TEST(MailMessage, AttachmentIsSavedUnderASafeBaseName)
{
    MailMessage m;
    MailMessage::Attachment a;
    // Mixes both kinds of separator. If the backslashes were taken as plain letters, the path
    // would enter one oddly named folder and climb twice, landing in dir, one level above inner.
    a.fileName = QStringLiteral("..\\..\\evil/../../escape.txt");
    a.data = "payload";
    m.addAttachment(a);
    const QString dir = TestEnvironment::newFolder(QStringLiteral("save"));
    const QString inner = dir + QStringLiteral("/inner");
    QDir().mkpath(inner);
    ASSERT_TRUE(m.saveAttachment(0, inner));
    // Only the last piece of the name is used, and it ends up in the folder that was asked for.
    EXPECT_EQ(readFile(inner + QStringLiteral("/escape.txt")), QByteArray("payload"));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/escape.txt")));
    // There is one attachment, so index 1 is past the end and gives false.
    EXPECT_FALSE(m.saveAttachment(1, inner));
    // A name with nothing usable in it becomes "attachment". Characters that some file systems
    // forbid become underscores.
    EXPECT_EQ(MailMessage::safeFileName(QStringLiteral("..")), QStringLiteral("attachment"));
    EXPECT_EQ(MailMessage::safeFileName(QStringLiteral("a:b*c?.png")), QStringLiteral("a_b_c_.png"));
}

TEST(MailMessage, HtmlImportEmbedsOnlyPicturesInsideItsOwnFolder)
{
    const QString root = TestEnvironment::newFolder(QStringLiteral("import"));
    const QString site = root + QStringLiteral("/site");
    writeFile(site + QStringLiteral("/pic one.png"), pngBytes(1));
    writeFile(site + QStringLiteral("/sub/deep.png"), pngBytes(2));
    // Has a picture's extension but not a picture's content, so the bytes must decide and not the
    // name.
    writeFile(site + QStringLiteral("/notes.png"), QByteArray("not an image at all"));
    writeFile(root + QStringLiteral("/outside.png"), pngBytes(3));
    // The link lies inside the page's folder while its target does not. Comparing the paths as
    // written would let it through; the target has to be resolved first.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside.png"), site + QStringLiteral("/link.png")));
    // Only the first two references are to be embedded. The blank written as %20 must be decoded
    // to find the file, and the style rule names sub/deep.png a second time. The rest lie outside
    // the folder, are no picture, or are not local files.
    const QByteArray html = "<html><body>"
                            "<img src=\"pic%20one.png\"><img src=\"sub/deep.png\">"
                            "<img src=\"/etc/passwd\"><img src=\"../outside.png\"><img src=\"link.png\">"
                            "<img src=\"file:///etc/hostname\"><img src=\"notes.png\">"
                            "<div style=\"background:url('sub/deep.png')\"></div>"
                            "<img src=\"http://example.com/x.png\"><img src=\"cid:already\">"
                            "</body></html>";
    writeFile(site + QStringLiteral("/page.html"), html);

    MailMessage m;
    ASSERT_TRUE(m.importHtmlFile(site + QStringLiteral("/page.html"), true));
    // Two files are embedded although three references lead to them.
    ASSERT_EQ(m.attachmentCount(), 2);
    // A set, because this comparison is about which pictures were taken and not about their order.
    QSet<QByteArray> embedded;
    for (const auto& a : m.attachments()) {
        EXPECT_TRUE(a.isInline);
        EXPECT_EQ(a.contentType, QStringLiteral("image/png"));
        embedded.insert(a.data);
    }
    EXPECT_EQ(embedded, (QSet<QByteArray>{pngBytes(1), pngBytes(2)}));
    const QString body = m.bodyText();
    // Pictures are numbered as they appear in the page, so index 1 is sub/deep.png. Its id stands
    // twice, in the img tag and in the style rule.
    EXPECT_EQ(body.count(QStringLiteral("cid:") + m.attachments()[1].contentId), 2);
    // The quotes are part of the search, so each value must stand in the page whole and unaltered.
    for (const char* untouched : {"\"/etc/passwd\"", "\"../outside.png\"", "\"link.png\"",
             "\"file:///etc/hostname\"", "\"notes.png\"", "\"http://example.com/x.png\"", "\"cid:already\""})
        EXPECT_TRUE(body.contains(QString::fromLatin1(untouched))) << untouched;

    MailMessage plain;
    // Without embedding, the import still succeeds and simply attaches nothing.
    ASSERT_TRUE(plain.importHtmlFile(site + QStringLiteral("/page.html"), false));
    EXPECT_EQ(plain.attachmentCount(), 0);
    EXPECT_FALSE(plain.importHtmlFile(site + QStringLiteral("/missing.html"), true));
}

TEST(MailMessage, InlinePartsAreExtractedAndReferencesRewritten)
{
    MailMessage m;
    ASSERT_TRUE(m.loadFromFile(QDir(kData).filePath(QStringLiteral("html-inline-png.eml"))));
    const QString folder = TestEnvironment::newFolder(QStringLiteral("extract"));
    // The files go into a subfolder of that name below the folder, and the references use the
    // subfolder alone. The page therefore works only when stored in the folder itself.
    const QString html = m.htmlWithInlinePartsExtracted(folder, QStringLiteral("~files"));
    ASSERT_FALSE(html.isEmpty()) << m.errorText().toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("cid:")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"~files/logo.png\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"~files/image\"")));
    EXPECT_EQ(readFile(folder + QStringLiteral("/~files/logo.png")), m.attachments()[0].data);
    EXPECT_EQ(readFile(folder + QStringLiteral("/~files/image")), m.attachments()[1].data);
    // Byte 89 and the letters PNG open every PNG file, which shows that the data was decoded
    // before it was written.
    EXPECT_TRUE(readFile(folder + QStringLiteral("/~files/logo.png")).startsWith("\x89PNG"));
}

TEST(MailMessage, MessageObjectRolesOfTheMailbox)
{
    MailMessage m;
    ASSERT_TRUE(m.loadFromFile(QDir(kData).filePath(QStringLiteral("latin2.eml"))));
    // The id is returned without the angle brackets it has in a header.
    EXPECT_EQ(m.messageId(), QStringLiteral("6553A1FC.4030708@example.pl"));
    EXPECT_EQ(m.from(), QStringLiteral("Łukasz Żółkiewski <lukasz@example.pl>"));
    EXPECT_EQ(MailMessage::bareAddress(m.from()), QStringLiteral("lukasz@example.pl"));
    // The older form, an address followed by a name in parentheses, gives the address too. A text
    // without an address gives an empty string.
    EXPECT_EQ(MailMessage::bareAddress(QStringLiteral("a@b.c (Comment)")), QStringLiteral("a@b.c"));
    EXPECT_EQ(MailMessage::bareAddress(QStringLiteral("no address")), QString());
    // Compared in UTC, so the zone written in the header does not matter.
    EXPECT_EQ(m.dateValue().toUTC(), QDateTime(QDate(2023, 11, 14), QTime(8, 12, 28), Qt::UTC));
    EXPECT_EQ(m.header(QStringLiteral("x-missing")), QString());
    EXPECT_TRUE(m.header(QStringLiteral("received")).contains(QStringLiteral("for <anna@example.net>")));
    // 28592 is the Windows code page number of iso-8859-2.
    EXPECT_EQ(m.codePage(), 28592);
}

struct AddressCase
{
    // Becomes part of the test's name, so it must be unique and use only letters and digits.
    const char* name;
    const char* text;
    const char* charset;
    // What an independent reader finds: "group|name|address" per mailbox, the group empty outside
    // a group, joined by "; ".
    const char* mailboxes;
};

class MailMessageAddresses : public ::testing::TestWithParam<AddressCase>
{
};

// Four readings must agree: the text shown after setting, the text after giving that back, the
// script's view of the saved file, and the message loaded from it.
TEST_P(MailMessageAddresses, AddressHeaderRoundTripsAndReadsTheSameElsewhere)
{
    const AddressCase& c = GetParam();
    MailMessage m;
    m.setCharset(QString::fromLatin1(c.charset));
    ASSERT_TRUE(m.setTo(QString::fromUtf8(c.text)));
    const QString shown = m.to();
    // What the program shows can be given back unchanged.
    ASSERT_TRUE(m.setTo(shown)) << shown.toStdString();
    EXPECT_EQ(m.to().toStdString(), shown.toStdString());
    // Names outside ASCII must already be encoded in the raw header.
    EXPECT_TRUE(isAsciiBytes(m.rawHeader(QStringLiteral("To"))));

    QJsonObject info;
    const QString path = saveAndInspectPath(m, &info);
    QStringList found;
    for (const QJsonValue& g : info[QStringLiteral("to_groups")].toArray()) {
        const QString group = g.toArray().at(0).toString();
        for (const QJsonValue& a : g.toArray().at(1).toArray())
            found.append(group + QChar('|') + a.toArray().at(0).toString() + QChar('|')
                + a.toArray().at(1).toString());
    }
    EXPECT_EQ(found.join(QStringLiteral("; ")).toStdString(), std::string(c.mailboxes))
        << m.rawHeader(QStringLiteral("To")).toStdString();

    MailMessage again;
    ASSERT_TRUE(again.loadFromFile(path));
    EXPECT_EQ(again.to(), shown);
    // Writing the header in another form must not change which address counts as the first.
    EXPECT_EQ(MailMessage::bareAddress(shown), MailMessage::bareAddress(QString::fromUtf8(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Texts, MailMessageAddresses,
    ::testing::Values(
        AddressCase{"QuotedNonAsciiWithComma", "\"Müller, Jörg\" <j@x.de>", "utf-8", "|Müller, Jörg|j@x.de"},
        AddressCase{"UnquotedAsciiComma", "Doe, John <j@x.org>", "utf-8", "|Doe, John|j@x.org"},
        AddressCase{"UnquotedNonAsciiComma", "Müller, Jörg <j@x.de>", "iso-8859-1", "|Müller, Jörg|j@x.de"},
        AddressCase{"TwoMailboxes", "\"Doe, John\" <j@x.org>, Ann <a@y.org>", "utf-8",
            "|Doe, John|j@x.org; |Ann|a@y.org"},
        AddressCase{"QuotesInsideTheName", "Jo \"the man\" Smith <j@x.org>", "utf-8",
            "|Jo \"the man\" Smith|j@x.org"},
        AddressCase{"EscapedQuotesAndBackslash", "\"Back\\\\slash \\\"q\\\"\" <b@x.org>", "utf-8",
            "|Back\\slash \"q\"|b@x.org"},
        AddressCase{"NonAsciiWithQuotes", "Ünïcode \"Q\" Näme <u@x.org>", "iso-8859-1",
            "|Ünïcode \"Q\" Näme|u@x.org"},
        AddressCase{"Group", "Friends: a@b.org, \"X, Y\" <c@d.org>;, z@y.org", "utf-8",
            "Friends||a@b.org; Friends|X, Y|c@d.org; ||z@y.org"},
        AddressCase{"NonAsciiGroup", "Größte Gruppe: Ölaf <o@x.de>;", "utf-8", "Größte Gruppe|Ölaf|o@x.de"},
        AddressCase{"Comment", "a@b.org (Comment Person)", "utf-8", "|Comment Person|a@b.org"},
        AddressCase{"BareAndAngle", "plain@x.org, <angle@y.org>", "utf-8", "||plain@x.org; ||angle@y.org"},
        AddressCase{"Cyrillic", "Ольга <o@x.ru>, Жанна, Петрова <z@x.ru>", "koi8-r",
            "|Ольга|o@x.ru; |Жанна, Петрова|z@x.ru"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailMessage, EncodedAddressKeepsItsFormAndReadsBackQuoted)
{
    // The merge encodes a display name itself, then sets the header: the words it chose stay.
    const QString encoded = MailMessage::encodeHeader(QStringLiteral("To"),
        QStringLiteral("\"Müller, Jörg\" <j@x.de>"), QStringLiteral("utf-8"), MailMessage::BEncoding);
    ASSERT_TRUE(encoded.startsWith(QStringLiteral("=?utf-8?B?"))) << encoded.toStdString();
    MailMessage m;
    ASSERT_TRUE(m.setTo(encoded));
    // Byte for byte the same: a value that is already encoded is not encoded again.
    EXPECT_EQ(QString::fromLatin1(m.rawHeader(QStringLiteral("To"))), encoded);
    // The quotes return on reading because the decoded name holds a comma. Without them the shown
    // text would look like two mailboxes.
    EXPECT_EQ(m.to(), QStringLiteral("\"Müller, Jörg\" <j@x.de>"));
    // An ASCII name with a comma needs quotes, not an encoded word.
    EXPECT_EQ(MailMessage::encodeHeader(QStringLiteral("To"), QStringLiteral("Doe, John <j@x.org>"),
                  QStringLiteral("utf-8"), MailMessage::QEncoding),
        QStringLiteral("\"Doe, John\" <j@x.org>"));
    // The letter outside ASCII is in the address itself, where no encoded word may stand, so the
    // whole value is refused.
    EXPECT_TRUE(MailMessage::encodeHeader(QStringLiteral("To"), QStringLiteral("Jörg <jörg@x.de>"),
        QStringLiteral("utf-8"), MailMessage::QEncoding)
                    .isEmpty());
}

TEST(MailMessage, ContentIdsThatArePrefixesOfEachOtherExtractToTheirOwnFiles)
{
    MailMessage m;
    m.setBodyFormat(MailMessage::Html);
    // Replacing the text cid:img1 wherever it occurs would turn cid:img10 into f/a.png0. Ids must
    // be compared whole, and without regard to case, as IMG10 shows. An unknown id and a mention
    // in running text stay as they are.
    m.setBodyText(QStringLiteral("<p><img src=\"cid:img1\"><img src='cid:img10'>"
                                 "<div style=\"background:url(cid:img1)\"></div><img src=cid:IMG10>"
                                 "<a href=\"cid:img1x\">kept</a> text about cid:img1 kept</p>"));
    for (int i : {1, 10}) {
        MailMessage::Attachment a;
        // Both parts have this name on purpose, so the second has to be saved as a-2.png and its
        // references must follow.
        a.fileName = QStringLiteral("a.png");
        a.contentType = QStringLiteral("image/png");
        a.contentId = QStringLiteral("img%1").arg(i);
        a.isInline = true;
        // The last byte is 1 or 10, which shows below that each file received its own data.
        a.data = pngBytes(i);
        m.addAttachment(a);
    }
    const QString folder = TestEnvironment::newFolder(QStringLiteral("extract-prefix"));
    const QString html = m.htmlWithInlinePartsExtracted(folder, QStringLiteral("f"));
    ASSERT_FALSE(html.isEmpty()) << m.errorText().toStdString();
    EXPECT_EQ(html.toStdString(),
        std::string("<p><img src=\"f/a.png\"><img src='f/a-2.png'>"
                    "<div style=\"background:url(f/a.png)\"></div><img src=f/a-2.png>"
                    "<a href=\"cid:img1x\">kept</a> text about cid:img1 kept</p>"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/f/a.png")), pngBytes(1));
    EXPECT_EQ(readFile(folder + QStringLiteral("/f/a-2.png")), pngBytes(10));
}

TEST(MailMessage, EncodedWordsAndTheirLinesStayWithinTheirLimits)
{
    struct Case
    {
        const char* header;
        const char* text;
        MailMessage::HeaderEncoding form;
    };
    // The long header name matters: "X-Campaign-Description: " takes 24 characters and leaves 54
    // of 78 on its first line, less than a full word of 75.
    const Case cases[] = {
        {"Subject", "Ünïcödé ümläüts äré éncödéd häré wïth äll thé spécïäl léttérs öf thé wörld",
            MailMessage::QEncoding},
        {"Subject", "Новости недели: очень длинная тема письма, которая не помещается в одно слово",
            MailMessage::BEncoding},
        {"X-Campaign-Description", "Ωραία μέρα για ένα πολύ μακρύ θέμα με ελληνικά γράμματα",
            MailMessage::QEncoding},
        {"To", "\"Jörg-Österreicher Müllerßßßßßßßß, Dr. Ünïcödé Ärztïn\" <joerg@example.de>",
            MailMessage::QEncoding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString header = QString::fromLatin1(c.header);
        const QString text = QString::fromUtf8(c.text);
        MailMessage m;
        ASSERT_TRUE(
            m.setHeader(header, MailMessage::encodeHeader(header, text, QStringLiteral("utf-8"), c.form)));
        QJsonObject info;
        const QString path = saveAndInspectPath(m, &info);
        const QByteArray raw = readFile(path);
        // Everything before the first blank line, so that the body is not measured.
        const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
        static const QRegularExpression word(QStringLiteral("=\\?[^?]+\\?[QB]\\?[^? ]*\\?="));
        bool inHeader = false;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
            // A line that does not begin with a blank or tab opens a new header. A folded line
            // does, and so keeps the answer found for the header it continues.
            if (!l.startsWith(' ') && !l.startsWith('\t'))
                inHeader = l.startsWith(QByteArray(c.header) + ":");
            if (!inHeader)
                continue;
            // RFC 5322 recommends lines of no more than 78 characters, far below the hard limit
            // checked while saving.
            EXPECT_LE(l.size(), 78) << l.toStdString();
            auto it = word.globalMatch(QString::fromLatin1(l));
            while (it.hasNext())
                EXPECT_LE(it.next().capturedLength(0), 75) << l.toStdString();
        }
        if (header == QLatin1String("To")) {
            // Python's reader puts a blank between adjacent encoded words of a display name,
            // where RFC 2047 has it dropped; GMime's reading is checked exactly.
            const QJsonArray first = info[QStringLiteral("to_addresses")].toArray().at(0).toArray();
            EXPECT_EQ(first.at(0).toString().remove(QChar(' ')).toStdString(),
                std::string("Jörg-ÖsterreicherMüllerßßßßßßßß,Dr.ÜnïcödéÄrztïn"));
            EXPECT_EQ(m.to().toStdString(),
                std::string("\"Jörg-Österreicher Müllerßßßßßßßß, Dr. Ünïcödé Ärztïn\" <joerg@example.de>"));
        } else if (header == QLatin1String("Subject")) {
            EXPECT_EQ(info[QStringLiteral("subject")].toString(), text);
        }
        MailMessage again;
        ASSERT_TRUE(again.loadFromFile(path));
        EXPECT_EQ(again.header(header).toStdString(),
            (header == QLatin1String("To") ? m.to() : text).toStdString());
    }
}

TEST(MailMessage, MessageInACharsetWithoutConverterIsSavedAsItCame)
{
    // The bytes above 127 have no known meaning in this charset, so they can be kept only by never
    // converting them.
    const QByteArray source =
        "From: a@b.example\r\nTo: c@d.example\r\nSubject: unknown\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=x-unknown\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        "caf\xe9 \x8f\x90 body\r\n";
    MailMessage m;
    ASSERT_TRUE(m.loadFromBytes(source)) << m.errorText().toStdString();
    EXPECT_EQ(m.charset(), QStringLiteral("x-unknown"));
    // As long as nothing has been changed, the source is returned byte for byte and not built
    // anew.
    EXPECT_EQ(m.rawSource(), source) << m.errorText().toStdString();
    const QString path =
        QDir(TestEnvironment::newFolder(QStringLiteral("unknown"))).filePath(QStringLiteral("m.eml"));
    ASSERT_TRUE(m.saveToFile(path)) << m.errorText().toStdString();
    EXPECT_EQ(readFile(path), source);
    // Once changed, it cannot be written in that charset, and says so.
    m.setBodyText(QStringLiteral("new text"));
    // An empty source is the failure sign, and the error names the charset that stood in the way.
    EXPECT_TRUE(m.rawSource().isEmpty());
    EXPECT_TRUE(m.errorText().contains(QStringLiteral("x-unknown")));
}

TEST(MailMessage, HeaderLineWithoutAValidNameIsDroppedSoTheSavedFileLoadsAgain)
{
    const QByteArray given = QByteArray::fromHex("203a20780d0a46726f6d3a206140622e630d0a0d0a626f64790d0a");
    MailMessage m;
    ASSERT_TRUE(m.loadFromBytes(given)) << m.errorText().toStdString();
    // Dropped on loading already, not just on writing.
    for (const QString& name : m.headerNames())
        EXPECT_FALSE(name.trimmed().isEmpty());
    const QByteArray saved = m.rawSource();
    ASSERT_FALSE(saved.isEmpty()) << m.errorText().toStdString();
    // A first line without a name before its colon would not be a header, so the saved message
    // must begin with something else.
    EXPECT_FALSE(saved.startsWith(":")) << saved.left(40).toStdString();
    EXPECT_FALSE(saved.startsWith(" :")) << saved.left(40).toStdString();
    MailMessage again;
    ASSERT_TRUE(again.loadFromBytes(saved)) << again.errorText().toStdString() << saved.toStdString();
    // The valid header that follows the dropped line, and the body, are still read.
    EXPECT_EQ(again.from(), QStringLiteral("a@b.c"));
    EXPECT_EQ(again.bodyText().trimmed(), QStringLiteral("body"));
}

TEST(MailMessage, SafeFileNameNeverGivesAHiddenName)
{
    struct Case
    {
        QString name;
        QString expected;
    };
    // Names longer than 200 keep their end. The first has 10 + 1 + 199 = 210 characters, so its
    // last 200 begin with the dot, which is then dropped and leaves 199. Dots and blanks at the
    // front must therefore be removed after the cut; doing it only before would make a hidden
    // file.
    const Case cases[] = {
        {QString(10, QChar('a')) + QChar('.') + QString(199, QChar('b')), QString(199, QChar('b'))},
        {QStringLiteral("..") + QString(250, QChar('c')) + QStringLiteral(".txt"),
            QString(196, QChar('c')) + QStringLiteral(".txt")},
        {QStringLiteral(". .hidden"), QStringLiteral("hidden")},
        {QString(10, QChar('d')) + QStringLiteral(". ") + QString(198, QChar('x')), QString(198, QChar('x'))},
    };
    for (const Case& c : cases) {
        const QString out = MailMessage::safeFileName(c.name);
        EXPECT_EQ(out, c.expected) << c.name.left(30).toStdString();
        EXPECT_FALSE(out.startsWith(QChar('.')));
        EXPECT_LE(out.size(), 200);
    }
}

TEST(MailMessage, AdjacentBase64WordsWithPaddingReadWhole)
{
    // Other mailers end every B word with its padding; each word is read whole.
    MailMessage m;
    ASSERT_TRUE(
        m.loadFromBytes("From: =?utf-8?B?0J7Qu9GM0LPQsA==?= =?utf-8?B?INCf0LXRgg==?= <o@x.ru>\r\n"
                        "Subject: =?utf-8?B?0L4=?= =?utf-8?B?0YA=?= =?koi8-r?B?9g==?= x\r\n\r\nbody\r\n"));
    // Three words in two charsets join without the blanks between them, as RFC 2047 asks. The
    // blank before the x stays because plain text follows it.
    EXPECT_EQ(m.subject(), QStringLiteral("орЖ x"));
    EXPECT_EQ(m.from(), QStringLiteral("Ольга Пет <o@x.ru>"));
}

// A cut copy of a message is still read as far as it goes, and says that it was cut.
TEST(MailMessage, ACutFileIsNotedAsTruncated)
{
    // Two levels of multipart, IN inside OUT, so that a cut can leave one or both without a
    // closing line.
    const QByteArray whole =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
        "--OUT\r\nContent-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n"
        "--IN\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--IN\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--IN--\r\n"
        "--OUT\r\nContent-Type: text/plain; name=\"a.txt\"\r\nContent-Disposition: attachment\r\n\r\n"
        "attached\r\n--OUT--\r\n";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool cut;
    };
    // A cut before the second OUT part leaves the inner level closed and the outer one open.
    // Taking off the last 9 characters removes just "--OUT--" with its CR LF. The first 90
    // characters end within the Content-Type line, before any blank line. A boundary merely
    // mentioned in a body must not count.
    const Case cases[] = {
        {"whole", whole, false},
        {"whole, LF only", QByteArray(whole).replace("\r\n", "\n"), false},
        {"simple", "Subject: s\r\n\r\nbody\r\n", false},
        {"no body", "Subject: s\r\n\r\n", false},
        {"boundary only named in a text",
            "Subject: s\r\n\r\nWrite boundary=\"X\" and then --X on a line.\r\n", false},
        {"inside the headers", whole.left(90), true},
        {"inside the outer part", whole.left(whole.indexOf("--OUT\r\nContent-Type: text/plain")), true},
        {"inside the inner part", whole.left(whole.indexOf("<p>html")), true},
        {"last line missing", whole.left(whole.size() - 9), true},
    };
    for (const Case& c : cases) {
        MailMessage m;
        // The result of loading is left alone, because only the flag is of interest here.
        m.loadFromBytes(c.bytes);
        EXPECT_EQ(m.wasTruncated(), c.cut) << c.name;
    }
}
