// A message whose HTML body is 20 MB, loaded into the composer page on the real browser engine.
// The editor does not get the whole document within its wait: what it holds is a part of the
// body, and nothing of that part is ever taken for the message, composed, or written anywhere.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "ComposerTexts.h"
#include "MailMessage.h"
#include "ScriptedDialogs.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"

namespace {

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
        html += "<p>Paragraph " + QByteArray::number(++paragraphs) + " of the long newsletter, with some text.</p>\n";
    }
    html += "<p id=\"end\">The very end</p></body></html>";
    const QByteArray message = "To: readers@example.com\r\nSubject: Long\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                               + html + "\r\n";
    const QString in = TestEnvironment::newFolder("in") + "/long.eml";
    ASSERT_TRUE(writeBytes(in, message));

    frmComponi_mdi page;
    page.resize(662, 539);
    page.show();
    page.PageActivated();
    dialogs.files.enqueue(in);
    page.mnuLoadEml_Click();
    if (!page.HTMLEditor()->loadIncomplete()) {
        GTEST_SKIP() << "this machine loaded the whole body within the editor's wait";
    }
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.first().number, ComposerTexts::BodyNotLoaded);

    // Save (over the loaded file) and Save as both refuse: the file keeps the whole message and
    // no cut copy is written anywhere; the run gets no message file either.
    dialogs.messages.clear();
    page.Save();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.last().number, 31);
    EXPECT_EQ(QCryptographicHash::hash(readBytes(in), QCryptographicHash::Sha256),
              QCryptographicHash::hash(message, QCryptographicHash::Sha256));
    const QString out = TestEnvironment::newFolder("out") + "/saved.eml";
    dialogs.files.enqueue(out);
    page.SaveAs();
    EXPECT_EQ(dialogs.messages.last().number, 31);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(page.MessagePath(), QString());
    // The editor's own file still holds the whole body.
    EXPECT_TRUE(readBytes(page.workFolder() + "~tmp.htm").contains("The very end"));

    // Once the browser is done with the part it had, a new message works as ever.
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.HTMLEditor()->runScript("1").has_value(); }, 120000));
    dialogs.buttons.enqueue(QMessageBox::Ok);
    page.cmdNew_Click();
    EXPECT_FALSE(page.HTMLEditor()->loadIncomplete());
    page.txtSubject()->setText("Short");
    page.HTMLEditor()->setHTML("<html><body><p>short</p></body></html>");
    EXPECT_FALSE(page.MessagePath().isEmpty());
    page.txtSubject()->clear();
    page.HTMLEditor()->setHTML("<html><body></body></html>");
}

}  // namespace
