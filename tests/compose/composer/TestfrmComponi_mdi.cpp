// The composer page on the real browser engine (offscreen), with its real editor control. One page
// is shared by the tests of this file (every page costs a browser process); each test starts
// from a new, empty message.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QQueue>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <functional>
#include <memory>

#include "AdvancedSettings.h"
#include "Charsets.h"
#include "Database.h"
#include "Schema.h"
#include "ComposerTexts.h"
#include "MailMessage.h"
#include "LanguagePaths.h"
#include "Messages.h"
#include "FileFlags.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellHooks.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "UrlCatcher.h"
#include "EditorWebPage.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "PageClicks.h"
#include "frmLoadTemplate.h"
#include "frmRemoveText.h"
#include "frmSocialLink.h"
#include "frmSpamCheck.h"
#include "SpamReport.h"

namespace {

using namespace PageClicks;

// The open is tested before the write, and the count written is compared with the size, so a
// partial write gives false. Empty bytes succeed too, since 0 written equals a size of 0; that is
// how the "empty" message file of the failed-load test comes about. An existing file is truncated,
// and the file is closed by the destructor before the caller goes on.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty file both come back as empty bytes. A test that must
// tell the two apart asks QFile::exists as well, or looks for text that has to be there.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The picture is 4 by 4 pixels, and the scripts that count loaded pictures test for
// naturalWidth===4, because a picture the browser could not load has a natural width of 0. A
// change of the size here must be made in those scripts too.
QByteArray pngBytes(QColor colour)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// Cuts the Base64 text into lines of 76 characters, the longest a MIME body may have for this
// encoding. 100 bytes give 136 characters and so lines of 76 and 60; mid() shortens the last piece
// by itself, and empty data gives no line at all.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (int i = 0; i < b.size(); i += 76) {
        out += b.mid(i, 76) + "\r\n";
    }
    return out;
}

// A message as another mail program writes it: HTML with two inline pictures, a plain-text
// alternative, two regular attachments, a priority header and a From line.
QByteArray fixtureMessage()
{
    // The nesting is mixed > alternative > (plain text, related > (HTML, red.png, blue.png)), then
    // notes.txt and the script beside the alternative. Tests count on this shape: the attachment
    // list must show only the two files of the outer level, and the related part must come back
    // with three children when the page composes the message again.
    QByteArray m;
    // The subject is an encoded word, in which the underscore stands for a blank, so the page must
    // show it as "Café news". The two cid: addresses in the HTML match the Content-ID headers of
    // the pictures further down, which carry the same ids within angle brackets.
    m += "From: Someone <someone@example.com>\r\n"
         "To: Readers <readers@example.com>\r\n"
         "Subject: =?utf-8?Q?Caf=C3=A9_news?=\r\n"
         "X-Priority: 1\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"MIX\"\r\n\r\n"
         "--MIX\r\n"
         "Content-Type: multipart/alternative; boundary=\"ALT\"\r\n\r\n"
         "--ALT\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n"
         "Plain caf\xc3\xa9 text\r\n"
         "--ALT\r\n"
         "Content-Type: multipart/related; boundary=\"REL\"\r\n\r\n"
         "--REL\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n"
         "<html><body><p id=\"p\">Hello caf\xc3\xa9</p><img src=\"cid:red@x\"><img "
         "src=\"cid:blue@x\"></body></html>\r\n"
         "--REL\r\n"
         "Content-Type: image/png; name=\"red.png\"\r\n"
         "Content-ID: <red@x>\r\n"
         "Content-Disposition: inline; filename=\"red.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(pngBytes(Qt::red));
    m += "--REL\r\n"
         "Content-Type: image/png; name=\"blue.png\"\r\n"
         "Content-ID: <blue@x>\r\n"
         "Content-Disposition: inline; filename=\"blue.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(pngBytes(Qt::blue));
    // The boundaries close from the inside out: REL, then ALT, and MIX only after the attachments.
    // The second attachment's name climbs two folders up; the tests expect the list to show just
    // its last part, evil.sh, and no file to appear above the work folder.
    m += "--REL--\r\n"
         "--ALT--\r\n"
         "--MIX\r\n"
         "Content-Type: text/plain; name=\"notes.txt\"\r\n"
         "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
         "first notes\r\n"
         "--MIX\r\n"
         "Content-Type: application/octet-stream; name=\"../../evil.sh\"\r\n"
         "Content-Disposition: attachment; filename=\"../../evil.sh\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines("#!/bin/sh\necho hi\n");
    m += "--MIX--\r\n";
    return m;
}

// A message of one text/plain part without any HTML, which makes the page tick its text-only box
// when it is loaded. The template tests also use its bytes as the content of template files, and
// its To line is what shows that a template replaces the recipient.
QByteArray plainMessage()
{
    return "To: plain@example.com\r\nSubject: Only text\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\nJust a plain body\r\n";
}

// What an independent parser (Python's email package) sees in a message file.
const char* const kParser = R"PY(
import email, json, sys
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=policy.compat32)
def walk(p):
    d = {'type': p.get_content_type(), 'charset': p.get_content_charset(), 'cid': (p.get('Content-ID') or '').strip('<>'),
         'filename': p.get_filename(), 'disposition': p.get_content_disposition(),
         'cte': (p.get('Content-Transfer-Encoding') or '').lower()}
    if p.is_multipart():
        d['parts'] = [walk(x) for x in p.get_payload()]
    else:
        payload = p.get_payload(decode=True) or b''
        if p.get_content_maintype() == 'text':
            d['text'] = payload.decode(p.get_content_charset() or 'ascii', 'replace')
        else:
            d['size'] = len(payload)
    return d
lines = raw.split(b'\r\n')
out = {'root': walk(msg),
       'bare_lf': raw.replace(b'\r\n', b'').count(b'\n'),
       'longest': max(len(l) for l in lines),
       'subject_raw': msg.get('Subject', ''),
       'subject': str(email.header.make_header(email.header.decode_header(msg.get('Subject', '')))),
       'to': msg.get('To', ''),
       'headers': [k for k in msg.keys()]}
print(json.dumps(out))
)PY";

// Runs the Python script above on the file and reads its JSON from standard output. A timeout, a
// parser that does not start and output that is no JSON all give an empty object, whose fields
// then read as 0, "" or an empty array; a test with expectations that such defaults would meet
// should first check that the object is not empty.
QJsonObject parse(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kParser), path});
    if (!p.waitForFinished(30000)) {
        // After the kill the process is waited for, because a QProcess must not be destroyed while
        // its program is still running.
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The page, the scripted dialogs and the data folder live in static members from SetUpTestSuite to
// TearDownTestSuite; SetUp brings the shared page back to an empty message. GoogleTest runs the
// suite functions once for each suite, so the SpamCheck suite derived from this one gets a page of
// its own in the same static members, after this suite's page has been deleted.
class ComposerPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Folders, helper database and globals are put in place before the page is made, so that
        // whatever it reads from them while it is built or activated is already the test's. The
        // utf-8 set here is the charset that the tests expect as row 111 of the combo.
        s_data = new QString(TestEnvironment::newFolder("data"));
        QDir(*s_data).mkpath("template");
        QDir(*s_data).mkpath("history");
        QDir(*s_data).mkpath("data");
        Schema::createFile(*s_data + "/data/helper.db", Schema::Kind::Helper);
        ServerPath = *s_data;
        MailCharset = QStringLiteral("utf-8");
        CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
        // The scripted dialogs come before the page, so a box raised while the page starts is
        // answered by the script instead of waiting for a person.
        s_dialogs = new ScriptedDialogs();
        s_page = new frmComponi_mdi();
        s_page->resize(662, 539);
        s_page->show();
        // There is no main window here to switch pages, so the test makes the call that opening
        // the page would make. It matters for more than looks: the autosave tests get the question
        // about an earlier draft only on a page that was shown and activated like this.
        s_page->PageActivated();
    }
    static void TearDownTestSuite()
    {
        // The page goes first: when it ends it still composes its autosave, and for that the
        // dialogs and the data folder must exist. Last, the table of replaceable windows is put
        // back to its empty state for the next suite.
        delete s_page;
        s_page = nullptr;
        delete s_dialogs;
        delete s_data;
        frmComponi_mdi::windows() = frmComponi_mdi::Windows();
    }

    void SetUp() override
    {
        // Takes away the window functions, queued answers and window handler that an earlier test
        // may have left. A leftover answer would be given to the wrong box, and a leftover handler
        // may refer to local variables of a test that has ended.
        frmComponi_mdi::windows() = frmComponi_mdi::Windows();
        s_dialogs->messages.clear();
        s_dialogs->files.clear();
        s_dialogs->buttons.clear();
        s_dialogs->fileCaptions.clear();
        s_dialogs->onWindow = nullptr;
        UserControl1* ed = s_page->HTMLEditor();
        // A test may end in the source view, where the New button is disabled. The click on New
        // below would then do nothing and the old message would stay, so the editor is first
        // switched back to the design view.
        if (ed->isSourceView()) {
            clickEditorButton(*s_page, "ViewSource");
        }
        // New asks before it empties the page, and its default answer is Cancel, so the Ok must be
        // waiting before the click. The message list is emptied once more afterwards, so that each
        // test starts without the box of this reset in it.
        s_dialogs->buttons.enqueue(QMessageBox::Ok);
        clickButton(*s_page, "cmdNew");
        s_dialogs->messages.clear();
        ASSERT_TRUE(ed->documentReady());
    }

    // Writes a body into the editor the way the user's typing ends up: the editor's HTML.
    static void setBody(const QByteArray& html) { s_page->HTMLEditor()->setHTML(html); }

    // The caller picks the file name because the page shows it, as in the attachment list. The
    // write is checked with EXPECT, since the ASSERT macros can only be used in functions that
    // return nothing.
    static QString scratchFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = TestEnvironment::newFolder("in") + "/" + name;
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // The path is queued before the menu is used, because the file picker takes its answer from
    // the queue the moment it opens. Whether the message was taken is left to the caller, who
    // compares the returned path with the page's CurrentFile().
    static QString loadFixture(const QByteArray& bytes)
    {
        const QString path = scratchFile("fixture.eml", bytes);
        s_dialogs->files.enqueue(path);
        loadMessageFileFromMenu();
        return path;
    }

    // Load > Message file..., clicked: the file is the one the file picker answers.
    static void loadMessageFileFromMenu() { chooseFrom(*s_page, "cmdLoad", "mnuLoadEml"); }

    // The names come in the order the list shows them, so a comparison also checks the sorting:
    // the fixture message holds notes.txt before the script, yet evil.sh is expected first.
    static QStringList listed()
    {
        QStringList names;
        for (int i = 0; i < s_page->lvAttachs()->count(); ++i) {
            names << s_page->lvAttachs()->item(i)->text();
        }
        return names;
    }

    // A script that got no answer and a document without text both give an empty string, so this
    // is used for text that must be in the document, where either case makes the test fail.
    static QString editorText()
    {
        const std::optional<QVariant> v =
            s_page->HTMLEditor()->runScript("document.body ? document.body.innerText : ''");
        return v ? v->toString() : QString();
    }

    // Makes a real mouse click on the middle of the row, so the selection comes about as it does
    // for the user. The click goes to the viewport because visualItemRect() counts from there.
    // With equal names the first row is taken; a name that is not listed is a test failure, and
    // nothing is clicked.
    static void select(const QString& name)
    {
        for (int i = 0; i < s_page->lvAttachs()->count(); ++i) {
            QListWidgetItem* it = s_page->lvAttachs()->item(i);
            if (it->text() == name) {
                const QRect r = s_page->lvAttachs()->visualItemRect(it);
                QTest::mouseClick(s_page->lvAttachs()->viewport(), Qt::LeftButton, {}, r.center());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
    }

    // The user double-clicks the attachment `name` in the list, which opens it.
    static void openEntry(const QString& name)
    {
        for (int i = 0; i < s_page->lvAttachs()->count(); ++i) {
            QListWidgetItem* it = s_page->lvAttachs()->item(i);
            if (it->text() == name) {
                // Through the window, as the platform delivers it: two clicks, the second of which
                // the application takes for a double click.
                QWidget* viewport = s_page->lvAttachs()->viewport();
                // The double click is sent to the native window, not to the list, so the middle of
                // the row has to be converted from viewport to window coordinates. The window
                // handle exists because the page was shown in the suite's set-up.
                const QPoint at =
                    viewport->mapTo(viewport->window(), s_page->lvAttachs()->visualItemRect(it).center());
                QTest::mouseDClick(viewport->window()->windowHandle(), Qt::LeftButton, {}, at);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
    }

    // Gives 0 when no box has appeared since the list was last emptied, and tests use that 0 as
    // "no box". It looks at the last message only, so a test that cares about the number of boxes
    // has to check the size of the list as well.
    static int lastNumber() { return s_dialogs->messages.isEmpty() ? 0 : s_dialogs->messages.last().number; }

    static frmComponi_mdi* s_page;
    static ScriptedDialogs* s_dialogs;
    // Held by pointer, like the page and the dialogs, so that the suite functions decide when it
    // is made and freed, rather than the start and end of the program.
    static QString* s_data;
};

frmComponi_mdi* ComposerPage::s_page = nullptr;
ScriptedDialogs* ComposerPage::s_dialogs = nullptr;
QString* ComposerPage::s_data = nullptr;

// ---------------------------------------------------------------------------------------------
// The composed message file

TEST_F(ComposerPage, MessagePathWritesAWholeMessageAnIndependentParserReads)
{
    // Letters outside ASCII force the subject into encoded words, and the #name# tag has to come
    // out of the encoding unchanged. The To field is made of tags alone, so it is no valid address
    // yet and must still be written as it stands.
    Typing::retype(s_page->txtSubject(), QString::fromUtf8("Caf\xc3\xa9 \xce\xb1\xce\xb2 news #name#"));
    Typing::retype(s_page->txtTo(), "#name# <#email#>");
    Typing::retype(s_page->txtAltBody(), "The plain text");
    // A picture in the work folder, as a loaded message leaves it, referred to by the body.
    QDir(s_page->workFolder()).mkpath("~files");
    ASSERT_TRUE(writeBytes(s_page->workFolder() + "~files/pic.png", pngBytes(Qt::green)));
    // One unbroken run of 3000 characters: written as it is, it would break the limit of 998 that
    // the test checks below, so it can pass only if the body's transfer encoding folds it.
    QByteArray longLine(3000, 'x');
    setBody("<html><head><meta charset=\"utf-8\"></head><body><p>Hello "
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82</p>"
            "<img src=\"~files/pic.png\"><p>"
        + longLine + "</p></body></html>");
    const QString attachment = scratchFile("report.pdf", "%PDF-1.4 test");
    s_dialogs->files.enqueue(attachment);
    clickButton(*s_page, "cmdAddAttachment");

    const QString path = s_page->MessagePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(s_page->workFolder()));
    const QJsonObject r = parse(path);
    ASSERT_FALSE(r.isEmpty());
    // The parser removes every CR LF pair and counts the line feeds that remain, so 0 means that
    // each line ends in the pair mail requires. It also splits at CR LF before measuring, so the
    // 998 allowed for the longest line does not include the two end characters.
    EXPECT_EQ(r["bare_lf"].toInt(), 0);
    EXPECT_LE(r["longest"].toInt(), 998);
    EXPECT_EQ(r["subject"].toString(), QString::fromUtf8("Caf\xc3\xa9 \xce\xb1\xce\xb2 news #name#"));
    EXPECT_TRUE(r["subject_raw"].toString().startsWith("=?")) << r["subject_raw"].toString().toStdString();
    EXPECT_EQ(r["to"].toString(), "#name# <#email#>");

    // The expected tree is mixed > (alternative > (text, related > (HTML, picture)), report.pdf).
    // The order within the alternative matters: mail readers take the last version they can show,
    // so the plain text has to come before the HTML.
    const QJsonObject root = r["root"].toObject();
    ASSERT_EQ(root["type"].toString(), "multipart/mixed");
    const QJsonArray parts = root["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    const QJsonObject alt = parts[0].toObject();
    ASSERT_EQ(alt["type"].toString(), "multipart/alternative");
    const QJsonArray altParts = alt["parts"].toArray();
    ASSERT_EQ(altParts.size(), 2);
    EXPECT_EQ(altParts[0].toObject()["type"].toString(), "text/plain");
    EXPECT_EQ(altParts[0].toObject()["text"].toString().trimmed(), "The plain text");
    const QJsonObject related = altParts[1].toObject();
    ASSERT_EQ(related["type"].toString(), "multipart/related");
    const QJsonArray relParts = related["parts"].toArray();
    ASSERT_EQ(relParts.size(), 2);
    const QJsonObject html = relParts[0].toObject();
    EXPECT_EQ(html["type"].toString(), "text/html");
    EXPECT_EQ(html["charset"].toString(), "utf-8");
    EXPECT_TRUE(html["text"].toString().contains(
        QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")));
    // The id of the picture is made by the program and cannot be known here, so it is read from
    // the picture's part and then looked for in the HTML. The two must agree, or the reader shows
    // a broken picture.
    const QString cid = relParts[1].toObject()["cid"].toString();
    ASSERT_FALSE(cid.isEmpty());
    EXPECT_TRUE(html["text"].toString().contains("cid:" + cid));
    EXPECT_EQ(relParts[1].toObject()["type"].toString(), "image/png");
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "report.pdf");
    EXPECT_EQ(parts[1].toObject()["disposition"].toString(), "attachment");
    for (const QJsonValue& h : r["headers"].toArray()) {
        EXPECT_NE(h.toString(), "X-Mailer");
    }
}

TEST_F(ComposerPage, EachCallWritesAFileOfItsOwn)
{
    Typing::retype(s_page->txtSubject(), "One");
    setBody("<html><body><p>first</p></body></html>");
    const QString a = s_page->MessagePath();
    Typing::retype(s_page->txtSubject(), "Two");
    const QString b = s_page->MessagePath();
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    // The first file is parsed only after the second was written. Had the second call used the
    // same file again, the first subject would read "Two" here.
    EXPECT_EQ(parse(a)["subject"].toString(), "One");
    EXPECT_EQ(parse(b)["subject"].toString(), "Two");
}

// With the box ticked the root itself is text/plain, with no multipart around it, and the HTML
// still in the editor must not be sent. The editor is disabled while the box is ticked, and the
// second click gives it back.
TEST_F(ComposerPage, TextOnlyGivesOneTextPart)
{
    setBody("<html><body><p>rich text that must not go</p></body></html>");
    Typing::retype(s_page->txtAltBody(), "Only this");
    QTest::mouseClick(s_page->chkTextOnly(), Qt::LeftButton);
    ASSERT_EQ(s_page->chkTextOnly()->checkState(), Qt::Checked);
    EXPECT_FALSE(s_page->HTMLEditor()->Enabled());
    const QJsonObject r = parse(s_page->MessagePath());
    const QJsonObject root = r["root"].toObject();
    EXPECT_EQ(root["type"].toString(), "text/plain");
    EXPECT_EQ(root["text"].toString().trimmed(), "Only this");
    QTest::mouseClick(s_page->chkTextOnly(), Qt::LeftButton);
    EXPECT_TRUE(s_page->HTMLEditor()->Enabled());
}

TEST_F(ComposerPage, BodyOfBlanksMakesAPlainMessage)
{
    struct Case
    {
        QByteArray html;
        bool empty;
    };
    // Blanks and line ends do not count, and neither does the letter case of the tags. A
    // non-breaking space written as an entity is content, and so is a body tag with an attribute,
    // because the rule looks for the exact text <body></body> once the blanks are gone.
    const Case cases[] = {
        {"<html><body>  \n\t </body></html>", true},
        {"<HTML><BODY> </BODY></HTML>", true},
        {"<html><body>&nbsp;</body></html>", false},
        {"<html><body class=\"x\"></body></html>", false},
    };
    for (const Case& c : cases) {
        setBody(c.html);
        s_page->txtAltBody()->setPlainText("alt");
        ASSERT_TRUE(s_page->ComposeMessage());
        EXPECT_EQ(s_page->message().bodyFormat() == MailMessage::PlainText, c.empty) << c.html.constData();
    }
}

TEST_F(ComposerPage, EncodingFollowsTheSendPageOnlyForTheSpamCheckFile)
{
    setBody("<html><body><p>encoded body</p></body></html>");
    s_page->txtAltBody()->setPlainText("encoded alt");
    // No send page: quoted-printable, and the message keeps its own encodings afterwards.
    s_page->message().setBodyEncoding(MailMessage::Base64);
    const QJsonObject r = parse(s_page->MessagePath2());
    // Without attachments there is no outer mixed part: the root is the alternative itself, with
    // the plain text at 0 and the HTML at 1.
    const QJsonArray alt = r["root"].toObject()["parts"].toArray();
    ASSERT_EQ(alt.size(), 2);
    EXPECT_EQ(alt[0].toObject()["cte"].toString(), "quoted-printable");
    EXPECT_EQ(s_page->message().bodyEncoding(), MailMessage::Base64);
}

TEST_F(ComposerPage, UnreadableEditorIsAFailureNotAPlainMessage)
{
    // The composition's read waits while the renderer works on it, however long; a renderer
    // that ended, or that does nothing for a whole span of the wait (the read is asked for once
    // more, in case the first ask was lost), is a failure of the composition and never a
    // plain-text message.
    struct Case
    {
        const char* name;
        int signal;
    };
    // A killed renderer can be noticed by its end, but a stopped one is still there and simply
    // never answers, so only a limit on the wait can find it. Both must lead to the same error and
    // not to a message without its HTML.
    const Case cases[] = {{"the renderer ended", SIGKILL}, {"the renderer is frozen", SIGSTOP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with a new body, so the composition has to ask the renderer and cannot
        // manage with text read earlier.
        setBody("<html><body><p>newsletter</p></body></html>");
        s_page->txtAltBody()->setPlainText("alt");
        UserControl1* ed = s_page->HTMLEditor();
        const qint64 pid = ed->webPage()->renderProcessPid();
        // The check must come before the signal: kill() with a process id of 0 sends it to the
        // caller's whole process group, which would end or freeze the test program itself.
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), c.signal), 0);
        EXPECT_EQ(s_page->MessagePath(), QString());
        EXPECT_EQ(s_page->lastComposeError(), "the editor's document could not be read");
        if (c.signal == SIGSTOP) {
            ::kill(pid_t(pid), SIGCONT);
        }
        // A new body brings the editor back (a new renderer after the ended one).
        setBody("<html><body><p>after</p></body></html>");
        // The editor needs a while after the signal, up to a new renderer process in the first
        // case. The trivial script is repeated until it gets an answer, and only then is the next
        // composition expected to work.
        ASSERT_TRUE(QTest::qWaitFor([ed] { return ed->runScript("1").has_value(); }, 30000));
        const QString path = s_page->MessagePath();
        ASSERT_FALSE(path.isEmpty()) << s_page->lastComposeError().toStdString();
        EXPECT_TRUE(readBytes(path).contains("after"));
        QFile::remove(path);
    }
}

// ---------------------------------------------------------------------------------------------
// Layout and set-up

TEST_F(ComposerPage, DesignSizeGivesThePartsHeightsAndTheFullCharsetTable)
{
    s_page->resize(662, 539);
    s_page->Redraw();
    // Sizes are checked in twips, 15 to a pixel. The editor and the plain text share 4845 twips:
    // two thirds, 3230, go to the editor, which is 215 whole pixels, and one third, 1615, to the
    // plain text less its label. A label 17 pixels high takes 255 twips, which leaves 1360.
    const int labelTw = s_page->lblPlainText()->height() * 15;
    EXPECT_EQ(s_page->editorHeightTwips(), 3230);
    EXPECT_EQ(s_page->plainHeightTwips(), int(std::nearbyint(4845.0 / 3 - labelTw)));
    EXPECT_EQ(s_page->HTMLEditor()->height(), 215);

    QComboBox* shown = s_page->cboCharset(0);
    // Rows 44 and 45 show the same text, and the lookup gives 44, the first of them. The lookup
    // ignores letter case and surrounding blanks, as " UTF-8 " shows, and gives -1 for an empty
    // name. Code that uses fixed row numbers such as 111 depends on the order of this table.
    ASSERT_EQ(shown->count(), 119);
    EXPECT_EQ(shown->itemText(0), "Arabic (ASMO 708)     (ASMO-708)");
    EXPECT_EQ(shown->itemText(116), "Western European (ISO)     (iso-8859-1)");
    EXPECT_EQ(shown->itemText(44), shown->itemText(45));
    EXPECT_EQ(s_page->CharsetID("iso-2022-jp"), 88);
    EXPECT_EQ(s_page->CharsetID("x-ebcdic-finlandsweden-euro"), 44);
    EXPECT_EQ(s_page->CharsetID(" UTF-8 "), 111);
    EXPECT_EQ(s_page->CharsetID(""), -1);
    EXPECT_EQ(shown->currentIndex(), 111);  // MailCharset
}

// The choice is stored at the click, as "1" for hidden and as an empty value for shown. While the
// text is hidden its label still takes its height, so the editor gets 4845 twips less the label.
// The second click also gives the shared page its plain text back for the tests that follow.
TEST_F(ComposerPage, HidingThePlainTextPersistsAndGivesTheEditorTheRoom)
{
    s_page->resize(662, 539);
    QTest::mouseClick(s_page->findChild<QToolButton*>("cmdHideAltBody"), Qt::LeftButton);
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "HideAltBodyText"), "1");
    EXPECT_FALSE(s_page->txtAltBody()->isVisible());
    EXPECT_EQ(s_page->editorHeightTwips(), 4845 - s_page->lblPlainText()->height() * 15);
    QTest::mouseClick(s_page->findChild<QToolButton*>("cmdShowAltBody"), Qt::LeftButton);
    EXPECT_EQ(Module1::GetSettingX(Module1::AppName, "Main", "HideAltBodyText"), "");
    EXPECT_TRUE(s_page->txtAltBody()->isVisible());
}

TEST_F(ComposerPage, AttachmentListColumnsFollowItsWidth)
{
    // The list's width is the page's width less the subject's left, the toolbar and the buttons;
    // a page is a whole number of pixels wide (15 twips each), so the widths are multiples of 15.
    struct Case
    {
        int listTwips;
        int columns;
    };
    // The pairs 4995/5010 and 6990/7005 lie one pixel apart on the two sides of a change from 2 to
    // 3 and from 3 to 4 columns. A width of 0 must still give one column.
    const Case cases[] = {{3000, 2}, {4995, 2}, {5010, 3}, {6990, 3}, {7005, 4}, {0, 1}};
    for (const Case& c : cases) {
        // Works back from the wanted list width to the width of the page. For 3000 twips the combo
        // is 3750 wide and the page 8805, which is 587 pixels. If the page's margins or button
        // widths change, these sums have to follow.
        const int comboTw = c.listTwips + 255 + 120 + 255 + 120;
        const int pageTw = comboTw + 1140 + 120 + 3795;
        s_page->resize(pageTw / 15, 539);
        s_page->Redraw();
        EXPECT_EQ(s_page->lvAttachs()->property("Columns").toInt(), c.columns) << c.listTwips;
    }
    // The page is shared, so it gets its design size back for the tests that follow.
    s_page->resize(662, 539);
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(ComposerPage, LoadingAMessageFillsThePage)
{
    // The loaded file becomes the current file, the one a later Save writes to. The inline
    // pictures are written to ~files in the work folder, where the editor's HTML finds them, and
    // they do not appear in the attachment list.
    const QString path = loadFixture(fixtureMessage());
    EXPECT_EQ(s_page->CurrentFile(), path);
    EXPECT_EQ(s_page->txtSubject()->text(), QString::fromUtf8("Caf\xc3\xa9 news"));
    EXPECT_EQ(s_page->txtTo()->text(), "Readers <readers@example.com>");
    EXPECT_EQ(s_page->txtAltBody()->toPlainText().trimmed(), QString::fromUtf8("Plain caf\xc3\xa9 text"));
    EXPECT_EQ(s_page->chkTextOnly()->checkState(), Qt::Unchecked);
    EXPECT_EQ(listed(), QStringList({"evil.sh", "notes.txt"}));
    EXPECT_TRUE(QFile::exists(s_page->workFolder() + "~files/red.png"));
    EXPECT_TRUE(QFile::exists(s_page->workFolder() + "~files/blue.png"));
    EXPECT_TRUE(editorText().contains(QString::fromUtf8("Hello caf\xc3\xa9")));
    // Counts the pictures the browser really decoded: a broken one has a natural width of 0, while
    // those of the fixture are 4 pixels wide.
    const std::optional<QVariant> loaded = s_page->HTMLEditor()->runScript(
        "Array.from(document.images).filter(function(i){return i.naturalWidth===4;}).length");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toInt(), 2);
    EXPECT_EQ(s_page->cboCharset(0)->currentIndex(), 111);

    // Composed again, the headers of the other program are gone and the pictures go back inline.
    const QJsonObject r = parse(s_page->MessagePath());
    for (const QJsonValue& h : r["headers"].toArray()) {
        EXPECT_NE(h.toString(), "X-Priority");
        EXPECT_NE(h.toString(), "From");
    }
    // Walks from the mixed root to its first part, the alternative, then to that one's second
    // part, the related one. Its three children are the HTML and the two pictures.
    const QJsonArray rel = r["root"]
                               .toObject()["parts"]
                               .toArray()[0]
                               .toObject()["parts"]
                               .toArray()[1]
                               .toObject()["parts"]
                               .toArray();
    EXPECT_EQ(rel.size(), 3);
}

// A message as it arrived from a list server: the trace of its way, its signatures, its copies.
QByteArray arrivedMessage()
{
    // The fixture begins directly with its headers and these lines end without an empty line, so
    // the two blocks join into one header block. An empty line between them would turn the
    // fixture's headers into body text.
    return QByteArray("Return-Path: <bounce@lists.example.com>\r\n"
                      "Received: from mx.example.com by mail.example.org; Mon, 01 Jan 2001 10:00:00 +0000\r\n"
                      "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=old; b=OLDSIGNATURE\r\n"
                      "ARC-Seal: i=1; a=rsa-sha256; cv=none; d=example.com; b=OLDSEAL\r\n"
                      "Authentication-Results: mail.example.org; dkim=pass\r\n"
                      "List-Unsubscribe: <mailto:leave@lists.example.com>\r\n"
                      "Date: Mon, 01 Jan 2001 10:00:00 +0000\r\n"
                      "Message-ID: <old-id-4711@example.com>\r\n"
                      "Cc: Boss <boss@example.com>\r\n"
                      "X-Campaign: spring\r\n")
        + fixtureMessage();
}

TEST_F(ComposerPage, ALoadedMessagePassesOnNoTraceAndANewOneNothingOfTheOld)
{
    const char* const gone[] = {"Return-Path", "Received", "DKIM-Signature", "ARC-Seal",
        "Authentication-Results", "List-Unsubscribe", "Cc", "X-Priority", "From"};
    // Checks one written file. An ASSERT inside a lambda leaves only the lambda, so a missing file
    // ends this check and the later ones still run; the text in `what` says which file a failure
    // belongs to.
    auto check = [&](const QString& path, bool keepsCustom, const char* what) {
        ASSERT_FALSE(path.isEmpty()) << what;
        const QByteArray raw = readBytes(path);
        // These searches run over the raw bytes and not over the parsed headers, so the old id,
        // date or copy address is found wherever in the file it might have been carried over.
        EXPECT_FALSE(raw.contains("old-id-4711")) << what;
        EXPECT_FALSE(raw.contains("01 Jan 2001")) << what;
        EXPECT_FALSE(raw.contains("boss@example.com")) << what;
        const QJsonArray names = parse(path)["headers"].toArray();
        // Header names are compared in lower case, because mail does not regard their letter case.
        QStringList headers;
        for (const QJsonValue& h : names) {
            headers << h.toString().toLower();
        }
        for (const char* h : gone) {
            EXPECT_FALSE(headers.contains(QString::fromLatin1(h).toLower())) << what << ": " << h;
        }
        // X-Campaign stands for a header that the page does not know. It stays with the message it
        // was loaded with and must be gone once New has been used.
        EXPECT_EQ(headers.contains("x-campaign"), keepsCustom) << what;
        // What every message file holds is its own date and id, once.
        EXPECT_EQ(headers.count("date"), 1) << what;
        EXPECT_EQ(headers.count("message-id"), 1) << what;
    };
    loadFixture(arrivedMessage());
    EXPECT_EQ(s_page->txtSubject()->text(), QString::fromUtf8("Caf\xc3\xa9 news"));
    check(s_page->MessagePath(), true, "the loaded message");

    // New, and a message of its own.
    s_dialogs->buttons.enqueue(QMessageBox::Ok);
    QTest::mouseClick(s_page->toolButton("cmdNew"), Qt::LeftButton);
    Typing::retype(s_page->txtSubject(), "Fresh");
    Typing::retype(s_page->txtTo(), "#email#");
    setBody("<html><body><p>fresh body</p></body></html>");
    Typing::retype(s_page->txtAltBody(), "fresh");
    // The same message is written in four ways: for the mailing, for the spam check, for the
    // preview and by Save as. Each is checked by itself, since an old header could survive in just
    // one of them.
    check(s_page->MessagePath(), false, "the run's message");
    check(s_page->MessagePath2(), false, "the spam check's message");
    check(s_page->MergeAndMessagePath2(), false, "the preview");
    const QString target = TestEnvironment::newFolder("out") + "/fresh.eml";
    s_dialogs->files.enqueue(target);
    chooseFrom(*s_page, "cmdSave", "mnuSaveAs");
    check(target, false, "Save as");
}

TEST_F(ComposerPage, TextFromHtmlKeepsTheAddressesOfTheLinks)
{
    // A link whose text differs from its address gets the address behind it in parentheses. Where
    // the text is the address already, it is not written twice.
    setBody("<html><body><p>Read <a href=\"http://example.com/x\">a link</a> or "
            "<a href=\"http://example.com/y\">http://example.com/y</a>.</p></body></html>");
    QTest::mouseClick(s_page->toolButton("cmdTextFromHTML"), Qt::LeftButton);
    EXPECT_EQ(
        s_page->txtAltBody()->toPlainText(), "Read a link (http://example.com/x) or http://example.com/y.");
}

// A click that reaches the page while the editor waits for its browser (that wait runs the event
// loop) is carried out once the wait is over, not refused with "could not be saved". The browser
// is kept busy for a second and a half, and Text from HTML is clicked while the editor waits.
TEST_F(ComposerPage, TextFromHtmlClickedWhileTheEditorWaitsRunsOnceTheWaitIsOver)
{
    setBody("<html><body><p>Wait for me</p></body></html>");
    s_page->txtAltBody()->setPlainText(QString());
    bool clickedInsideTheWait = false;
    // The timer fires after 300 ms, well inside the 1500 ms during which the script below keeps
    // the renderer busy. The renderer is another process, so this one's event loop goes on and can
    // deliver the click in the middle of the editor's wait.
    QTimer::singleShot(300, s_page, [&] {
        clickedInsideTheWait = s_page->HTMLEditor()->isWaiting();
        QTest::mouseClick(s_page->toolButton("cmdTextFromHTML"), Qt::LeftButton);
    });
    const std::optional<QVariant> busy = s_page->HTMLEditor()->runScript(
        "(function(){var t=Date.now();while(Date.now()-t<1500){}return 1;})()", 20000);
    ASSERT_TRUE(busy.has_value());
    // If the click had come outside the wait, the rest would prove nothing about a postponed
    // command, so the test stops here in that case.
    ASSERT_TRUE(clickedInsideTheWait);
    EXPECT_TRUE(QTest::qWaitFor([] { return !s_page->txtAltBody()->toPlainText().isEmpty(); }, 10000));
    EXPECT_EQ(s_page->txtAltBody()->toPlainText(), "Wait for me");
    EXPECT_EQ(lastNumber(), 0) << "no box";
}

TEST_F(ComposerPage, TheCharsetComboFollowsEachLoadedMessage)
{
    struct Case
    {
        const char* charset;
        QByteArray text;  // "Zolta" with a letter of that charset
    };
    // Each text holds raw bytes above 127 that are valid in the charset beside it, and the
    // messages are sent as 8bit. None of them is UTF-8, so the declared charset has to be used to
    // read them.
    const Case cases[] = {
        {"iso-8859-2", "\xf3\xb3ty"}, {"koi8-r", "\xd6\xc5\xcc"}, {"windows-1252", "caf\xe9"}};
    for (const Case& c : cases) {
        const QByteArray m = QByteArray("To: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
                                        "Content-Type: text/html; charset=")
            + c.charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n<html><body><p>" + c.text
            + "</p></body></html>\r\n";
        loadFixture(m);
        // The two charset combos run in parallel: row for row, the first shows the readable name
        // and the second holds the charset's own name. That is why the second is asked with the
        // first one's current row.
        const int row = s_page->CharsetID(QString::fromLatin1(c.charset));
        ASSERT_GE(row, 0) << c.charset;
        EXPECT_EQ(s_page->cboCharset(0)->currentIndex(), row) << c.charset;
        EXPECT_EQ(s_page->cboCharset(1)->itemText(s_page->cboCharset(0)->currentIndex()).toLower(),
            QString::fromLatin1(c.charset))
            << c.charset;
        // And the message written from the page goes out in it.
        const QJsonObject r = parse(s_page->MessagePath());
        // The charset may stand on the root or on one of its direct parts, depending on whether
        // the message has a plain-text version, so all of these are gathered and just one has to
        // match.
        QStringList charsets{r["root"].toObject()["charset"].toString()};
        for (const QJsonValue& p : r["root"].toObject()["parts"].toArray()) {
            charsets << p.toObject()["charset"].toString();
        }
        EXPECT_TRUE(charsets.contains(QString::fromLatin1(c.charset)))
            << c.charset << " " << charsets.join(' ').toStdString();
    }
}

// Lists a part before its children, depth first, so the first text/html in the list is also the
// first in the file. A part without children has no "parts" field, which reads as an empty array
// and ends the recursion.
void collectParts(const QJsonObject& part, QList<QJsonObject>& out)
{
    out << part;
    for (const QJsonValue& p : part["parts"].toArray()) {
        collectParts(p.toObject(), out);
    }
}

// A picture the user inserts from his own files goes out inside the message, wherever the file
// lies; the folder limit is only for HTML loaded from outside.
TEST_F(ComposerPage, APictureInsertedFromALocalFileIsEmbedded)
{
    const QString folder = TestEnvironment::newFolder("pictures");
    ASSERT_TRUE(writeBytes(folder + "/holiday.png", pngBytes(Qt::green)));
    ASSERT_TRUE(writeBytes(folder + "/logo.png", pngBytes(Qt::magenta)));
    setBody("<html><body><p id=\"p\">Our news</p></body></html>");
    s_page->txtAltBody()->setPlainText("Our news");
    // The editor's picture window, as the user fills it in: the address typed, then OK.
    QQueue<QString> answers;
    // The two answers give a local picture in both forms a user may enter: as a plain path and as
    // a file address. Both have to end up inside the message.
    answers << folder + "/holiday.png" << QUrl::fromLocalFile(folder + "/logo.png").toString();
    s_dialogs->onWindow = [&answers](QDialog& w) {
        auto* box = w.findChild<QLineEdit*>("txtAddress");
        // Any other window, or one too many, is rejected without using up an answer. The check
        // that the queue is empty afterwards then shows that the picture window came up for each
        // of the two clicks.
        if (w.objectName() != "dlgImage" || !box || answers.isEmpty()) {
            return int(QDialog::Rejected);
        }
        Typing::retype(box, answers.dequeue());
        if (!Typing::clickButton(w, QDialogButtonBox::Ok)) {
            return int(QDialog::Rejected);
        }
        return ScriptedDialogs::waitUntilClosed(w);
    };
    UserControl1* ed = s_page->HTMLEditor();
    QToolButton* image = nullptr;
    for (int i = 0; i < ed->buttonCount(); ++i) {
        if (ed->button(i)->property("Tag").toString() == "Image") {
            image = ed->button(i);
        }
    }
    ASSERT_NE(image, nullptr);
    for (int i = 0; i < 2; ++i) {
        // Puts the caret at the end of the paragraph by collapsing a range over its content. It is
        // done again before each click, so that both pictures go in at a known place whatever the
        // first insertion did to the selection.
        ASSERT_TRUE(ed->runScript(
            "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
            "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);return 1;})()"));
        QTest::mouseClick(image, Qt::LeftButton);
    }
    EXPECT_TRUE(answers.isEmpty()) << "the picture window opened for each click";
    // The editor shows both (a picture is drawn once the browser has read it).
    EXPECT_TRUE(QTest::qWaitFor(
        [ed] {
            const std::optional<QVariant> shown = ed->runScript(
                "Array.from(document.images).filter(function(i){return i.naturalWidth===4;}).length");
            return shown && shown->toInt() == 2;
        },
        5000));

    const QString path = s_page->MessagePath();
    ASSERT_FALSE(path.isEmpty());
    QList<QJsonObject> parts;
    collectParts(parse(path)["root"].toObject(), parts);
    QString html;
    QStringList cids;
    for (const QJsonObject& p : parts) {
        if (p["type"].toString() == "text/html") {
            html = p["text"].toString();
        }
        // How deep the pictures lie in the tree does not matter here, so the parts are looked at
        // as a flat list. Each picture has to carry data and an id, and the HTML has to refer to
        // both ids.
        if (p["type"].toString() == "image/png") {
            cids << p["cid"].toString();
            EXPECT_GT(p["size"].toInt(), 0);
        }
    }
    ASSERT_EQ(cids.size(), 2) << html.toStdString();
    for (const QString& cid : cids) {
        EXPECT_TRUE(html.contains("cid:" + cid)) << html.toStdString();
    }
    // The sender's own folder must not appear anywhere in the HTML that is sent: the address has
    // to be replaced by the cid: reference, not merely joined by it.
    EXPECT_FALSE(html.contains(folder)) << html.toStdString();
}

// The HTML part of the message composed now, the message file taken away ("" when none came).
QString composedHtml(frmComponi_mdi& page)
{
    // Goes through MessagePath(), so the text is what a mailing would send, with any read of the
    // editor that this needs. The file is removed at once because some tests call this repeatedly
    // while they wait. A message without an HTML part gives an empty string and counts as no
    // failure.
    const QString path = page.MessagePath();
    if (path.isEmpty()) {
        ADD_FAILURE() << "no message: " << page.lastComposeError().toStdString();
        return QString();
    }
    QList<QJsonObject> parts;
    collectParts(parse(path)["root"].toObject(), parts);
    QFile::remove(path);
    for (const QJsonObject& p : parts) {
        if (p["type"].toString() == "text/html") {
            return p["text"].toString();
        }
    }
    return QString();
}

// The browser's surface within the editor's view, where the user's keys and clicks go.
QWidget* documentSurface(UserControl1& ed)
{
    // A web view gives its focus to an inner widget that takes the input, and events sent to the
    // view itself would miss it. Before that widget exists there is no proxy, and the view is
    // used.
    return ed.webView()->focusProxy() ? ed.webView()->focusProxy() : ed.webView();
}

// True once the document in the browser shows `text`, asked of the browser behind the editor's
// back (the editor counts no read and no change for it): what the user sees on the screen.
bool shows(UserControl1& ed, const QString& text)
{
    return QTest::qWaitFor(
        [&] {
            // The answer is held by a shared pointer because the callback may come after the two
            // seconds are over and this function has returned. A plain local variable would no
            // longer exist by then.
            auto body = std::make_shared<std::optional<QString>>();
            ed.webPage()->runJavaScript(QStringLiteral("document.body.textContent"),
                QWebEngineScript::ApplicationWorld, [body](const QVariant& v) { *body = v.toString(); });
            if (!QTest::qWaitFor([body] { return body->has_value(); }, 2000)) {
                return false;
            }
            // The browser writes some of the typed blanks as non-breaking spaces, so these are
            // made ordinary before the texts are compared.
            return (*body)->replace(QChar(0xa0), QLatin1Char(' ')).contains(text);
        },
        5000);
}

// The editor keeps the text of its last read. Every way the document changes must reach the
// message composed right after it: the user's keys and clicks, a paste, a picture or a link
// inserted, the editor's own commands, undo and redo, the source view, a new body. Each case
// composes once before its edit, so the kept read is there to be (wrongly) used.
TEST_F(ComposerPage, EveryEditJustBeforeAComposeIsInTheMessage)
{
    const QString pictures = TestEnvironment::newFolder("edit-pictures");
    ASSERT_TRUE(writeBytes(pictures + "/inserted.png", pngBytes(Qt::yellow)));
    const QString importFolder = TestEnvironment::newFolder("edit-import");
    ASSERT_TRUE(writeBytes(importFolder + "/body.htm", "<html><body><p>imported body</p></body></html>"));
    UserControl1* ed = s_page->HTMLEditor();
    // A prompt of the editor (link, picture) answered with `address`, then OK.
    const auto answerPrompt = [](const char* window, const QString& address) {
        // The handler takes the window's name and the address by value, because it runs later,
        // when the toolbar button opens the prompt, and the arguments of answerPrompt are gone by
        // then.
        s_dialogs->onWindow = [window, address](QDialog& w) {
            auto* box = w.findChild<QLineEdit*>("txtAddress");
            if (w.objectName() != QLatin1String(window) || !box) {
                return int(QDialog::Rejected);
            }
            Typing::retype(box, address);
            return Typing::clickButton(w, QDialogButtonBox::Ok) ? ScriptedDialogs::waitUntilClosed(w)
                                                                : int(QDialog::Rejected);
        };
    };
    // The caret at the end of the paragraph "p" by a click on it, as the user puts it there.
    const auto clickIntoParagraph = [ed] {
        QTest::mouseClick(documentSurface(*ed), Qt::LeftButton, {}, QPoint(60, 12));
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : documentSurface(*ed), Qt::Key_End);
    };
    struct Case
    {
        // The edits are functions run one after the other on the same shared page. An ASSERT
        // inside one leaves only that edit; the loop then still composes and goes on with the next
        // case.
        const char* name;
        std::function<void()> edit;
        const char* expected;  // in the composed HTML
        const char* gone;  // no longer in it ("" for nothing)
    };
    const Case cases[] = {
        {"keys typed into the document",
            [&] {
                clickIntoParagraph();
                Typing::typeKeys(documentSurface(*ed), " typed", 0);
                // Composed as soon as the keys are on the screen.
                ASSERT_TRUE(shows(*ed, "Start typed"));
            },
            "typed</p>", ""},
        {"a paste by Ctrl+V",
            [&] {
                QApplication::clipboard()->setText(" pasted by key");
                clickIntoParagraph();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
                ASSERT_TRUE(shows(*ed, "Start pasted by key"));
            },
            "pasted by key", ""},
        {"a paste from the editor's menu",
            [&] {
                QApplication::clipboard()->setText(" pasted from the menu");
                clickIntoParagraph();
                QTest::mouseClick(documentSurface(*ed), Qt::RightButton, {}, QPoint(60, 12));
                ASSERT_TRUE(QTest::qWaitFor([ed] { return ed->contextMenu()->isVisible(); }, 3000));
                // The third entry of the editor's menu is the one that pastes. It is taken by
                // position, so a change in the order of that menu has to be followed here.
                ASSERT_TRUE(Typing::choose(ed->contextMenu(), ed->contextMenu()->actions().at(2)));
                ASSERT_TRUE(shows(*ed, "pasted from the menu"));
            },
            "pasted from the menu", ""},
        {"a picture inserted from the toolbar",
            [&] {
                clickIntoParagraph();
                answerPrompt("dlgImage", pictures + "/inserted.png");
                clickEditorButton(*s_page, "Image");
            },
            "<img", ""},
        {"a link inserted from the toolbar",
            [&] {
                clickIntoParagraph();
                answerPrompt("dlgLink", "http://example.org/inserted");
                clickEditorButton(*s_page, "Link");
            },
            "href=\"http://example.org/inserted\"", ""},
        {"bold on the selection from the toolbar",
            [&] {
                // Selects the content of the paragraph and not the element itself, so the bold tag
                // is expected inside it, as <b>Start</b>.
                ASSERT_TRUE(ed->runScript(
                    "(function(){var "
                    "r=document.createRange();r.selectNodeContents(document.getElementById('p'));"
                    "var s=getSelection();s.removeAllRanges();s.addRange(r);return 1;})()"));
                clickEditorButton(*s_page, "Bold");
            },
            "<b>Start</b>", ""},
        {"HTML the page inserts (the unsubscribe and share links)",
            [&] { ed->InsertHTML("<a href=\"mailto:off@example.org\">leave</a>"); }, "mailto:off@example.org",
            ""},
        {"undo from the toolbar",
            [&] {
                clickIntoParagraph();
                Typing::typeKeys(documentSurface(*ed), "Q", 0);
                // Waiting on the composed text does two things: the letter has surely arrived, and
                // the editor now keeps a read that contains it. The undo that follows must make
                // that read out of date, or "StartQ" would still be sent.
                ASSERT_TRUE(QTest::qWaitFor([&] { return composedHtml(*s_page).contains("StartQ"); }, 5000));
                clickEditorButton(*s_page, "Undo");
            },
            "Start<", "StartQ"},
        {"redo from the toolbar",
            [&] {
                clickIntoParagraph();
                Typing::typeKeys(documentSurface(*ed), "R", 0);
                ASSERT_TRUE(QTest::qWaitFor([&] { return composedHtml(*s_page).contains("StartR"); }, 5000));
                clickEditorButton(*s_page, "Undo");
                // Three states in turn are composed: with the letter, without it after Undo, and
                // with it again after Redo. The read kept just before the last step is the one
                // without the letter, which would show if Redo did not count as a change.
                ASSERT_TRUE(QTest::qWaitFor([&] { return !composedHtml(*s_page).contains("StartR"); }, 5000));
                clickEditorButton(*s_page, "Redo");
            },
            "StartR", ""},
        {"an edit in the source view, composed there",
            [&] {
                clickEditorButton(*s_page, "ViewSource");
                ASSERT_TRUE(ed->isSourceView());
                // The editor stays in the source view, so the composition has to take the text
                // from the source box and not from the document behind it, which still says
                // "Start".
                Typing::retype(ed->sourceBox(), "<html><body><p>from the source view</p></body></html>");
            },
            "from the source view", "Start"},
        {"an edit in the source view, composed back in the design view",
            [&] {
                clickEditorButton(*s_page, "ViewSource");
                Typing::retype(ed->sourceBox(), "<html><body><p>back from the source</p></body></html>");
                clickEditorButton(*s_page, "ViewSource");
                ASSERT_FALSE(ed->isSourceView());
            },
            "back from the source", "Start"},
        {"a body loaded from a file", [&] { s_page->ImportHtmlFile(importFolder + "/body.htm"); },
            "imported body", "Start"},
        // The tracking links and the share icons are written back as a whole new text.
        {"a new text for the whole document",
            [&] { ed->setHTML("<html><body><p>rewritten whole</p></body></html>"); }, "rewritten whole",
            "Start"},
        {"a script of our own", [&] { ASSERT_TRUE(ed->runScript("document.getElementById('p').id='q'")); },
            "id=\"q\"", "id=\"p\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have ended in the source view; each case begins in the design view
        // with the same body.
        if (ed->isSourceView()) {
            clickEditorButton(*s_page, "ViewSource");
        }
        setBody("<html><body><p id=\"p\">Start</p></body></html>");
        // This is the composition before the edit that leaves a kept read behind. If even the new
        // body is missing, the case could show nothing, so it is reported and the next one is
        // taken.
        if (!composedHtml(*s_page).contains(">Start</p>")) {
            ADD_FAILURE() << "the new body is not in the message";
            continue;
        }
        // The count of serialisations is noted before the edit and must be higher after the
        // composition, which shows that the document was really read again. In the source view the
        // text comes from the box, so the count is not looked at there.
        const int serialised = ed->documentSerialisations();
        c.edit();
        // Composed at once: no wait for the browser to show the edit.
        const QString html = composedHtml(*s_page);
        EXPECT_TRUE(html.contains(QString::fromLatin1(c.expected))) << html.toStdString();
        if (*c.gone) {
            EXPECT_FALSE(html.contains(QString::fromLatin1(c.gone))) << html.toStdString();
        }
        if (!ed->isSourceView()) {
            EXPECT_GT(ed->documentSerialisations(), serialised);
        }
        s_dialogs->onWindow = nullptr;
    }
}

// A composition of a document that did not change since the last read does not read it again;
// after an input the browser is asked, and sends the text only when the document changed (its
// observer sees every change, also one the editor did not make).
TEST_F(ComposerPage, AnUnchangedDocumentIsNotReadAgain)
{
    UserControl1* ed = s_page->HTMLEditor();
    setBody("<html><body><p id=\"p\">Kept</p></body></html>");
    const int serialisedBefore = ed->documentSerialisations();
    // Long enough after the last click of the tests before (an input the browser had not
    // applied when a read ran makes the next composition ask again); meanwhile the editor read
    // the new document on its own.
    QTest::qWait(UserControl1::kInputSettleMs + 100);
    EXPECT_GT(ed->documentSerialisations(), serialisedBefore);
    EXPECT_TRUE(composedHtml(*s_page).contains(">Kept</p>"));
    // Two counters are followed from here: how often the browser was asked, and how often it sent
    // the whole text. An unchanged document may cost a question, but never a second serialisation.
    const int asks = ed->documentAsks();
    const int serialised = ed->documentSerialisations();
    // Nothing touched the document: the browser is not asked at all.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(composedHtml(*s_page).contains(">Kept</p>"));
    }
    EXPECT_EQ(ed->documentAsks(), asks);
    EXPECT_EQ(ed->documentSerialisations(), serialised);
    // A click into the document changes nothing in it: the browser is asked and sends no text.
    QTest::mouseClick(documentSurface(*ed), Qt::LeftButton, {}, QPoint(30, 12));
    EXPECT_TRUE(composedHtml(*s_page).contains(">Kept</p>"));
    // The click raises the number of questions by exactly one although three compositions ran
    // before it, because without any input those did not ask at all.
    EXPECT_EQ(ed->documentAsks(), asks + 1);
    EXPECT_EQ(ed->documentSerialisations(), serialised);
    // A change the editor had no part in (made in the browser behind its back) is seen by the
    // document's observer, whether it was made well before the compose or just before it.
    for (const bool callbackRan : {true, false}) {
        SCOPED_TRACE(callbackRan ? "a change well before the compose" : "a change just before it");
        QTest::mouseClick(documentSurface(*ed), Qt::LeftButton, {}, QPoint(30, 12));
        // From the click on, the document is serialised once: by the composition, or by the
        // editor's own read after the click, which then already holds the change.
        const int before = ed->documentSerialisations();
        bool changed = false;
        // The two rounds write different values, so the attribute left by the first cannot make
        // the second one pass.
        const QString value = callbackRan ? "a" : "b";
        ed->webPage()->runJavaScript("document.getElementById('p').setAttribute('data-x','" + value + "');1",
            QWebEngineScript::ApplicationWorld, [&changed](const QVariant&) { changed = true; });
        if (callbackRan) {
            // In the first round the script has certainly run before the composition; in the
            // second the composition is asked for while the script may still be on its way to the
            // renderer. The change must be in the message either way.
            ASSERT_TRUE(QTest::qWaitFor([&changed] { return changed; }, 5000));
            QTest::qWait(50);
        }
        EXPECT_TRUE(composedHtml(*s_page).contains("data-x=\"" + value + "\""));
        EXPECT_EQ(ed->documentSerialisations(), before + 1);
        // The callback refers to the local variable `changed`, so it has to have run before the
        // round ends and the variable goes.
        ASSERT_TRUE(QTest::qWaitFor([&changed] { return changed; }, 5000));
    }
}

// Once the user leaves the document alone for a moment, the editor reads it on its own: a
// composition after that pause finds the text kept and the browser serialises nothing more, and
// one asked for while that read is on its way takes its answer instead of a second one.
TEST_F(ComposerPage, TheDocumentIsReadWhileTheUserPauses)
{
    UserControl1* ed = s_page->HTMLEditor();
    setBody("<html><body><p id=\"p\">Paused</p><p>below</p></body></html>");
    // The letters add up over the rounds: the paragraph ends in "PausedX" after the first and
    // "PausedXW" after the second. The closing tag is part of the comparison, so a missing or
    // misplaced letter is noticed.
    QString typed;
    for (const bool onItsWay : {false, true}) {
        SCOPED_TRACE(
            onItsWay ? "composed while the editor's read is on its way" : "composed after the pause");
        QTest::mouseClick(documentSurface(*ed), Qt::LeftButton, {}, QPoint(60, 12));
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : documentSurface(*ed), Qt::Key_End);
        typed += onItsWay ? "W" : "X";
        const int serialised = ed->documentSerialisations();
        const int asks = ed->documentAsks();
        const int followed = ed->readsThatFollowed();
        Typing::typeKeys(documentSurface(*ed), typed.right(1), 0);
        // The key is behind: kIdleReadMs later the editor asks the browser. The composition at
        // once after that ask finds its answer not yet handled (no event was handled since).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return onItsWay ? ed->documentAsks() > asks : ed->documentSerialisations() > serialised; },
            UserControl1::kIdleReadMs + 4000));
        const QString html = composedHtml(*s_page);
        EXPECT_TRUE(html.contains("Paused" + typed + "</p>")) << html.toStdString();
        // Either way the document was serialised once for the new letter. Only in the second round
        // does the counter of joined reads go up, which shows that the composition took the answer
        // already on its way.
        EXPECT_EQ(ed->documentSerialisations(), serialised + 1);
        EXPECT_EQ(ed->readsThatFollowed(), followed + (onItsWay ? 1 : 0));
    }
}

TEST_F(ComposerPage, PlainOnlyMessageTicksTextOnly)
{
    loadFixture(plainMessage());
    EXPECT_EQ(s_page->chkTextOnly()->checkState(), Qt::Checked);
    EXPECT_FALSE(s_page->HTMLEditor()->Enabled());
    EXPECT_EQ(s_page->txtAltBody()->toPlainText().trimmed(), "Just a plain body");
    // The message object still says Html after the load; it is the ticked box that makes this a
    // text-only message when it is composed.
    EXPECT_EQ(s_page->message().bodyFormat(), MailMessage::Html);
}

TEST_F(ComposerPage, FailedLoadChangesNothingAndSaveKeepsTheEarlierFile)
{
    const QString good = loadFixture(fixtureMessage());
    const QByteArray before = readBytes(good);
    // Cut copies of a real message: inside its headers, and inside its parts.
    const QByteArray truncated = fixtureMessage().left(90);
    const QByteArray cutInParts = fixtureMessage().left(fixtureMessage().size() / 2);
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The binary case gives its length because its first byte is zero, which would otherwise end
    // the text at once. The missing case has the same empty bytes as the empty one, but its file
    // is never written.
    const Case cases[] = {{"empty", QByteArray()}, {"binary", QByteArray("\x00\x01\x02\xff\xfe", 5)},
        {"missing", QByteArray()}, {"truncated", truncated}, {"cut-in-parts", cutInParts}};
    for (const Case& c : cases) {
        s_dialogs->messages.clear();
        QString path = TestEnvironment::newFolder("bad") + "/" + c.name + ".eml";
        if (QByteArray(c.name) != "missing") {
            ASSERT_TRUE(writeBytes(path, c.bytes));
        }
        s_dialogs->files.enqueue(path);
        loadMessageFileFromMenu();
        EXPECT_EQ(lastNumber(), 42) << c.name;
        EXPECT_EQ(s_page->CurrentFile(), good) << c.name;
        EXPECT_EQ(s_page->txtSubject()->text(), QString::fromUtf8("Caf\xc3\xa9 news")) << c.name;
        EXPECT_EQ(listed(), QStringList({"evil.sh", "notes.txt"})) << c.name;
    }
    // Save writes the page, which still holds the good message, over the good file.
    chooseFrom(*s_page, "cmdSave", "mnuSave");
    MailMessage reread;
    ASSERT_TRUE(reread.loadFromFile(good));
    EXPECT_EQ(reread.subject(), QString::fromUtf8("Caf\xc3\xa9 news"));
    EXPECT_FALSE(readBytes(good).isEmpty());
    EXPECT_NE(before.size(), 0);
}

// A message file whose HTML part is damaged Base64, in a charset this system has no converter
// for, is no message the page can take: its body would come up empty. The box names the part that
// could not be read, and the message on the page stays, file name and all. Base64 that is only
// missing its padding is read as it always was.
TEST_F(ComposerPage, AMessageWithAnUnreadablePartIsRefusedNamingThePartAndThePageKeepsItsMessage)
{
    const QByteArray damaged = readBytes(QStringLiteral(VELMORA_TEST_DATA_DIR "/damaged-html-part.eml"));
    // None of these signs belongs to the Base64 alphabet. They are also the place in the file
    // where the other cases put their own content, so the test first makes sure that they are
    // there.
    const QByteArray signs = "@@@@ #### !!!! ~~~~ %%%% ^^^^";
    ASSERT_TRUE(damaged.contains(signs));
    // The test rests on a charset without a converter; if a system knew this name, the part would
    // be readable in another way and the cases would mean something else.
    ASSERT_FALSE(Charsets::hasConverter("x-velmora-unknown"));
    const QByteArray html = "<html><body><p id=\"p\">Spring is here</p></body></html>";
    auto withHtml = [&](const QByteArray& content) { return QByteArray(damaged).replace(signs, content); };
    // The box names a part by its number, its type and its charset, so that the user can tell
    // which one of a larger message is meant.
    const QString part = "2 (text/html; charset=x-velmora-unknown)";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool refused;
    };
    // Padding signs in the middle end the encoded text too early, so that case is refused like the
    // foreign signs. The last case must load, which shows that the check does not refuse every
    // text that differs from the strict form.
    const Case cases[] = {
        {"signs outside Base64", damaged, true},
        {"padding inside the text", withHtml(html.toBase64().insert(8, "==")), true},
        {"Base64 without its padding", withHtml(html.toBase64(QByteArray::OmitTrailingEquals)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString good = loadFixture(fixtureMessage());
        ASSERT_EQ(s_page->CurrentFile(), good);
        s_dialogs->messages.clear();
        const QString path = scratchFile("letter.eml", c.bytes);
        s_dialogs->files.enqueue(path);
        loadMessageFileFromMenu();
        if (!c.refused) {
            EXPECT_TRUE(s_dialogs->messages.isEmpty()) << s_dialogs->messages.value(0).text.toStdString();
            EXPECT_EQ(s_page->CurrentFile(), path);
            EXPECT_EQ(s_page->txtSubject()->text(), "Spring letter");
            EXPECT_TRUE(editorText().contains("Spring is here")) << editorText().toStdString();
            continue;
        }
        ASSERT_EQ(s_dialogs->messages.size(), 1);
        EXPECT_EQ(s_dialogs->messages[0].number, ComposerTexts::PartUnreadable);
        EXPECT_EQ(s_dialogs->messages[0].icon, DialogService::Icon::Warning);
        EXPECT_TRUE(s_dialogs->messages[0].text.contains(part)) << s_dialogs->messages[0].text.toStdString();
        EXPECT_TRUE(s_dialogs->messages[0].text.contains(path)) << s_dialogs->messages[0].text.toStdString();
        // The message loaded before is the page's still.
        EXPECT_EQ(s_page->CurrentFile(), good);
        EXPECT_EQ(s_page->txtSubject()->text(), QString::fromUtf8("Caf\xc3\xa9 news"));
        EXPECT_EQ(s_page->txtTo()->text(), "Readers <readers@example.com>");
        EXPECT_EQ(s_page->txtAltBody()->toPlainText().trimmed(), QString::fromUtf8("Plain caf\xc3\xa9 text"));
        EXPECT_EQ(listed(), QStringList({"evil.sh", "notes.txt"}));
        EXPECT_TRUE(editorText().contains(QString::fromUtf8("Hello caf\xc3\xa9")))
            << editorText().toStdString();
    }
}

TEST_F(ComposerPage, TemplateReplacesToAndTextOnlyAPastMailingKeepsThem)
{
    ASSERT_TRUE(writeBytes(*s_data + "/template/Offer.eml", plainMessage()));
    ASSERT_TRUE(writeBytes(*s_data + "/history/7.eml", fixtureMessage()));
    // The chooser for past mailings is replaced by a function that gives just the number; the page
    // makes the file name 7.eml in the history folder from it.
    frmComponi_mdi::windows().loadHistory = [](QWidget*) { return QStringLiteral("7"); };

    Typing::retype(s_page->txtTo(), "kept@example.com");
    chooseFrom(*s_page, "cmdLoad", "mnuLoadHistory");
    EXPECT_EQ(s_page->txtTo()->text(), "kept@example.com");
    EXPECT_EQ(s_page->chkTextOnly()->checkState(), Qt::Unchecked);
    EXPECT_EQ(s_page->txtSubject()->text(), QString::fromUtf8("Caf\xc3\xa9 news"));
    // Neither a past mailing nor a template becomes the current file. The page then has no file to
    // save to, so a plain Save cannot overwrite the mailing's record or the template.
    EXPECT_EQ(s_page->CurrentFile(), QString());

    // The chooser: the user picks Offer and confirms.
    s_dialogs->onWindow = [](QDialog& w) {
        auto* chooser = qobject_cast<frmLoadTemplate*>(&w);
        if (!chooser) {
            return int(QDialog::Rejected);
        }
        const QList<QListWidgetItem*> items = chooser->lstTemplates()->findItems("Offer", Qt::MatchExactly);
        if (items.isEmpty()) {
            return int(QDialog::Rejected);
        }
        chooser->lstTemplates()->setCurrentItem(items.first());
        // The chooser's OK asks once more, with Cancel as the default, so the answer has to be
        // queued inside the handler before the button is clicked. Without it the window would stay
        // open and give no template.
        s_dialogs->buttons.enqueue(QMessageBox::Ok);
        QTest::mouseClick(chooser->cmdOK(), Qt::LeftButton);
        return w.result();
    };
    QTest::mouseClick(s_page->toolButton("cmdTemplate"), Qt::LeftButton);
    EXPECT_EQ(s_page->txtTo()->text(), "plain@example.com");
    EXPECT_EQ(s_page->chkTextOnly()->checkState(), Qt::Checked);
    EXPECT_EQ(s_page->CurrentFile(), QString());

    // A past mailing that is not there: message 42, the page unchanged.
    frmComponi_mdi::windows().loadHistory = [](QWidget*) { return QStringLiteral("99"); };
    chooseFrom(*s_page, "cmdLoad", "mnuLoadHistory");
    EXPECT_EQ(lastNumber(), 42);
    EXPECT_EQ(s_page->txtTo()->text(), "plain@example.com");
}

TEST_F(ComposerPage, ChoosersThatDoNotExistSayNotAvailable)
{
    // SetUp has emptied the table of windows, so neither command has a window to open, and each
    // must say so instead of doing nothing.
    chooseFrom(*s_page, "cmdLoad", "mnuLoadHistory");
    EXPECT_EQ(lastNumber(), Texts::NotAvailable);
    clickEditorButton(*s_page, "Ravenmark");
    EXPECT_EQ(lastNumber(), Texts::NotAvailable);
    const int shown = int(s_dialogs->messages.size());
    // Keys that match only without regard to case are not the page's. No button carries them (a
    // plug-in's key is given by its registration): the editor's signal is sent as such a one would.
    s_page->HTMLEditor_ButtonClick("ravenmark");
    s_page->HTMLEditor_ButtonClick("UNSUBSCRIBE");
    s_page->HTMLEditor_ButtonClick("Plugin1");
    EXPECT_EQ(int(s_dialogs->messages.size()), shown);
}

TEST_F(ComposerPage, TrackingAnnouncementIsShownOnceBeforeTheTrackingCommand)
{
    QStringList calls;
    frmComponi_mdi::windows().alertNewRavenmark = [&](QWidget*) { calls << "alert"; };
    frmComponi_mdi::windows().insertTracking = [&](QWidget*) { calls << "insert"; };
    // The announcement comes with the first click and before the command itself. The click then
    // clears the flag and stores the setting, so the second click goes straight to the command.
    ShowRavenmarkAlert = true;
    clickEditorButton(*s_page, "Ravenmark");
    clickEditorButton(*s_page, "Ravenmark");
    EXPECT_EQ(calls, (QStringList{"alert", "insert", "insert"}));
    EXPECT_FALSE(ShowRavenmarkAlert);
    EXPECT_EQ(
        Module1::GetSettingX(QString::fromLatin1(Module1::AppName), "Ravenmark", "NewReleaseChecked"), "2");
    // Both functions refer to the local list `calls`, so they are taken out before it goes.
    frmComponi_mdi::windows().alertNewRavenmark = nullptr;
    frmComponi_mdi::windows().insertTracking = nullptr;
}

TEST_F(ComposerPage, HtmlBodyKeepsAttachmentsTextBodyChangesOnlyTheAlternative)
{
    loadFixture(fixtureMessage());
    const QString folder = TestEnvironment::newFolder("body");
    ASSERT_TRUE(writeBytes(folder + "/pic.png", pngBytes(Qt::yellow)));
    // Only pic.png lies beside the HTML file. The other two addresses point outside its folder and
    // must not be attached, so one inline part is expected; the two pictures of the message loaded
    // before are gone as well.
    ASSERT_TRUE(writeBytes(folder + "/body.htm",
        "<!DOCTYPE html><html><body><p>New body</p><img src=\"pic.png\">"
        "<img src=\"file:///etc/passwd\"><img src=\"../../x.png\"></body></html>"));
    s_dialogs->files.enqueue(folder + "/body.htm");
    chooseFrom(*s_page, "cmdLoad", "mnuLoadBody");
    EXPECT_EQ(listed(), QStringList({"evil.sh", "notes.txt"}));
    // A body loaded from elsewhere makes the page forget its file name, while the regular
    // attachments stay. The plain text loaded afterwards changes neither the subject nor the HTML.
    EXPECT_EQ(s_page->CurrentFile(), QString());
    EXPECT_TRUE(editorText().contains("New body"));
    int inlineParts = 0;
    for (const MailMessage::Attachment& a : s_page->message().attachments()) {
        inlineParts += a.isInline ? 1 : 0;
    }
    EXPECT_EQ(inlineParts, 1);

    const QString subject = s_page->txtSubject()->text();
    ASSERT_TRUE(writeBytes(folder + "/alt.txt", "New plain text"));
    s_dialogs->files.enqueue(folder + "/alt.txt");
    chooseFrom(*s_page, "cmdLoad", "mnuLoadAltBody");
    EXPECT_EQ(s_page->txtAltBody()->toPlainText(), "New plain text");
    EXPECT_EQ(s_page->txtSubject()->text(), subject);
    EXPECT_TRUE(editorText().contains("New body"));
}

TEST_F(ComposerPage, CyrillicMessageLoadsAndSavesUnchanged)
{
    // The same UTF-8 bytes go into the subject as a Base64 encoded word and into the HTML as they
    // are, so both ways of decoding and of writing are tried with one text.
    const QByteArray text = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe4\xb8\xad\xe6\x96\x87";
    QByteArray m = "To: a@example.com\r\nSubject: =?utf-8?B?" + text.toBase64()
        + "?=\r\nMIME-Version: 1.0\r\n"
          "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>"
        + text + "</p></body></html>\r\n";
    loadFixture(m);
    EXPECT_TRUE(editorText().contains(QString::fromUtf8(text)));
    const QJsonObject r = parse(s_page->MessagePath());
    EXPECT_EQ(r["subject"].toString(), QString::fromUtf8(text));
    const QJsonObject root = r["root"].toObject();
    QString html;
    // The message may consist of the HTML part alone or hold it beside a plain-text version, and
    // both forms are accepted here.
    if (root["type"].toString() == "text/html") {
        html = root["text"].toString();
    } else {
        for (const QJsonValue& p : root["parts"].toArray()) {
            if (p.toObject()["type"].toString() == "text/html") {
                html = p.toObject()["text"].toString();
            }
        }
    }
    EXPECT_TRUE(html.contains(QString::fromUtf8(text))) << html.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Saving and new

TEST_F(ComposerPage, SaveAsThenSaveAndTheTemplateFolder)
{
    QAction* save = s_page->menuAction("mnuSave");
    // The Save menu is opened and closed again just so that the page brings the state of its
    // entries up to date. Save is disabled as long as there is no current file, and the same step
    // shows it enabled after Save as.
    QTest::mouseClick(s_page->toolButton("cmdSave"), Qt::LeftButton);
    s_page->menu("mnuSalva")->close();
    EXPECT_FALSE(save->isEnabled());

    Typing::retype(s_page->txtSubject(), "Saved");
    setBody("<html><body><p>saved body</p></body></html>");
    const QString target = TestEnvironment::newFolder("out") + "/news.eml";
    s_dialogs->files.enqueue(target);
    chooseFrom(*s_page, "cmdSave", "mnuSaveAs");
    EXPECT_EQ(s_page->CurrentFile(), target);
    EXPECT_EQ(parse(target)["subject"].toString(), "Saved");
    QTest::mouseClick(s_page->toolButton("cmdSave"), Qt::LeftButton);
    s_page->menu("mnuSalva")->close();
    EXPECT_TRUE(save->isEnabled());

    // Cancel writes nothing.
    chooseFrom(*s_page, "cmdSave", "mnuSaveAsTemplate");
    EXPECT_EQ(s_page->CurrentFile(), target);
    // The template dialog opens in the template folder, with no name proposed for a file
    // elsewhere; Save as proposes the current file where it is.
    ASSERT_FALSE(s_dialogs->fileStarts.isEmpty());
    EXPECT_EQ(s_dialogs->fileStarts.last(), *s_data + "/template/");
    chooseFrom(*s_page, "cmdSave", "mnuSaveAs");
    EXPECT_EQ(s_dialogs->fileStarts.last(), target);
    ASSERT_FALSE(s_dialogs->fileCaptions.isEmpty());
    EXPECT_FALSE(s_dialogs->fileCaptions.last().contains('.'));

    // A folder that cannot be written shows message 31 and keeps the current file.
    s_dialogs->messages.clear();
    // No folder can be made below /proc, not even by the administrator, so the write fails whoever
    // runs the test.
    s_dialogs->files.enqueue("/proc/no-such-folder/x.eml");
    chooseFrom(*s_page, "cmdSave", "mnuSaveAs");
    EXPECT_EQ(lastNumber(), 31);
    EXPECT_EQ(s_page->CurrentFile(), target);
}

TEST_F(ComposerPage, NewAsksWithCancelAsDefaultThenEmptiesEverything)
{
    loadFixture(fixtureMessage());
    clickButton(*s_page, "cmdNew");  // the scripted user takes the default: Cancel
    ASSERT_FALSE(s_dialogs->messages.isEmpty());
    // The box has Cancel as its default, so a hasty Enter keeps the message; only a chosen Ok
    // empties the page.
    EXPECT_EQ(s_dialogs->messages.last().number, 67);
    EXPECT_EQ(s_dialogs->messages.last().defaultButton, QMessageBox::Cancel);
    EXPECT_FALSE(s_page->txtSubject()->text().isEmpty());

    s_dialogs->buttons.enqueue(QMessageBox::Ok);
    clickButton(*s_page, "cmdNew");
    EXPECT_TRUE(s_page->txtSubject()->text().isEmpty());
    EXPECT_TRUE(s_page->txtTo()->text().isEmpty());
    EXPECT_TRUE(s_page->txtAltBody()->toPlainText().isEmpty());
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(s_page->message().attachmentCount(), 0);
    EXPECT_EQ(s_page->CurrentFile(), QString());
    EXPECT_EQ(s_page->chkTextOnly()->checkState(), Qt::Unchecked);
    // The loaded message may have changed the charset, so New sets the combo back to the row of
    // MailCharset.
    EXPECT_EQ(s_page->cboCharset(0)->currentIndex(), 111);
}

// ---------------------------------------------------------------------------------------------
// Attachments

TEST_F(ComposerPage, AttachmentsAddRemoveAndOpenTheChosenOne)
{
    const QString dirA = TestEnvironment::newFolder("a");
    const QString dirB = TestEnvironment::newFolder("b");
    ASSERT_TRUE(writeBytes(dirA + "/b.txt", "bee"));
    ASSERT_TRUE(writeBytes(dirA + "/a.txt", "ay"));
    // A second a.txt with other content: adding it is refused because the name is taken, and when
    // the entry is opened later its content "ay" shows that the first file is still the one behind
    // it.
    ASSERT_TRUE(writeBytes(dirB + "/a.txt", "other"));
    s_dialogs->files.enqueue(dirA + "/b.txt");
    clickButton(*s_page, "cmdAddAttachment");
    s_dialogs->files.enqueue(dirA + "/a.txt");
    clickButton(*s_page, "cmdAddAttachment");
    EXPECT_EQ(listed(), QStringList({"a.txt", "b.txt"}));
    // A name longer than the list's column is whole in the entry's tooltip.
    const QString longName =
        "Spring opening hours and summer programme 2025 - Northern Region shops (final).txt";
    ASSERT_TRUE(writeBytes(dirB + "/" + longName, "long"));
    s_dialogs->files.enqueue(dirB + "/" + longName);
    clickButton(*s_page, "cmdAddAttachment");
    ASSERT_TRUE(listed().contains(longName));
    const QList<QListWidgetItem*> found = s_page->lvAttachs()->findItems(longName, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->toolTip(), longName);
    select(longName);
    clickButton(*s_page, "cmdRemoveAttachment");
    ASSERT_EQ(listed(), QStringList({"a.txt", "b.txt"}));
    s_dialogs->files.enqueue(dirB + "/a.txt");
    clickButton(*s_page, "cmdAddAttachment");
    EXPECT_EQ(lastNumber(), 33);
    EXPECT_EQ(s_page->message().attachmentCount(), 2);
    // A file gone between the choice and the add is said, not left out without a word.
    s_dialogs->files.enqueue(dirB + "/gone.txt");
    clickButton(*s_page, "cmdAddAttachment");
    EXPECT_EQ(lastNumber(), ComposerTexts::AttachmentNotAdded);
    EXPECT_EQ(s_page->message().attachmentCount(), 2);

    // Nothing chosen: message 32.
    s_page->lvAttachs()->clearSelection();
    clickButton(*s_page, "cmdRemoveAttachment");
    EXPECT_EQ(lastNumber(), 32);

    // Catches the file addresses the page hands to the desktop, so no viewer is started and the
    // test can look at the file that would have been opened.
    UrlCatcher files("file");
    openEntry("a.txt");
    ASSERT_EQ(files.urls.size(), 1);
    const QString opened = files.urls.first().toLocalFile();
    EXPECT_EQ(readBytes(opened), "ay");
    // The file that is opened is no part of ~files, where the pictures of the body lie, and none
    // of its execute permissions is set.
    EXPECT_FALSE(opened.contains("~files"));
    EXPECT_FALSE(QFileInfo(opened).permissions()
        & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    select("a.txt");
    clickButton(*s_page, "cmdRemoveAttachment");
    ASSERT_EQ(s_page->message().attachmentCount(), 1);
    EXPECT_EQ(s_page->message().attachments().first().fileName, "b.txt");
}

TEST_F(ComposerPage, LoadedAttachmentsHaveSafeNamesAndRiskyTypesAsk)
{
    loadFixture(fixtureMessage());
    UrlCatcher files("file");
    s_dialogs->messages.clear();
    // For a file type that could run something the page asks first, and with the default answer
    // nothing may be handed to the desktop at all.
    openEntry("evil.sh");  // the scripted user takes the default: No
    EXPECT_EQ(lastNumber(), ComposerTexts::OpenRiskyType);
    EXPECT_TRUE(files.urls.isEmpty());
    // Nothing was written outside the work folder.
    EXPECT_FALSE(QFile::exists(s_page->workFolder() + "../evil.sh"));
    EXPECT_FALSE(QFile::exists(s_page->workFolder() + "../../evil.sh"));
}

// ---------------------------------------------------------------------------------------------
// Tags and editor commands

TEST_F(ComposerPage, TagMenuFollowsTheListAndFillsTheChosenBox)
{
    QStringList tags;
    // There are 29 tags for a menu with entries up to at least 33, so the entries from 30 on have
    // to be hidden. The entries count from 1, which makes entry 29 the tag #t29#.
    for (int i = 0; i < 29; ++i) {
        tags << QString("#t%1#").arg(i + 1);
    }
    s_page->SetTags(tags.join(' '));
    EXPECT_TRUE(s_page->mnuInsertTag(29)->isVisible());
    EXPECT_EQ(s_page->mnuInsertTag(29)->text(), "#t29#");
    for (int i = 30; i <= 33; ++i) {
        EXPECT_FALSE(s_page->mnuInsertTag(i)->isVisible()) << i;
    }

    Typing::retype(s_page->txtSubject(), "Hello WORLD!");
    Typing::retype(s_page->txtTo(), "to");
    // Back in the subject, "WORLD" selected with the keys; the tag button takes no focus from it.
    s_page->txtSubject()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(s_page->txtSubject(), Qt::Key_Home);
    // From the start of "Hello WORLD!" six steps pass "Hello " and five more with Shift select
    // "WORLD". The tag has to replace exactly this selection and leave the exclamation mark.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(s_page->txtSubject(), Qt::Key_Right);
    }
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(s_page->txtSubject(), Qt::Key_Right, Qt::ShiftModifier);
    }
    ASSERT_EQ(s_page->txtSubject()->selectedText(), "WORLD");
    Typing::click(s_page->findChild<QToolButton*>("cmdTagSubject"));
    ASSERT_TRUE(Typing::choose(s_page->menu("mnuTag"), s_page->mnuInsertTag(2)));
    EXPECT_EQ(s_page->txtSubject()->text(), "Hello #t2#!");
    EXPECT_EQ(s_page->txtTo()->text(), "to");

    Typing::click(s_page->findChild<QToolButton*>("cmdTagTo"));
    ASSERT_TRUE(Typing::choose(s_page->menu("mnuTag"), s_page->mnuInsertTag(1)));
    // Nothing is selected in the To box and the cursor stands behind the text just typed, so the
    // tag is added there instead of replacing something.
    EXPECT_EQ(s_page->txtTo()->text(), "to#t1#");
}

TEST_F(ComposerPage, UnsubscribeLinkShowsTheStoredTextAsText)
{
    // A connection of the test's own to the same database file the page uses. The stored text is
    // emptied first, so the window has to come up with its default, "Remove".
    std::unique_ptr<vdb::Database> db = vdb::Database::open(*s_data + "/data/helper.db");
    db->exec("UPDATE advancedsettings SET unsubscribemsg = ''");
    QString shown;
    QString typed;
    bool confirm = true;
    // One handler serves all three rounds through the variables it refers to: `shown` takes what
    // the window offered, a null `typed` leaves the box as it is, and `confirm` chooses between OK
    // and Cancel.
    s_dialogs->onWindow = [&](QDialog& w) {
        auto* d = qobject_cast<frmRemoveText*>(&w);
        if (!d) {
            return int(QDialog::Rejected);
        }
        shown = d->txtTitle()->text();
        if (!typed.isNull()) {
            // The window opens with the focus in the box and its text selected: the person just
            // types, over it.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return d->txtTitle()->hasFocus() && d->txtTitle()->selectedText() == shown; }, 2000));
            Typing::type(d->txtTitle(), typed);
            EXPECT_EQ(d->txtTitle()->text(), typed);
        }
        Typing::click(d->findChild<QPushButton*>(confirm ? "cmdOK" : "cmdAnnulla"));
        return w.result();
    };
    setBody("<html><body><p id=\"p\">x</p></body></html>");
    QTest::mouseClick(s_page->HTMLEditor()->button(21), Qt::LeftButton);
    EXPECT_EQ(shown, "Remove");
    QByteArray html = s_page->HTMLEditor()->HTML();
    EXPECT_TRUE(html.contains("mailto:" + Module1::Messaggio(54).toUtf8() + "?subject=Unsubscribe"))
        << html.constData();
    EXPECT_TRUE(html.contains(">Remove</a>")) << html.constData();

    // Stored as typed, shown and used trimmed; markup in it goes in as text.
    typed = "  <b>x</b> ";
    setBody("<html><body><p id=\"p\">y</p></body></html>");
    clickEditorButton(*s_page, "Unsubscribe");
    // The text is stored with its blanks but used without them. The script gives the link's text
    // and the number of bold elements, so "<b>x</b>|0" means that the markup went in as text and
    // made no element.
    EXPECT_EQ(db->scalar("SELECT unsubscribemsg FROM advancedsettings").toString(), "  <b>x</b> ");
    const std::optional<QVariant> bold = s_page->HTMLEditor()->runScript(
        "(function(){var a=document.querySelector('a');return "
        "(a?a.textContent:'')+'|'+document.querySelectorAll('b').length;})()");
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->toString(), "<b>x</b>|0");

    // Cancelled: nothing stored, nothing inserted.
    confirm = false;
    typed = "changed";
    const QByteArray before = s_page->HTMLEditor()->HTML();
    clickEditorButton(*s_page, "Unsubscribe");
    // The window offers the stored text trimmed. After Cancel neither the HTML nor the database
    // may differ, although something else had been typed into the box.
    EXPECT_EQ(shown, "<b>x</b>");
    EXPECT_EQ(s_page->HTMLEditor()->HTML(), before);
    EXPECT_EQ(db->scalar("SELECT unsubscribemsg FROM advancedsettings").toString(), "  <b>x</b> ");
}

TEST(SocialLink, LinkURLEncodeKeepsOnlyLettersDigitsAndPoints)
{
    struct Case
    {
        QString text;
        QString encoded;
    };
    // Minus, underscore and tilde are encoded too, although ordinary URL encoding leaves them
    // alone; the point stays. Letters outside ASCII go byte by byte in UTF-8, so é becomes %C3%A9.
    const Case cases[] = {
        {"http://", "http%3A%2F%2F"},
        {"Summer sale -50%", "Summer%20sale%20%2D50%25"},
        {"one\r\ntwo", "one%0D%0Atwo"},
        {"\t", "%09"},
        {"a_b~c/d?e&f=g.h", "a%5Fb%7Ec%2Fd%3Fe%26f%3Dg.h"},
        {QString::fromUtf8("\xc3\xa9"), "%C3%A9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frmSocialLink::LinkURLEncode(c.text), c.encoded) << c.text.toStdString();
    }
    const QString cyrillic = QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82");
    EXPECT_EQ(QUrl::fromPercentEncoding(frmSocialLink::LinkURLEncode(cyrillic).toLatin1()), cyrillic);
}

TEST_F(ComposerPage, ShareLinkInsertsTheNetworksIconInTheChosenSize)
{
    struct Case
    {
        const char* key;
        QString url;
        QString title;
        bool small;
        QString href;
        QString img;
    };
    const Case cases[] = {
        {"Facebook", " example.com/a ", " Big news ", false,
            frmSocialLink::facebookShareAddress() + "/sharer.php?u=http%3A%2F%2Fexample.com%2Fa&t=Big%20news",
            "icfb.png"},
        {"Twitter", "HTTPS://x", "", true,
            frmSocialLink::twitterShareAddress() + "/home?status=-%20http%3A%2F%2FHTTPS%3A%2F%2Fx",
            "ictw.png"},
    };
    for (const Case& c : cases) {
        setBody("<html><body><p id=\"p\">share</p></body></html>");
        s_dialogs->onWindow = [&c](QDialog& w) {
            auto* d = qobject_cast<frmSocialLink*>(&w);
            if (!d) {
                return int(QDialog::Rejected);
            }
            d->txtUrl()->setText(c.url);
            d->txtTitle()->setText(c.title);
            d->optSize(c.small ? 1 : 0)->setChecked(true);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
            return w.result();
        };
        clickEditorButton(*s_page, c.key);
        // The icon is copied into the work folder and the HTML refers to it by its bare name, so
        // it can be embedded like any other picture of the body.
        EXPECT_TRUE(QFile::exists(s_page->workFolder() + c.img));
        const std::optional<QVariant> r = s_page->HTMLEditor()->runScript(
            "(function(){var a=document.querySelector('a');var i=a?a.querySelector('img'):null;"
            "return a?[a.getAttribute('href'),i?i.getAttribute('src'):'',i?i.getAttribute('height'):'',"
            "i?i.getAttribute('width'):''].join('|'):'';})()");
        ASSERT_TRUE(r);
        // Size choice 1 is the small icon of 25 pixels and choice 0 the large one of 50; height
        // and width are both written into the tag.
        const QString size = c.small ? "25" : "50";
        EXPECT_EQ(r->toString(), c.href + "|" + c.img + "|" + size + "|" + size) << c.key;
    }
    // Cancelled: the message is not changed.
    s_dialogs->onWindow = [](QDialog& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("cmdAnnulla"), Qt::LeftButton);
        return w.result();
    };
    const QByteArray before = s_page->HTMLEditor()->HTML();
    clickEditorButton(*s_page, "Facebook");
    EXPECT_EQ(s_page->HTMLEditor()->HTML(), before);
}

// These commands work on the document as a whole, so they are locked while its source is being
// edited, and the charset with them. The spam check stays available, and the second click must
// give everything back.
TEST_F(ComposerPage, SourceViewDisablesTheWholeDocumentCommands)
{
    UserControl1* ed = s_page->HTMLEditor();
    clickEditorButton(*s_page, "ViewSource");
    ASSERT_TRUE(ed->isSourceView());
    for (const char* name :
        {"cmdNew", "cmdTemplate", "cmdLoad", "cmdTextFromHTML", "cmdSave", "cmdPreview"}) {
        EXPECT_FALSE(s_page->toolButton(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(s_page->cboCharset(0)->isEnabled());
    EXPECT_TRUE(s_page->toolButton("cmdSpamScore")->isEnabled());
    clickEditorButton(*s_page, "ViewSource");
    for (const char* name :
        {"cmdNew", "cmdTemplate", "cmdLoad", "cmdTextFromHTML", "cmdSave", "cmdPreview"}) {
        EXPECT_TRUE(s_page->toolButton(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(s_page->cboCharset(0)->isEnabled());
}

TEST_F(ComposerPage, TextFromHtmlAsksBeforeReplacingWhatTheUserWrote)
{
    setBody("<html><body><p>From the HTML</p></body></html>");
    // The question comes only when there is text to lose; on an empty box the text from the HTML
    // goes in without a box, as the link test shows. The default answer is No, so a text written
    // by hand stays.
    Typing::retype(s_page->txtAltBody(), "Written by hand");
    clickButton(*s_page, "cmdTextFromHTML");  // default: No
    EXPECT_EQ(lastNumber(), ComposerTexts::ReplaceAltBody);
    EXPECT_EQ(s_page->txtAltBody()->toPlainText(), "Written by hand");
    s_dialogs->buttons.enqueue(QMessageBox::Yes);
    clickButton(*s_page, "cmdTextFromHTML");
    EXPECT_EQ(s_page->txtAltBody()->toPlainText(), "From the HTML");
}

TEST_F(ComposerPage, CharsetWithoutConverterIsShownButRefused)
{
    QComboBox* combo = s_page->cboCharset(0);
    const int before = combo->currentIndex();
    int refused = -1;
    // Which charsets lack a converter depends on the system, so the first such row is searched for
    // at run time; the names to ask with are in the second combo.
    for (int i = 0; i < combo->count(); ++i) {
        if (!Charsets::hasConverter(s_page->cboCharset(1)->itemText(i))) {
            refused = i;
            break;
        }
    }
    ASSERT_GE(refused, 0);
    combo->setCurrentIndex(refused);
    EXPECT_EQ(lastNumber(), ComposerTexts::CharsetRefused);
    // The refused choice is taken back, so the combo shows the charset that the message still has.
    EXPECT_EQ(combo->currentIndex(), before);

    combo->setCurrentIndex(s_page->CharsetID("iso-8859-2"));
    EXPECT_EQ(s_page->message().charset(), "iso-8859-2");
    EXPECT_EQ(s_page->HTMLEditor()->Charset(), "iso-8859-2");

    // With the arrow keys the row is passed over, greyed: the next usable one is taken, no box.
    const QModelIndex row = combo->model()->index(refused, 0);
    EXPECT_FALSE(row.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(row.data(Qt::ToolTipRole).toString().isEmpty());
    // The neighbours of the refused row may be unusable too, so the nearest usable row is searched
    // for in both directions. The key test needs one on each side and is left out otherwise.
    int below = refused + 1;
    while (below < combo->count() && !Charsets::hasConverter(s_page->cboCharset(1)->itemText(below))) {
        ++below;
    }
    int above = refused - 1;
    while (above >= 0 && !Charsets::hasConverter(s_page->cboCharset(1)->itemText(above))) {
        --above;
    }
    if (below < combo->count() && above >= 0) {
        combo->setCurrentIndex(below);
        combo->setFocus();
        s_dialogs->messages.clear();
        // One key press has to pass all greyed rows between the two usable ones at once, and the
        // message must take the charset of the row reached.
        QTest::keyClick(combo, Qt::Key_Up);
        EXPECT_EQ(combo->currentIndex(), above);
        EXPECT_EQ(s_page->message().charset().toLower(), s_page->cboCharset(1)->itemText(above).toLower());
        EXPECT_TRUE(s_dialogs->messages.isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// Preview merge and HTML import

TEST_F(ComposerPage, PreviewMergeFillsTheFileAndLeavesThePageItsTags)
{
    const QString folder = TestEnvironment::newFolder("adv");
    Schema::createFile(folder + "/helper.db", Schema::Kind::Helper);
    std::unique_ptr<vdb::Database> db = vdb::Database::open(folder + "/helper.db");
    db->exec("UPDATE advancedsettings SET defval1 = ?, defval2 = ?",
        {QString(" jane@example.com "), QString("<script>x</script>")});
    // The settings only borrow this connection. It belongs to the test, so it has to be taken away
    // again at the end, before the database object goes.
    AdvancedSettings::setConnection(db.get());
    struct Case
    {
        QString to;
        QString expectTo;
    };
    // The first default value is an address with blanks around it, the second a piece of markup.
    // An empty To takes the address, trimmed. "Doe, #2#" gives a name without an address, so the
    // address is added behind it and the name is quoted because of its comma.
    const Case cases[] = {
        {"", "jane@example.com"},
        {"#1#", "jane@example.com"},
        {"Doe, #2#", "\"Doe, <script>x</script>\" <jane@example.com>"},
    };
    for (const Case& c : cases) {
        Typing::retype(s_page->txtTo(), c.to);
        Typing::retype(s_page->txtSubject(), "Hello #2# of " + Module1::Messaggio(52));
        setBody("<html><body><p>Dear #2#</p></body></html>");
        Typing::retype(s_page->txtAltBody(), "Dear #2#");
        const QString path = s_page->MergeAndMessagePath2();
        ASSERT_FALSE(path.isEmpty()) << s_page->lastComposeError().toStdString() << " / "
                                     << s_page->message().errorText().toStdString();
        const QJsonObject r = parse(path);
        QString to = r["to"].toString();
        EXPECT_EQ(to, c.expectTo) << c.to.toStdString();
        EXPECT_EQ(r["subject"].toString(), "Hello <script>x</script> of Test");
        const QJsonArray alt = r["root"].toObject()["parts"].toArray();
        ASSERT_EQ(alt.size(), 2);
        EXPECT_EQ(alt[0].toObject()["text"].toString().trimmed(), "Dear <script>x</script>");
        const QString html = alt[1].toObject()["text"].toString();
        // In the HTML the value must be escaped, or it would become a script element. In the
        // subject and the plain text the same value goes in as it is, since nothing there is read
        // as markup.
        EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;/script&gt;")) << html.toStdString();
        EXPECT_FALSE(html.contains("<script>"));
        // The page keeps its tags, and the next message file holds them unreplaced.
        EXPECT_EQ(s_page->txtTo()->text(), c.to);
        EXPECT_EQ(
            parse(s_page->MessagePath())["subject"].toString(), "Hello #2# of " + Module1::Messaggio(52));
    }
    AdvancedSettings::setConnection(nullptr);
}

TEST_F(ComposerPage, PreviewOpensTheMergedFile)
{
    UrlCatcher files("file");
    setBody("<html><body><p>preview</p></body></html>");
    clickButton(*s_page, "cmdPreview");
    ASSERT_EQ(files.urls.size(), 1);
    EXPECT_TRUE(files.urls.first().toLocalFile().endsWith(".eml"));
    EXPECT_TRUE(QFile::exists(files.urls.first().toLocalFile()));
}

TEST_F(ComposerPage, ImportHtmlFileReplacesTheBodyAndItsPicturesOnly)
{
    loadFixture(fixtureMessage());
    const QString subject = s_page->txtSubject()->text();
    const QString to = s_page->txtTo()->text();
    // An import of a file that does not exist must leave the page alone, down to the name of its
    // current file.
    s_page->ImportHtmlFile(TestEnvironment::newFolder("none") + "/missing.htm");
    EXPECT_EQ(s_page->CurrentFile().isEmpty(), false);

    const QString folder = TestEnvironment::newFolder("imp");
    ASSERT_TRUE(writeBytes(folder + "/logo.png", pngBytes(Qt::cyan)));
    // This picture exists and can be read, yet it lies outside the folder of the imported page, so
    // it must not become an inline part. Only logo.png, beside the page, may.
    const QString outside = TestEnvironment::newFolder("outside") + "/secret.png";
    ASSERT_TRUE(writeBytes(outside, pngBytes(Qt::black)));
    ASSERT_TRUE(writeBytes(folder + "/page.htm",
        "<!DOCTYPE html><!-- kept out --><html><head>"
        "<meta charset=\"x-unknown-charset\"></head><body><p>Imported</p>"
        "<img src=\"logo.png\"><img src=\""
            + outside.toUtf8() + "\"></body></html>"));
    s_page->ImportHtmlFile(folder + "/page.htm");
    EXPECT_EQ(s_page->CurrentFile(), QString());
    EXPECT_EQ(s_page->txtSubject()->text(), subject);
    EXPECT_EQ(s_page->txtTo()->text(), to);
    EXPECT_EQ(listed(), QStringList({"evil.sh", "notes.txt"}));
    QStringList inlineNames;
    for (const MailMessage::Attachment& a : s_page->message().attachments()) {
        if (a.isInline) {
            inlineNames << a.fileName;
        }
    }
    EXPECT_EQ(inlineNames, QStringList({"logo.png"}));
    EXPECT_TRUE(editorText().contains("Imported"));
    const QByteArray html = s_page->HTMLEditor()->HTML();
    EXPECT_FALSE(html.contains("DOCTYPE"));
    EXPECT_FALSE(html.contains("kept out"));
    // The imported page names a charset that does not exist, so the page falls back to MailCharset
    // instead of keeping the name.
    EXPECT_EQ(s_page->cboCharset(0)->currentIndex(), s_page->CharsetID(MailCharset));
}

TEST(ComposerPlugins, EnabledPluginsFillTheFourButtonsInTableOrder)
{
    ScriptedDialogs dialogs;
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    std::vector<ShellHooks::Plugin> table;
    // A location with 8 in it asks for a button on the page, and 24 is 8 and 16, which also gives
    // a button on the editor's toolbar. Plug-in 2 is switched off, and plug-in 6 finds the four
    // buttons taken by 1, 3, 4 and 5. The last two have no 8 in their location.
    const int locations[] = {8, 8, 24, 8, 8, 8, 1, 0};
    const bool enabled[] = {true, false, true, true, true, true, true, true};
    for (int i = 0; i < 8; ++i) {
        ShellHooks::Plugin p;
        p.index = i + 1;
        p.title = QString("Plug-in %1").arg(i + 1);
        p.location = locations[i];
        p.enabled = enabled[i];
        table.push_back(p);
    }
    ShellHooks::hooks().plugins = [table] { return table; };
    QStringList started;
    ShellHooks::hooks().selectPlugin = [&started](const QString& key) { started << key; };
    {
        frmComponi_mdi page;
        QStringList keys;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(page.cmdPlugin(i)->isHidden()) << i;
            keys << page.cmdPlugin(i)->property("Tag").toString();
        }
        EXPECT_EQ(keys, QStringList({"plugin1", "plugin3", "plugin4", "plugin5"}));
        EXPECT_EQ(page.cmdPlugin(1)->toolTip(), "Plug-in 3");
        // Plug-in 3 also sits on the editor's toolbar, with the same key.
        UserControl1* ed = page.HTMLEditor();
        QToolButton* last = ed->button(ed->buttonCount() - 1);
        EXPECT_EQ(last->property("Tag").toString(), "plugin3");
        EXPECT_EQ(ed->buttonCount(), 27);
        // The user clicks the page's third plug-in button, then the editor's plug-in button.
        page.resize(662, 539);
        page.show();
        // The third button of the page carries plug-in 4, because the disabled plug-in 2 leaves no
        // gap. Both clicks must give the plug-in's key and not the button's position.
        Typing::click(page.cmdPlugin(2));
        Typing::click(last);
        EXPECT_EQ(started, QStringList({"plugin4", "plugin3"}));
    }
    ShellHooks::hooks().plugins = nullptr;
    ShellHooks::hooks().selectPlugin = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Template chooser

class TemplateChooser : public ::testing::Test
{
protected:
    // Each test gets a server folder of its own with an empty template folder. ServerPath is a
    // global that the other suites use too, so the old value is kept and put back.
    void SetUp() override
    {
        m_old = ServerPath;
        ServerPath = TestEnvironment::newFolder("tpl");
        QDir(ServerPath).mkpath("template");
        folder = ServerPath + "/template/";
    }
    void TearDown() override { ServerPath = m_old; }
    static QStringList names(frmLoadTemplate& w)
    {
        QStringList out;
        for (int i = 0; i < w.lstTemplates()->count(); ++i) {
            out << w.lstTemplates()->item(i)->text();
        }
        return out;
    }
    QString folder;
    QString m_old;
};

// A .tp2 file gets an .eml copy when the chooser opens, unless there already is one, in whatever
// letter case; an edited copy must not be overwritten. The list shows names without .eml, so
// Report.tp2.eml appears as "Report.tp2". The text file and the folder named sub.eml stay out.
TEST_F(TemplateChooser, ShippedTemplatesGetTwinsAndOnlyMessageFilesAreListed)
{
    ASSERT_TRUE(writeBytes(folder + "News.tp2", plainMessage()));
    ASSERT_TRUE(writeBytes(folder + "Kept.tp2", plainMessage()));
    ASSERT_TRUE(writeBytes(folder + "Kept.eml", "edited"));
    ASSERT_TRUE(writeBytes(folder + "Mixed.TP2", plainMessage()));
    ASSERT_TRUE(writeBytes(folder + "Mixed.EML", "edited too"));
    ASSERT_TRUE(writeBytes(folder + "Offer.EML", fixtureMessage()));
    ASSERT_TRUE(writeBytes(folder + "Report.tp2.eml", plainMessage()));
    ASSERT_TRUE(writeBytes(folder + "Notes.txt", "x"));
    QDir(folder).mkpath("sub.eml");
    frmLoadTemplate w;
    EXPECT_EQ(readBytes(folder + "News.eml"), plainMessage());
    EXPECT_EQ(readBytes(folder + "Kept.eml"), "edited");
    EXPECT_EQ(readBytes(folder + "Mixed.EML"), "edited too");
    EXPECT_FALSE(QFile::exists(folder + "Mixed.eml"));
    EXPECT_EQ(names(w), QStringList({"Kept", "Mixed", "News", "Offer", "Report.tp2"}));
    EXPECT_EQ(w.lstTemplates()->currentRow(), 0);
    EXPECT_TRUE(w.cmdOK()->isEnabled());
    // The preview has files of its own, never the composer's.
    w.lstTemplates()->setCurrentRow(3);
    EXPECT_FALSE(w.previewFile().endsWith("~tmp.htm"));
    EXPECT_TRUE(QFile::exists(w.previewFile()));
}

// A template whose file the folder keeps (a shared folder the user may not write to): the delete
// says so, and the template stays in the list.
TEST_F(TemplateChooser, ATemplateThatCannotBeRemovedIsSaidAndStays)
{
    for (const char* n : {"A", "B"}) {
        ASSERT_TRUE(writeBytes(folder + n + ".eml", plainMessage()));
    }
    // The flag keeps the file from being deleted even by its owner. Not every file system or
    // account can set it, and without it the test could not bring about the failure, so it is
    // skipped then.
    if (!FileFlags::setImmutable(folder + "A.eml", true)) {
        GTEST_SKIP() << "this file system cannot keep a file from its owner";
    }
    ScriptedDialogs dialogs;
    frmLoadTemplate w;
    w.show();
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(w.cmdDelete());
    // The flag is taken off before anything is checked: an ASSERT that ends the test early would
    // otherwise leave a file that cannot be cleaned away.
    FileFlags::setImmutable(folder + "A.eml", false);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].number, ComposerTexts::TemplateNotDeleted);
    EXPECT_TRUE(QFile::exists(folder + "A.eml"));
    EXPECT_EQ(names(w), QStringList({"A", "B"}));
}

TEST_F(TemplateChooser, DeleteAsksThenMovesTheSelection)
{
    for (const char* n : {"A", "B", "C"}) {
        ASSERT_TRUE(writeBytes(folder + n + ".eml", plainMessage()));
    }
    // A also has its shipped original. Deleting only A.eml would not last, because the next
    // chooser would make it again from A.tp2, so both files have to go.
    ASSERT_TRUE(writeBytes(folder + "A.tp2", plainMessage()));
    ScriptedDialogs dialogs;
    frmLoadTemplate w;
    w.show();
    dialogs.buttons.enqueue(QMessageBox::No);
    Typing::click(w.cmdDelete());
    EXPECT_EQ(names(w), QStringList({"A", "B", "C"}));
    // The first: the new first is selected, and both of its files are gone.
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(w.cmdDelete());
    EXPECT_FALSE(QFile::exists(folder + "A.eml"));
    EXPECT_FALSE(QFile::exists(folder + "A.tp2"));
    EXPECT_EQ(names(w), QStringList({"B", "C"}));
    EXPECT_EQ(w.lstTemplates()->currentItem()->text(), "B");
    // The last: the one before it.
    ASSERT_TRUE(Typing::clickRow(w.lstTemplates(), w.lstTemplates()->model()->index(1, 0)));
    ASSERT_EQ(w.lstTemplates()->currentRow(), 1);
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(w.cmdDelete());
    EXPECT_EQ(w.lstTemplates()->currentItem()->text(), "B");
    // The only one: the empty state.
    dialogs.buttons.enqueue(QMessageBox::Yes);
    Typing::click(w.cmdDelete());
    EXPECT_EQ(w.lstTemplates()->count(), 0);
    EXPECT_FALSE(w.cmdOK()->isEnabled());
    EXPECT_FALSE(w.cmdAnteprima()->isEnabled());
    EXPECT_TRUE(w.cmdDelete()->isHidden());
    // A deleted shipped template does not come back.
    frmLoadTemplate again;
    EXPECT_EQ(names(again), QStringList());
}

// A template of the outside supplier (its prefix in any letter case) shows the supplier credit
// right-aligned with Cancel above the button row, and the preview is shorter by its height;
// another template hides it and gives the preview its full height. The credit opens the
// supplier's page and the chooser stays open.
TEST_F(TemplateChooser, ASupplierTemplateShowsTheCreditAndShortensThePreview)
{
    struct Setting
    {
        const char* key;
        const char* value;
    } settings[] = {{"TemplateSupplierPrefix", "acme_"}, {"TemplateSupplierCredit", "Templates by Acme"},
        {"TemplateSupplierSite", "https://templates.test/acme"}};
    for (const Setting& st : settings) {
        Module1::SaveSettingX(Module1::AppName, "Main", st.key, st.value);
    }
    // The prefix is stored in the settings and would turn up in later tests. The destructor clears
    // it on every way out of the test, also when an ASSERT ends it early.
    struct Reset
    {
        ~Reset() { Module1::SaveSettingX(Module1::AppName, "Main", "TemplateSupplierPrefix", QString()); }
    } reset;
    ASSERT_TRUE(writeBytes(folder + "ACME_Spring.eml", plainMessage()));
    ASSERT_TRUE(writeBytes(folder + "Plain.eml", plainMessage()));
    ScriptedDialogs dialogs;
    frmLoadTemplate w;
    w.show();
    ASSERT_EQ(names(w), QStringList({"ACME_Spring", "Plain"}));
    QPushButton* credit = w.cmdSponsor();
    ASSERT_NE(credit, nullptr);
    QPushButton* cancel = w.findChild<QPushButton*>("cmdAnnulla");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(credit->isVisible());
    EXPECT_EQ(credit->text(), "Templates by Acme");
    EXPECT_EQ(credit->geometry().right(), cancel->geometry().right());
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below it:
    // the credit ends exactly where the Cancel button begins.
    EXPECT_EQ(credit->geometry().bottom() + 1, cancel->y());
    const int shortPreview = w.WebBrowser1()->height();
    EXPECT_LE(w.WebBrowser1()->geometry().bottom(), credit->y());

    const auto clickRow = [&](int row) {
        QListWidget* list = w.lstTemplates();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(row)).center());
    };
    clickRow(1);
    EXPECT_FALSE(credit->isVisible());
    // The credit and the preview share the same height, so what the credit gives up the preview
    // must gain, and going back to the first row must restore the same numbers.
    EXPECT_EQ(w.WebBrowser1()->height(), shortPreview + credit->height());
    clickRow(0);
    EXPECT_TRUE(credit->isVisible());
    EXPECT_EQ(w.WebBrowser1()->height(), shortPreview);

    UrlCatcher catcher("https");
    QTest::mouseClick(credit, Qt::LeftButton);
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://templates.test/acme")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Without a prefix no template is a supplier's.
    Module1::SaveSettingX(Module1::AppName, "Main", "TemplateSupplierPrefix", QString());
    frmLoadTemplate plain;
    plain.show();
    EXPECT_FALSE(plain.cmdSponsor()->isVisible());
}

TEST_F(TemplateChooser, OkAsksAndCancelGivesNothing)
{
    ASSERT_TRUE(writeBytes(folder + "One.eml", plainMessage()));
    ScriptedDialogs dialogs;
    frmLoadTemplate w;
    w.show();
    Typing::click(w.cmdOK());  // the default answer: Cancel
    EXPECT_EQ(dialogs.messages.last().number, 67);
    // The window's tag is its result and stays empty until the question is confirmed, so a caller
    // cannot take a template the user has not agreed to.
    EXPECT_EQ(w.Tag(), QString());
    dialogs.buttons.enqueue(QMessageBox::Ok);
    Typing::click(w.cmdOK());
    EXPECT_EQ(w.Tag(), "One");
    frmLoadTemplate other;
    other.show();
    Typing::click(other.findChild<QPushButton*>("cmdAnnulla"));
    EXPECT_EQ(other.Tag(), QString());
    // A template removed by another program: Preview says 61, and chosen again in the list (the
    // user clicks another entry and back on it) it has no preview and no OK.
    ASSERT_TRUE(writeBytes(folder + "Two.eml", plainMessage()));
    frmLoadTemplate third;
    third.show();
    ASSERT_EQ(third.lstTemplates()->currentItem()->text(), "One");
    QFile::remove(folder + "One.eml");
    Typing::click(third.cmdAnteprima());
    EXPECT_EQ(dialogs.messages.last().number, 61);
    ASSERT_TRUE(Typing::clickRow(third.lstTemplates(), third.lstTemplates()->model()->index(1, 0)));
    EXPECT_TRUE(third.cmdOK()->isEnabled());
    ASSERT_TRUE(Typing::clickRow(third.lstTemplates(), third.lstTemplates()->model()->index(0, 0)));
    EXPECT_FALSE(third.cmdOK()->isEnabled());
}

// Without a template the chooser says so in its list, with the command that makes one; the note
// goes once there is a template, and comes back when the last one is deleted.
TEST_F(TemplateChooser, AnEmptyListSaysHowToMakeATemplate)
{
    ScriptedDialogs dialogs;
    const QString note = ComposerTexts::text(ComposerTexts::NoTemplate, Module1::IDE(348), Module1::IDE(7));
    struct Seen
    {
        bool shown = false;
        QString text;
        bool inside = false;
    };
    auto look = [](frmLoadTemplate& w) {
        Seen s;
        QLabel* l = w.lblEmpty();
        s.shown = l && l->isVisible();
        s.text = l ? l->text() : QString();
        // The label must lie within the visible part of the list and be at least as high as its
        // wrapped text needs at its width; otherwise the end of the note would be cut off.
        s.inside = l && w.lstTemplates()->viewport()->rect().contains(QRect(l->pos(), l->size()))
            && l->heightForWidth(l->width()) <= l->height();
        return s;
    };
    Seen seen;
    dialogs.onWindow = [&](QDialog& w) {
        // The label is looked at while the window is open and the findings are copied out, because
        // the window is gone once choose() returns.
        seen = look(static_cast<frmLoadTemplate&>(w));
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(frmLoadTemplate::choose(nullptr), QString());
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, note);
    EXPECT_TRUE(seen.inside) << "the note is cut";

    ASSERT_TRUE(writeBytes(folder + "One.eml", plainMessage()));
    dialogs.onWindow = [&](QDialog& w) {
        auto& chooser = static_cast<frmLoadTemplate&>(w);
        seen = look(chooser);
        EXPECT_FALSE(seen.shown) << "a note over a list that has a template";
        dialogs.buttons.enqueue(QMessageBox::Yes);
        // Deletes the only template inside the open window, so the note has to appear at once and
        // not only the next time the chooser is opened.
        QTest::mouseClick(chooser.cmdDelete(), Qt::LeftButton);
        seen = look(chooser);
        return int(QDialog::Rejected);
    };
    frmLoadTemplate::choose(nullptr);
    EXPECT_FALSE(QFile::exists(folder + "One.eml"));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, note);
}

// ---------------------------------------------------------------------------------------------
// Spam check

TEST(SpamReportParse, ReadsTheScorersReportFormat)
{
    // The subject line quotes the report's heading in the middle of a line, so the search must not
    // stop there. One description runs over two lines and has to be joined with a single blank.
    const QString output = "Subject: mentions Content analysis details: in its text\n\n"
                           "Content analysis details:   (3.1 points, 5.0 required)\n"
                           "\n"
                           " pts rule name              description\n"
                           "---- ---------------------- --------------------------------------------------\n"
                           "-0.0 NO_RECEIVED            Informational: message has no Received headers\n"
                           " 0.1 MIME_HTML_ONLY         BODY: Message only has text/html MIME parts\n"
                           " 1.8 DRUGS_ERECTILE         Refers to an erectile drug\n"
                           " 0.1 MIME_HEADER_CTYPE_ONLY 'Content-Type' found without required MIME\n"
                           "                            headers\n"
                           " 1.8 MISSING_SUBJECT        Missing Subject: header\n"
                           " 1.0 TO_NO_BRKTS_HTML_ONLY  To: lacks brackets and HTML only\n";
    const QString part = SpamReport::reportPart(output);
    ASSERT_TRUE(part.startsWith("Content analysis details:   (3.1"));
    QList<SpamReport::SpamRule> rules;
    // The points are added up from the rules and not taken from the heading, which says 3.1: 0.1 +
    // 1.8 + 0.1 + 0 + 1.0 gives 3.0, because MISSING_SUBJECT counts as 0 here. The word before the
    // colon in a description becomes the rule's area.
    const float score = SpamReport::ParseSpamResult(part, SpamReport::CustomRules, &rules);
    ASSERT_EQ(rules.size(), 6);
    EXPECT_EQ(rules[0].RuleName, "NO_RECEIVED");
    EXPECT_EQ(rules[0].Points, 0.0f);
    EXPECT_EQ(rules[0].Area, "Informational");
    EXPECT_EQ(rules[1].Area, "BODY");
    EXPECT_EQ(rules[1].Description, "Message only has text/html MIME parts");
    EXPECT_EQ(rules[3].Description, "'Content-Type' found without required MIME headers");
    EXPECT_EQ(rules[4].Points, 0.0f);  // counted as 0 by the override table
    EXPECT_EQ(rules[5].Area, "To");
    EXPECT_FLOAT_EQ(score, 3.0f);
    // Halves go to the even digit.
    EXPECT_FLOAT_EQ(SpamReport::ParseSpamResult("h\r\n 0.25 A x y\r\n", "", &rules), 0.2f);
}

// Uses the composer page and its helpers for the message to be checked. The scorer program and the
// time limit are static settings of the window, so each test's values are taken back afterwards
// and cannot reach the next one.
class SpamCheck : public ComposerPage
{
protected:
    void TearDown() override
    {
        frmSpamCheck::setScorerProgram(QString());
        frmSpamCheck::setTimeoutMs(120000);
    }
    // Shows the window as the page does and waits (bounded) for the check to end.
    // Shows the check and waits for its end; a check shown through the dialog service may have
    // ended already when the hand looks, since the window runs its own loop first.
    static bool runCheck(frmSpamCheck& w, int ms)
    {
        // The spy is made before the window is shown, so an end that comes during show() is not
        // missed. The result says only that the check ended or has a score; a failed check also
        // ends, so callers ask hasScore() themselves.
        QSignalSpy ended(&w, &frmSpamCheck::finished);
        w.show();
        return w.hasScore() || ended.wait(ms);
    }
};

TEST_F(SpamCheck, TheRealScorerScoresTheDraftWithItsSenderHeaders)
{
    Typing::retype(s_page->txtSubject(), "Our spring newsletter");
    Typing::retype(s_page->txtTo(), "#name# <#email#>");
    setBody("<html><body><p>Buy cheap viagra now!!! Click here for FREE MONEY</p></body></html>");
    Typing::retype(s_page->txtAltBody(), "Buy cheap viagra now!!! Click here for FREE MONEY");
    frmSpamCheck w(s_page);
    ASSERT_TRUE(runCheck(w, 90000));
    ASSERT_TRUE(w.hasScore()) << (s_dialogs->messages.isEmpty()
            ? ""
            : s_dialogs->messages.last().text.toStdString());
    double sum = 0;
    bool body = false;
    // The rules a real scorer applies vary, so the test does not expect a fixed score. It checks
    // that the score shown is the sum of the listed points rounded to one decimal, and that at
    // least one rule judged the body.
    for (const SpamReport::SpamRule& r : w.rules()) {
        sum += r.Points;
        body = body || r.Area == "BODY";
        // The draft carries what a mailing adds: no rule for a missing sender, date or id.
        EXPECT_NE(r.RuleName, "MISSING_FROM");
        EXPECT_NE(r.RuleName, "MISSING_DATE");
        EXPECT_NE(r.RuleName, "MISSING_MID");
    }
    EXPECT_FLOAT_EQ(w.score(), float(std::nearbyint(sum * 10) / 10));
    EXPECT_TRUE(body);
    EXPECT_GT(w.score(), 0.0f);
    EXPECT_TRUE(w.cmdOK()->isVisibleTo(&w));
}

TEST_F(SpamCheck, AMissingScorerIsAnErrorNotAScore)
{
    setBody("<html><body><p>hello</p></body></html>");
    frmSpamCheck::setScorerProgram(TestEnvironment::newFolder("none") + "/spamassassin");
    frmSpamCheck w(s_page);
    ASSERT_TRUE(runCheck(w, 20000));
    EXPECT_FALSE(w.hasScore());
    EXPECT_EQ(lastNumber(), ComposerTexts::SpamCheckFailed);
}

TEST_F(SpamCheck, AStalledScorerIsCutOffWhileTheWindowStaysResponsive)
{
    const QString stub = TestEnvironment::newFolder("stub") + "/spamassassin";
    // The stub sleeps for 30 seconds while the limit is set to 1.5, so the check can end in time
    // only by being cut off.
    ASSERT_TRUE(writeBytes(stub, "#!/bin/sh\nsleep 30\n"));
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    frmSpamCheck::setScorerProgram(stub);
    frmSpamCheck::setTimeoutMs(1500);
    setBody("<html><body><p>hello</p></body></html>");
    frmSpamCheck w(s_page);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    // At 100 ms a tick, 1.5 seconds allow about 15 of them. Five are enough to show that the event
    // loop went on during the check, and they leave room for a slow machine.
    tick.start(100);
    s_dialogs->messages.clear();
    ASSERT_TRUE(runCheck(w, 20000));
    EXPECT_FALSE(w.hasScore());
    ASSERT_EQ(s_dialogs->messages.size(), 1);
    EXPECT_EQ(lastNumber(), ComposerTexts::SpamCheckFailed);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(w.isRunning());
}

// The scorer runs offline on the message, the arrow follows the end of the gauge's fill, and the
// scorer's web page opens from its link.
TEST_F(SpamCheck, TheScorerRunsOfflineTheArrowFollowsTheGaugeAndTheLinkOpensTheScorersPage)
{
    const QString dir = TestEnvironment::newFolder("stub");
    const QString stub = dir + "/spamassassin";
    // The stub writes its arguments to a file for the test to read, takes in the whole message
    // from its standard input and prints a small report of one rule with 4.0 points.
    ASSERT_TRUE(writeBytes(stub,
        ("#!/bin/sh\necho \"$@\" > '" + dir
            + "/args'\ncat >/dev/null\n"
              "printf 'Content analysis details:   (4.0 points)\\n\\n 4.0 SOME_RULE BODY: a rule\\n'\n")
            .toUtf8()));
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    frmSpamCheck::setScorerProgram(stub);
    setBody("<html><body><p>hello</p></body></html>");
    frmSpamCheck w(s_page);
    ASSERT_TRUE(runCheck(w, 20000));
    ASSERT_TRUE(w.hasScore());
    QFile args(dir + "/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(), "-L -t");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.cmdOK()->isVisibleTo(&w) && w.lvwResults()->isVisibleTo(&w); }, 10000));
    ASSERT_NE(w.imgArrow(), nullptr);
    EXPECT_TRUE(w.imgArrow()->isVisibleTo(&w));
    EXPECT_EQ(w.imgArrow()->x(), w.gaugeWidth());
    // The gauge needs at least 25 pixels a point and one more, so 4.0 points give 101 or more. The
    // arrow has to stand at that same width.
    EXPECT_GE(w.gaugeWidth(), 4 * 25 + 1);

    // The rule's description, longer than its column as a rule, is whole in its tooltip.
    ASSERT_GE(w.lvwResults()->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvwResults()->topLevelItem(0)->toolTip(2), w.lvwResults()->topLevelItem(0)->text(2));
    EXPECT_FALSE(w.lvwResults()->topLevelItem(0)->text(2).isEmpty());

    UrlCatcher web("https");
    ASSERT_NE(w.lblSito(), nullptr);
    EXPECT_TRUE(w.lblSito()->isVisibleTo(&w));
    // The scorer's address stands whole inside the window.
    EXPECT_GE(w.lblSito()->x(), 0);
    EXPECT_LE(w.lblSito()->geometry().right(), w.width() - 1);
    EXPECT_LE(w.lblSito()->fontMetrics().horizontalAdvance(w.lblSito()->text()),
        w.lblSito()->contentsRect().width());
    QTest::mouseClick(w.lblSito(), Qt::LeftButton);
    ASSERT_EQ(web.urls.size(), 1);
    EXPECT_EQ(web.urls[0].toString(), w.lblSito()->text().trimmed());
}

TEST_F(SpamCheck, TheButtonOpensAFreshCheckEachTime)
{
    const QString stub = TestEnvironment::newFolder("stub") + "/spamassassin";
    ASSERT_TRUE(writeBytes(stub,
        "#!/bin/sh\ncat >/dev/null\nprintf 'Content analysis details:   (1.0 points)\\n\\n 1.0 SOME_RULE "
        "BODY: a rule\\n'\n"));
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    frmSpamCheck::setScorerProgram(stub);
    setBody("<html><body><p>hello</p></body></html>");
    int runs = 0;
    s_dialogs->onWindow = [&runs](QDialog& d) {
        auto* w = qobject_cast<frmSpamCheck*>(&d);
        // Runs the check inside the dialog, as the button opens it, and counts only a run that
        // ends with the stub's score of 1.0. Two clicks must give two full runs and not an old
        // result shown again.
        if (w && runCheck(*w, 20000) && w->hasScore() && w->score() == 1.0f) {
            ++runs;
        }
        return int(QDialog::Accepted);
    };
    clickButton(*s_page, "cmdSpamScore");
    clickButton(*s_page, "cmdSpamScore");
    QStringList said;
    for (const DialogService::Message& m : s_dialogs->messages) {
        said << m.text;
    }
    EXPECT_EQ(runs, 2) << said.join('\n').toStdString();
}

// ---------------------------------------------------------------------------------------------
// Autosave

TEST(ComposerAutosave, LeavingWithContentKeepsItAndTheNextStartOffersIt)
{
    ScriptedDialogs dialogs;
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");
    QString last;
    const QString attachment = TestEnvironment::newFolder("att") + "/list.csv";
    ASSERT_TRUE(writeBytes(attachment, "a,b\n"));
    {
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        last = page.workFolder() + "~last.eml";
        // A file left by an earlier test in the same work folder would make the check after this
        // block pass by itself, so it is removed first. The end of the block destroys the page,
        // and that is what writes the autosave.
        QFile::remove(last);
        Typing::retype(page.txtSubject(), "Unsent");
        Typing::retype(page.txtTo(), "x@example.com");
        Typing::retype(page.txtAltBody(), "alt text");
        page.HTMLEditor()->setHTML("<html><body><p>kept body</p></body></html>");
        dialogs.files.enqueue(attachment);
        clickButton(page, "cmdAddAttachment");
    }
    ASSERT_TRUE(QFile::exists(last));
    {
        // The question about the draft comes while the page is being opened, so the Yes must be
        // queued before that.
        dialogs.buttons.enqueue(QMessageBox::Yes);
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        ASSERT_FALSE(dialogs.messages.isEmpty());
        EXPECT_EQ(dialogs.messages.last().number, 34);
        EXPECT_EQ(page.txtSubject()->text(), "Unsent");
        EXPECT_EQ(page.txtTo()->text(), "x@example.com");
        EXPECT_EQ(page.txtAltBody()->toPlainText().trimmed(), "alt text");
        const std::optional<QVariant> text = page.HTMLEditor()->runScript("document.body.innerText");
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->toString().contains("kept body"));
        ASSERT_EQ(page.lvAttachs()->count(), 1);
        EXPECT_EQ(page.lvAttachs()->item(0)->text(), "list.csv");
        // The restored draft's file stays until this run ends with an autosave of its own.
        EXPECT_TRUE(QFile::exists(last));
        // Only blanks: the autosave goes.
        dialogs.buttons.enqueue(QMessageBox::Ok);
        clickButton(page, "cmdNew");
        // The subject is set to blanks after New, so that the page has text but no content. When
        // it ends, the autosave must be removed and not replaced by an empty draft.
        page.txtSubject()->setText("  \t ");
    }
    EXPECT_FALSE(QFile::exists(last));
}

}  // namespace

namespace {

// A run in which the composer is never opened leaves the autosave of an earlier run where it is:
// the next start still offers it.
TEST(ComposerAutosave, ARunThatNeverOpensTheComposerKeepsTheAutosave)
{
    ScriptedDialogs dialogs;
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");
    QString last;
    {
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        last = page.workFolder() + "~last.eml";
        QFile::remove(last);
        Typing::retype(page.txtSubject(), "Unsent since last week");
        Typing::retype(page.txtAltBody(), "kept");
    }
    ASSERT_TRUE(QFile::exists(last));
    const QByteArray kept = readBytes(last);
    for (int run = 0; run < 2; ++run) {
        // The page is made at the start and unloaded at the end; nobody shows it.
        frmComponi_mdi page;
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_TRUE(QFile::exists(last));
    // The comparison is byte by byte: the file must not only exist after the two runs but be
    // untouched, since a rewritten one could already have lost something.
    EXPECT_EQ(readBytes(last), kept);
    {
        dialogs.buttons.enqueue(QMessageBox::Yes);
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        ASSERT_FALSE(dialogs.messages.isEmpty());
        EXPECT_EQ(dialogs.messages.last().number, 34);
        EXPECT_EQ(page.txtSubject()->text(), "Unsent since last week");
        dialogs.buttons.enqueue(QMessageBox::Ok);
        clickButton(page, "cmdNew");
    }
    EXPECT_FALSE(QFile::exists(last));
}

// A restored draft keeps its autosave file while it is only being worked on, so a program killed
// before it ends offers the draft again at the next start; saving the draft or sending it ends
// the file's work.
TEST(ComposerAutosave, ARestoredDraftKeepsItsFileUntilItIsSavedOrSent)
{
    ScriptedDialogs dialogs;
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");
    const QString saved = TestEnvironment::newFolder("saved") + "/draft.eml";
    for (const char* end : {"saved", "sent"}) {
        SCOPED_TRACE(end);
        QString last;
        {
            frmComponi_mdi page;
            page.resize(662, 539);
            page.show();
            page.PageActivated();
            last = page.workFolder() + "~last.eml";
            QFile::remove(last);
            Typing::retype(page.txtSubject(), "Draft of the week");
            Typing::retype(page.txtAltBody(), "half written");
        }
        ASSERT_TRUE(QFile::exists(last));
        const QByteArray autosave = readBytes(last);
        dialogs.buttons.enqueue(QMessageBox::Yes);
        // Held by pointer, so that the test can end the page at a chosen moment and look at the
        // file both before and after.
        auto page = std::make_unique<frmComponi_mdi>();
        page->resize(662, 539);
        page->show();
        page->PageActivated();
        ASSERT_EQ(page->txtSubject()->text(), "Draft of the week");
        QTest::keyClicks(page->txtSubject(), " and more");
        // Worked on: the file still holds the draft as it was restored, so a program killed now
        // offers it again at the next start.
        ASSERT_TRUE(QFile::exists(last));
        EXPECT_EQ(readBytes(last), autosave);
        if (QLatin1String(end) == QLatin1String("saved")) {
            dialogs.files.enqueue(saved);
            chooseFrom(*page, "cmdSave", "mnuSaveAs");
            ASSERT_TRUE(QFile::exists(saved));
        } else {
            // The report that the message was sent is made through the IComposedMessage interface,
            // so no mailing has to run here.
            static_cast<IComposedMessage*>(page.get())->messageSent();
        }
        EXPECT_FALSE(QFile::exists(last));
        // The end of the run keeps what the page then holds, as a newer autosave.
        page.reset();
        // Saving or sending removed the restored draft's file, but the page still holds its text
        // when it ends, so a new autosave appears with the words added since. It is removed for
        // the next round.
        ASSERT_TRUE(QFile::exists(last));
        EXPECT_TRUE(readBytes(last).contains("and more"));
        QFile::remove(last);
    }
}

// The desktop's viewer shows the preview; its file goes when the next preview replaces it and
// when the program ends, so they never pile up in the work folder.
TEST(ComposerPreview, PreviewFilesDoNotPileUp)
{
    ScriptedDialogs dialogs;
    UrlCatcher files("file");
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");
    QString work;
    // The work folder is taken by reference because it is known only once the page exists; each
    // call lists the preview files that are there at that moment.
    auto previews = [&work]() { return QDir(work).entryList({QStringLiteral("~pvw-*.eml")}, QDir::Files); };
    {
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        work = page.workFolder();
        page.HTMLEditor()->setHTML("<html><body><p>preview</p></body></html>");
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(page.toolButton("cmdPreview"), Qt::LeftButton);
        }
        ASSERT_EQ(files.urls.size(), 3);
        EXPECT_EQ(previews(), QStringList{files.urls.last().fileName()});
        EXPECT_TRUE(QFile::exists(files.urls.last().toLocalFile()));
        EXPECT_FALSE(QFile::exists(files.urls.first().toLocalFile()));
        // Subject and body are emptied before the page ends, so it has no content to keep as an
        // autosave.
        page.txtSubject()->clear();
        page.HTMLEditor()->setHTML("<html><body></body></html>");
    }
    EXPECT_TRUE(previews().isEmpty()) << previews().join(' ').toStdString();
    // One left by a run that did not end cleanly goes at the next start.
    ASSERT_TRUE(writeBytes(work + "~pvw-AbC123.eml", "To: x@example.com\r\n\r\nx\r\n"));
    {
        frmComponi_mdi page;
        EXPECT_TRUE(previews().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------
// Captions

// With the program's own English texts every caption of the page reads whole: labels and
// buttons take their size from the text they show, not from the text id they were made with.
TEST(ComposerCaptions, EveryCaptionShowsItsWholeText)
{
    Languages::setBuiltInLanguagePath(QStringLiteral(VELMORA_BINARY_DIR "/share/velmora2/languages/English"));
    Languages::setCurrentLanguagePath(QString());
    // The loaded text tables are dropped after the paths change, so that the captions are read
    // from the English files and not from what an earlier test had loaded. The end of the test
    // does the same in the other direction.
    Messages::unloadTables();
    ScriptedDialogs dialogs;
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");
    {
        frmComponi_mdi page;
        page.resize(662, 539);
        page.show();
        page.PageActivated();
        QStringList cut;
        // Matches a caption that is still a text id, such as #12 or :7. Such a caption is short
        // and would fit, so the width alone would not reveal that its text was never put in.
        const QRegularExpression textId(QStringLiteral("^[#:][0-9]+$"));
        for (QLabel* l : page.findChildren<QLabel*>()) {
            if (!l->isVisibleTo(&page) || l->text().isEmpty()) {
                continue;
            }
            const int need = l->fontMetrics().horizontalAdvance(l->text());
            if (need > l->contentsRect().width() || textId.match(l->text()).hasMatch()) {
                cut << QStringLiteral("%1 \"%2\" %3/%4")
                           .arg(l->objectName(), l->text())
                           .arg(l->contentsRect().width())
                           .arg(need);
            }
        }
        for (QAbstractButton* b : page.findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(&page) || b->text().isEmpty() || b->text() == QLatin1String("#")) {
                continue;
            }
            // A button needs room for its frame and icon as well as its text, so its size hint is
            // compared, whereas a label is measured by its text alone. The buttons that show just
            // "#" are passed over.
            const int need = b->sizeHint().width();
            if (need > b->width() || textId.match(b->text()).hasMatch()) {
                cut << QStringLiteral("%1 \"%2\" %3/%4")
                           .arg(b->objectName(), b->text())
                           .arg(b->width())
                           .arg(need);
            }
        }
        // The misfits are gathered first and reported together, each with its name, its text, the
        // width it has and the width it needs, so one run shows all of them.
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
        // The New button of the composer makes a new message, not a new contact.
        EXPECT_EQ(page.toolButton(QStringLiteral("cmdNew"))->text(),
            ComposerTexts::text(ComposerTexts::NewMessage));
        EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("Label1"))->text(), Module1::IDE(15));
        EXPECT_EQ(page.lblPlainText()->text(), Module1::IDE(11));
    }
    Languages::setBuiltInLanguagePath(QString());
    Messages::unloadTables();
}

// What counts as an empty document, on the editor's bytes as they come: blanks and line ends
// do not count, and an empty body in any case makes the document empty wherever it stands.
TEST(ComposerEmptyDocument, OnlyBlanksOrAnEmptyBodyCountAsEmpty)
{
    const struct
    {
        const char* bytes;
        bool empty;
    } cases[] = {
        {"", true},
        {" \r\n\t ", true},
        {"<html><head></head><body></body></html>", true},
        {"<HTML><BODY>\r\n  \t</BODY></HTML>", true},
        {"<html><body>\n<\nb o d y>\n</body></html>", true},
        {"<html><body> </ body></html>", true},
        {"<body><body></body>", true},  // the search goes on after a partial match
        {"<<body></body>", true},
        {"<body></bod", false},
        {"<bo<body></body>dy>", true},
        {"<html><body>x</body></html>", false},
        {"<html><body><p></p></body></html>", false},
        {"<body></body >", true},  // the blank goes before the search
        {"x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frmComponi_mdi::htmlBytesEmpty(QByteArray(c.bytes)), c.empty) << c.bytes;
        EXPECT_EQ(frmComponi_mdi::htmlTextEmpty(QString::fromLatin1(c.bytes)), c.empty) << c.bytes;
        // The rule as stated, on a copy: what the scan must agree with.
        const QString cleaned = frmComponi_mdi::Pulisci(QString::fromLatin1(c.bytes)).toLower();
        EXPECT_EQ(frmComponi_mdi::htmlBytesEmpty(QByteArray(c.bytes)),
            cleaned.isEmpty() || cleaned.contains(QLatin1String("<body></body>")))
            << c.bytes;
    }
}

}  // namespace
