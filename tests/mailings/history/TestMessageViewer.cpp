// The program's own message viewer, on a desktop without a program for message files: the
// composer's preview of a merged message, and a stored message with an inline picture. The HTML
// body is shown as a page on the real browser engine (offscreen).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>
#include <optional>

#include "AdvancedSettings.h"
#include "Database.h"
#include "EditorWebPage.h"
#include "LanguagePaths.h"
#include "MailingsWiring.h"
#include "MessagePreview.h"
#include "Messages.h"
#include "PageRegistry.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "ShellHooks.h"
#include "SpecialFolders.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"
#include "frmHistory_mdi.h"
#include "frmInvia_mdi.h"
#include "frmLists_mdi.h"
#include "frmMessageView.h"

namespace {

// Runs a script in the page's isolated world (the page's own scripts are off) and waits for it.
std::optional<QVariant> pageScript(QWebEnginePage* page, const QString& js)
{
    // The optional keeps "no answer yet" apart from an answer that is itself an invalid QVariant,
    // such as a script that returns undefined.
    std::optional<QVariant> answer;
    page->runJavaScript(js, QWebEngineScript::ApplicationWorld, [&answer](const QVariant& v) { answer = v; });
    // runJavaScript returns at once and its answer arrives through the event loop, so the wait has
    // to keep events running. A script without an answer after ten seconds gives nullopt, which
    // look() turns into an empty text or a zero.
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000))
        return std::nullopt;
    return answer;
}

// Waits until the viewer's page has loaded its message.
bool pageLoaded(frmMessageView& viewer)
{
    // Without an HTML page there is nothing to wait for, and pageScript would call through a null
    // pointer.
    if (!viewer.htmlPage())
        return false;
    // Asks again until both halves fit. A fresh page's about:blank also reports "complete", so
    // readyState alone could pass before the message is there; the protocol "file:" tells the
    // loaded message from that blank page.
    return QTest::qWaitFor(
        [&viewer] {
            const std::optional<QVariant> v =
                pageScript(viewer.htmlPage(), "document.readyState+' '+location.protocol");
            return v && v->toString() == "complete file:";
        },
        10000);
}

// Encodes a small picture in memory. Its sides differ, so the size read back in the page, "6x4",
// also shows that width and height were not swapped.
QByteArray pngBytes()
{
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// What the viewer showed while it was up.
struct Seen
{
    // The fields from pageText on, except plainText, keep these defaults when the message has no
    // HTML or its page does not load in time.
    bool html = false;
    QString currentTab;
    QStringList tabs;
    QString pageText;
    QString pageTitle;
    // Natural width and height as "WxH": empty without an image in the page, "0x0" for one that
    // could not be loaded.
    QString pictureSize;
    QString plainText;
    // The page's whole count of refused navigations when look() ends, not the increase caused by
    // the click.
    int refused = 0;
    // Stays empty while the page keeps its address; otherwise it holds the address the click led
    // to.
    QUrl urlAfterClick;
};

// Copies what the open viewer shows into plain values, so that the tests can check them after the
// window has closed. The tabs and the plain text are read first, as they need no page; the scripts
// follow only for an HTML body that has loaded.
Seen look(frmMessageView& viewer)
{
    Seen s;
    s.html = viewer.showsHtml();
    s.plainText = viewer.shownText();
    for (int i = 0; i < viewer.tabs()->count(); ++i)
        s.tabs << viewer.tabs()->tabText(i);
    s.currentTab = viewer.tabs()->tabText(viewer.tabs()->currentIndex());
    if (!s.html || !pageLoaded(viewer))
        return s;
    QWebEnginePage* page = viewer.htmlPage();
    // innerText is the text as rendered: a merged value that was escaped reads back with its angle
    // brackets, while one taken as markup would lose them.
    s.pageText = pageScript(page, "document.body.innerText").value_or(QVariant()).toString();
    s.pageTitle = pageScript(page, "document.title").value_or(QVariant()).toString();
    // The natural size comes from the decoded picture, not from the layout, so an image whose
    // source was not found cannot pass for a shown one.
    s.pictureSize = pageScript(page,
        "(function(){var i=document.images[0];if(!i)return '';"
        "return i.naturalWidth+'x'+i.naturalHeight;})()")
                        .value_or(QVariant())
                        .toString();
    // Both values are taken before the click, as the wait and the address check below compare
    // against them.
    const QUrl before = page->url();
    const int refusedBefore = viewer.htmlPage()->refusedCount();
    // The script answers 1 only when the page has an element with the id "away". A message without
    // that link skips the ten-second wait for a refusal.
    const bool clicked =
        pageScript(page, "(function(){var a=document.getElementById('away');if(a)a.click();return a?1:0;})()")
            .value_or(QVariant())
            .toInt()
        == 1;
    // The click's navigation request reaches the page from the browser's own process, later on a
    // busy machine: the refusal is waited for (a link that was followed never brings one).
    if (clicked)
        (void)QTest::qWaitFor([&] { return viewer.htmlPage()->refusedCount() > refusedBefore; }, 10000);
    s.refused = viewer.htmlPage()->refusedCount();
    s.urlAfterClick = page->url() == before ? QUrl() : page->url();
    return s;
}

// Drives the real composer: a click on its preview button opens the viewer as a modal window, the
// scripted dialogs hand that window to look(), and the checks run on the copied result.
TEST(MessageViewer, TheComposersPreviewShowsTheMergedHtmlAndThePlainTextOnItsOwnTab)
{
    Settings::setUserFolder(TestEnvironment::newFolder(QStringLiteral("settings")));
    Settings::setMachineFolder(TestEnvironment::newFolder(QStringLiteral("machine")));
    Languages::setBuiltInLanguagePath(
        QStringLiteral(VELMORA_SHARE_DIR) + QStringLiteral("/languages/English/"));
    Languages::setCurrentLanguagePath(QString());
    Messages::unloadTables();
    const QString data = TestEnvironment::newFolder(QStringLiteral("data"));
    Schema::createFreshFolder(data);
    ServerPath = data;
    std::unique_ptr<vdb::Database> helper = vdb::Database::open(data + "/data/helper.db");
    // The value holds markup characters on purpose, to tell escaping from plain insertion. The
    // UPDATE has no WHERE clause, so each row of the table gets it, and the tag #2# in both bodies
    // is expected to turn into it.
    helper->exec("UPDATE advancedsettings SET defval2 = ?", {QString("Jane <b>&</b>")});
    // This passes a bare pointer: helper keeps ownership and has to live until the connection is
    // set back to null below.
    AdvancedSettings::setConnection(helper.get());
    ScriptedDialogs dialogs;
    ShellHooks::hooks() = ShellHooks::Hooks{};
    PageRegistry::instance().clear();
    // The preview's window as the program wires it.
    MailingsWiring::install();
    // Fixes the answer to "no program for message files", so that the result does not depend on
    // the desktop the test runs on.
    MessagePreview::setDesktopHandlerQuery([] { return false; });
    Seen seen;
    // The composer of an earlier test in this process may have left its autosave: this one is
    // about the preview, not about the offer to restore it.
    QFile::remove(modGetDirs::WorkFolder() + QStringLiteral("~last.eml"));
    {
        // The block ends the composer's life before the connection, the page registry and the
        // hooks are reset.
        frmComponi_mdi page;
        page.resize(900, 700);
        page.show();
        page.PageActivated();
        // The editor loads its document asynchronously; the HTML is set once it reports ready.
        ASSERT_TRUE(QTest::qWaitFor([&page] { return page.HTMLEditor()->documentReady(); }, 20000));
        page.txtSubject()->setText("Previewed");
        // The body carries its own probes: the title changes from "kept" to "ran" if the script
        // runs, and the link with the id "away" is the one look() clicks.
        page.HTMLEditor()->setHTML(
            "<html><head><title>kept</title></head><body><p>Dear #2#, the news</p>"
            "<script>document.title='ran'</script>"
            "<p><a id=away href=\"http://127.0.0.1:9/away\">away</a></p></body></html>");
        page.txtAltBody()->setPlainText("Plain for #2#");
        dialogs.onWindow = [&seen](QDialog& w) {
            if (auto* viewer = qobject_cast<frmMessageView*>(&w))
                seen = look(*viewer);
            return int(QDialog::Accepted);
        };
        QTest::mouseClick(page.findChild<QToolButton*>("cmdPreview"), Qt::LeftButton);
        dialogs.onWindow = nullptr;
    }
    MessagePreview::setDesktopHandlerQuery(nullptr);
    AdvancedSettings::setConnection(nullptr);
    PageRegistry::instance().clear();
    for (const char* k : {Shell::PageKey::History, Shell::PageKey::Schedule})
        PageRegistry::unregisterFactory(QString::fromLatin1(k));
    frmHistory_mdi::windows() = {};
    frmLists_mdi::windows() = {};
    frmComponi_mdi::windows() = {};
    frmInvia_mdi::windows() = {};
    ShellHooks::hooks() = ShellHooks::Hooks{};
    Settings::setUserFolder(QString());
    Settings::setMachineFolder(QString());

    // These checks follow the reset because a failed ASSERT leaves the test at once and would skip
    // any clean-up after it.
    ASSERT_EQ(dialogs.windows, QStringList{"frmMessageView"});
    EXPECT_TRUE(dialogs.messages.isEmpty())
        << (dialogs.messages.isEmpty() ? QString() : dialogs.messages.first().text).toStdString();
    ASSERT_TRUE(seen.html) << "the HTML body is not shown";
    // The page first, merged as the preview merges: the value as text, not as markup.
    EXPECT_EQ(seen.currentTab, seen.tabs.value(0));
    EXPECT_EQ(seen.tabs.size(), 2);
    EXPECT_TRUE(seen.pageText.contains("Dear Jane <b>&</b>, the news")) << seen.pageText.toStdString();
    EXPECT_EQ(seen.plainText.trimmed(), "Plain for Jane <b>&</b>");
    // Its script did not run, and a link goes nowhere.
    EXPECT_EQ(seen.pageTitle, "kept");
    // At least one, since the count covers the page's whole life and not just the click.
    EXPECT_GE(seen.refused, 1);
    EXPECT_TRUE(seen.urlAfterClick.isEmpty()) << seen.urlAfterClick.toString().toStdString();
}

// Writes each source to a file, loads it into a viewer and opens that viewer through the dialog
// service, so look() sees it in the same modal state as a user would.
TEST(MessageViewer, AStoredHtmlMessageShowsItsInlinePictureAndAPlainOneOnlyItsText)
{
    ScriptedDialogs dialogs;
    const QString folder = TestEnvironment::newFolder(QStringLiteral("stored"));
    const QByteArray picture = pngBytes().toBase64();
    // The first message has no text part, yet its text is also looked for in shownText(): the
    // viewer must derive it from the HTML body.
    const struct
    {
        const char* name;
        QByteArray source;
        bool html;
        const char* text;
    } cases[] = {
        {"html with a picture",
            "From: s@example.com\r\nTo: a@example.com\r\nSubject: Pictured\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n"
            "--R\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
            "<html><body><p>See the picture</p><img src=\"cid:pic@x\"></body></html>\r\n"
            "--R\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <pic@x>\r\n"
            "Content-Disposition: inline; filename=\"pic.png\"\r\n\r\n"
                + picture + "\r\n--R--\r\n",
            true, "See the picture"},
        {"plain",
            "From: s@example.com\r\nTo: a@example.com\r\nSubject: Plain\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\nJust text\r\n",
            false, "Just text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + QString::fromLatin1(c.name) + ".eml";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.source);
        // Closing writes the buffered bytes out, so LoadFile finds the whole message on disk.
        f.close();
        frmMessageView viewer;
        ASSERT_TRUE(viewer.LoadFile(path));
        Seen seen;
        // Set anew for each case, because it refers to the Seen of this turn of the loop.
        dialogs.onWindow = [&seen](QDialog& w) {
            seen = look(static_cast<frmMessageView&>(w));
            return int(QDialog::Accepted);
        };
        DialogService::instance().modalWindow(viewer);
        EXPECT_EQ(seen.html, c.html);
        EXPECT_TRUE(seen.plainText.contains(c.text)) << seen.plainText.toStdString();
        if (c.html) {
            EXPECT_TRUE(seen.pageText.contains(c.text)) << seen.pageText.toStdString();
            // The size of the attached PNG proves that the cid: address in the HTML was resolved
            // to the picture part.
            EXPECT_EQ(seen.pictureSize, "6x4");
        } else {
            EXPECT_EQ(seen.tabs.size(), 1);
        }
    }
}

}  // namespace
