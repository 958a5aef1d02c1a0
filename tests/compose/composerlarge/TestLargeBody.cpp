// Large HTML bodies in the composer page on the real browser engine. A message whose body is
// 20 MB, opened from a file: the editor does not get the whole document within its wait, what it
// holds is a part of the body, and nothing of that part is ever taken for the message, composed,
// or written anywhere. A body of 5 MB with pictures given to the editor whole: the message file
// holds all of it, however long the browser takes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include "ComposerTexts.h"
#include "MailMessage.h"
#include "ScriptedDialogs.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "../composer/PageClicks.h"

namespace {

using namespace PageClicks;

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ComposerLargeBody, ABodyTooLargeToLoadInTimeIsRefusedAndNeverSavedCut)
{
    ScriptedDialogs dialogs;
    ServerPath = TestEnvironment::newFolder("data");
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");

    // 20 MB of numbered paragraphs, the last one a marker.
    QByteArray html = "<html><body>";
    int paragraphs = 0;
    while (html.size() < 20 * 1024 * 1024) {
        html += "<p>Paragraph " + QByteArray::number(++paragraphs)
            + " of the long newsletter, with some text.</p>\n";
    }
    html += "<p id=\"end\">The very end</p></body></html>";
    const QByteArray message =
        "To: readers@example.com\r\nSubject: Long\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        + html + "\r\n";
    const QString in = TestEnvironment::newFolder("in") + "/long.eml";
    ASSERT_TRUE(writeBytes(in, message));

    frmComponi_mdi page;
    page.resize(662, 539);
    page.show();
    page.PageActivated();
    dialogs.files.enqueue(in);
    chooseFrom(page, "cmdLoad", "mnuLoadEml");
    if (!page.HTMLEditor()->loadIncomplete()) {
        GTEST_SKIP() << "this machine loaded the whole body within the editor's wait";
    }
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.first().number, ComposerTexts::BodyNotLoaded);

    // Save (over the loaded file) and Save as both refuse: the file keeps the whole message and
    // no cut copy is written anywhere; the run gets no message file either.
    dialogs.messages.clear();
    chooseFrom(page, "cmdSave", "mnuSave");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.last().number, 31);
    EXPECT_EQ(QCryptographicHash::hash(readBytes(in), QCryptographicHash::Sha256),
        QCryptographicHash::hash(message, QCryptographicHash::Sha256));
    const QString out = TestEnvironment::newFolder("out") + "/saved.eml";
    dialogs.files.enqueue(out);
    chooseFrom(page, "cmdSave", "mnuSaveAs");
    EXPECT_EQ(dialogs.messages.last().number, 31);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(page.MessagePath(), QString());
    // Nor is a plain text made of the part: that is said, and the text box keeps its text.
    page.txtAltBody()->setPlainText("the user's own text");
    dialogs.messages.clear();
    clickButton(page, "cmdTextFromHTML");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.last().number, 31);
    EXPECT_EQ(page.txtAltBody()->toPlainText(), "the user's own text");
    // The editor's own file still holds the whole body.
    EXPECT_TRUE(readBytes(page.workFolder() + "~tmp.htm").contains("The very end"));

    // Once the browser is done with the part it had, a new message works as ever.
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.HTMLEditor()->runScript("1").has_value(); }, 120000));
    dialogs.buttons.enqueue(QMessageBox::Ok);
    clickButton(page, "cmdNew");
    EXPECT_FALSE(page.HTMLEditor()->loadIncomplete());
    page.txtSubject()->setText("Short");
    page.HTMLEditor()->setHTML("<html><body><p>short</p></body></html>");
    EXPECT_FALSE(page.MessagePath().isEmpty());
    page.txtSubject()->clear();
    page.HTMLEditor()->setHTML("<html><body></body></html>");
}

// What Python's email package finds in a message file: the decoded HTML part's length, its
// numbered paragraphs in order, whether it ends with the marker, and the pictures with their
// references.
const char* const kSummary = R"PY(
import email, json, re, sys
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.compat32)
html = ''
cids = []
for p in msg.walk():
    if p.get_content_type() == 'text/html':
        html = p.get_payload(decode=True).decode(p.get_content_charset() or 'ascii')
    elif p.get_content_maintype() == 'image':
        cids.append((p.get('Content-ID') or '').strip('<>'))
numbers = [int(n) for n in re.findall(r'Paragraph (\d+) of', html)]
print(json.dumps({'length': len(html), 'paragraphs': len(numbers),
                  'inOrder': numbers == list(range(1, len(numbers) + 1)),
                  'end': 'The very end' in html[-200:], 'pictures': len(cids),
                  'referenced': sum(1 for c in cids if c and ('cid:' + c) in html)}))
)PY";

QJsonObject summary(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kSummary), path});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QByteArray png(int seed)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(QColor::fromHsv(seed * 37 % 360, 200, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

TEST(ComposerLargeBody, AFiveMegabyteBodyWithPicturesIsComposedWhole)
{
    ScriptedDialogs dialogs;
    ServerPath = TestEnvironment::newFolder("data5");
    CurrentPageName = QString::fromLatin1(Shell::PageKey::Componi);
    MailCharset = QStringLiteral("utf-8");

    frmComponi_mdi page;
    page.resize(662, 539);
    page.show();
    page.PageActivated();
    const QString work = page.workFolder();
    ASSERT_TRUE(QDir(work).mkpath("~files"));
    constexpr int kPictures = 20;
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 0; i < kPictures; ++i) {
        ASSERT_TRUE(writeBytes(work + "~files/p" + QString::number(i) + ".png", png(i)));
        html += "<p><img src=\"~files/p" + QByteArray::number(i) + ".png\"></p>";
    }
    int paragraphs = 0;
    while (html.size() < 5 * 1024 * 1024) {
        html += "<p>Paragraph " + QByteArray::number(++paragraphs)
            + " of the long newsletter, caf\xc3\xa9.</p>\n";
    }
    html += "<p>The very end</p></body></html>";
    page.txtSubject()->setText("Five megabytes");
    page.txtAltBody()->setPlainText("The plain text.");
    page.HTMLEditor()->setHTML(html);
    ASSERT_FALSE(page.HTMLEditor()->loadIncomplete());

    const QString path = page.MessagePath();
    ASSERT_FALSE(path.isEmpty()) << page.lastComposeError().toStdString();
    const QJsonObject s = summary(path);
    QFile::remove(path);
    EXPECT_GE(s["length"].toInt(), 5 * 1024 * 1024);
    EXPECT_EQ(s["paragraphs"].toInt(), paragraphs);
    EXPECT_TRUE(s["inOrder"].toBool());
    EXPECT_TRUE(s["end"].toBool());
    EXPECT_EQ(s["pictures"].toInt(), kPictures);
    EXPECT_EQ(s["referenced"].toInt(), kPictures);
    page.txtSubject()->clear();
    page.HTMLEditor()->setHTML("<html><body></body></html>");
}

}  // namespace
