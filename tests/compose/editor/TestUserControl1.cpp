// The editor control on the real browser engine (offscreen). One control is shared by the tests
// of this file: every view costs a browser process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "Database.h"
#include "EditorWebPage.h"
#include "ErrorTrap.h"
#include "LanguagePaths.h"
#include "LinkImageDialog.h"
#include "Module1Mail.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "TestEnvironment.h"
#include "Typing.h"
#include "UserControl1.h"

namespace {

// The colour box's own field for the colour's HTML form ("#rrggbb").
QLineEdit* htmlColourField(QDialog& window)
{
    // The search goes through nested children too, and the first visible field whose text starts
    // with "#" is taken. The text is what identifies it, so an empty colour field would not be
    // found, and the caller has to handle nullptr.
    for (QLineEdit* e : window.findChildren<QLineEdit*>()) {
        if (e->isVisible() && e->text().startsWith(QLatin1Char('#'))) {
            return e;
        }
    }
    return nullptr;
}

// True only when the file opened and took all the bytes. The QFile closes as it goes out of scope,
// so the content is out of its buffer before the caller lets the browser load the path.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so a check that
// expects no content would not notice a missing one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The tests share one control through a static pointer, so a change made by one is there for the
// next. SetUp brings back the design view and the switched-on state, but plug-in buttons, font
// lists and tooltips stay as a test leaves them.
class EditorControl : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first test. The directory and the file name set here make up the
        // path that load writes and that setHTML saves to. The control is shown at a fixed size
        // because the tests click and type into it.
        s_dir = new QString(TestEnvironment::newFolder("work"));
        s_editor = new UserControl1();
        s_editor->resize(800, 600);
        s_editor->show();
        s_editor->setTemporaryDirectory(*s_dir);
        s_editor->setTemporaryFile("~tmp.htm");
    }
    static void TearDownTestSuite()
    {
        // Runs once after the last test, so the browser view lives through the whole suite.
        delete s_editor;
        s_editor = nullptr;
        delete s_dir;
    }

    void SetUp() override
    {
        // Repairs what an earlier test may have left behind when a failed ASSERT ended it early in
        // the source view or switched off.
        if (s_editor->isSourceView()) {
            clickViewSource();
        }
        if (!s_editor->Enabled()) {
            s_editor->setEditorEnabled(true);
        }
        // The user works in the editor's window in front of them.
        s_editor->window()->activateWindow();
        // Typed keys need an active window, so the wait keeps the first ones of a test from being
        // lost. When this ASSERT fails, the body of the test does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(s_editor->window()));
    }

    // A window the editor opens is up and in front of the user before they act in it.
    static bool inFront(QDialog& w) { return w.isVisible() && QTest::qWaitForWindowActive(&w); }

    // The user switches between the design and the source view with the toolbar's first button.
    static void clickViewSource() { Typing::click(s_editor->button(0)); }

    // The user clicks the toolbar button of the command `key` ("Bold").
    static void clickCommand(const char* key)
    {
        // The button is found by its Tag property in exact letter case, so the order of the
        // toolbar does not matter here. An unknown key records a failure but does not stop the
        // calling test.
        for (int i = 0; i < s_editor->buttonCount(); ++i) {
            if (s_editor->button(i)->property("Tag").toString() == QLatin1String(key)) {
                Typing::click(s_editor->button(i));
                return;
            }
        }
        ADD_FAILURE() << "the toolbar has no button for " << key;
    }

    // Where the user clicks into the source box, at the start of its text: a click into it, then
    // Ctrl+Home.
    static void sourceCaretAtStart()
    {
        // Mouse events go to the viewport, the inner widget that shows the text, while keys go to
        // the box itself. Ctrl+Home then puts the caret at position 0 wherever the click landed.
        QPlainTextEdit* box = s_editor->sourceBox();
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    }

    // Writes the bytes as the working file and loads it.
    static void load(const QByteArray& bytes)
    {
        // The path must stay the same as the working file named in SetUpTestSuite, because several
        // tests read that file back. A failed ASSERT leaves only this helper: the calling test
        // goes on.
        const QString path = *s_dir + "/~tmp.htm";
        ASSERT_TRUE(writeBytes(path, bytes));
        s_editor->Navigate2(path);
        ASSERT_TRUE(s_editor->documentReady());
    }

    static QString script(const QString& js)
    {
        // An empty optional means that no answer came. The marker text keeps that apart from a
        // script whose answer is an empty string.
        const std::optional<QVariant> v = s_editor->runScript(js);
        return v ? v->toString() : QStringLiteral("<no answer>");
    }

    // Keeps the page's renderer busy for `ms`: every script sent meanwhile waits behind it.
    static void keepRendererBusy(int ms)
    {
        // runJavaScript queues the script and returns at once, so the caller goes on while the
        // loop spins in the renderer. The application world keeps it apart from the page's own
        // scripts.
        s_editor->webPage()->runJavaScript(
            QString("(function(){var t=Date.now()+%1;while(Date.now()<t){}})()").arg(ms),
            QWebEngineScript::ApplicationWorld);
    }

    static bool waitForRenderer()
    {
        // An attempt may end without an answer while the renderer is still busy, so up to three
        // are made. Tests call this after keepRendererBusy, before they read the document with
        // script.
        for (int i = 0; i < 3; ++i) {
            if (s_editor->runScript("1")) {
                return true;
            }
        }
        return false;
    }

    static void selectContentsOf(const QString& id)
    {
        // The old selection is replaced by one range over the element's content, so that the next
        // toolbar command works on it. The id goes into the script unescaped, inside single
        // quotes, and the script's answer is not checked.
        script(
            QString("(function(){var e=document.getElementById('%1');var r=document.createRange();"
                    "r.selectNodeContents(e);var s=document.getSelection();s.removeAllRanges();s.addRange(r);"
                    "return 'ok';})()")
                .arg(id));
    }

    static void caretAtEndOf(const QString& id)
    {
        // This differs from selectContentsOf in collapse(false), which folds the range to its end:
        // a caret after the last content, with nothing selected.
        script(QString("(function(){var e=document.getElementById('%1');var r=document.createRange();"
                       "r.selectNodeContents(e);r.collapse(false);var s=document.getSelection();"
                       "s.removeAllRanges();s.addRange(r);return 'ok';})()")
                   .arg(id));
    }

    // Made in SetUpTestSuite and deleted in TearDownTestSuite; the tests use it but do not own it.
    static UserControl1* s_editor;
    static QString* s_dir;
};

UserControl1* EditorControl::s_editor = nullptr;
QString* EditorControl::s_dir = nullptr;

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(EditorControl, BlankPageLoadsEditableAndWhatIsTypedTakesThePickersFont)
{
    const QString blank = *s_dir + "/~blank.htm";
    // The page has no font of its own, so the font element expected further down can come only
    // from what the control does when text is typed.
    ASSERT_TRUE(writeBytes(blank, "<HTML><BODY></BODY></HTML>"));
    s_editor->Navigate2(blank);
    EXPECT_TRUE(s_editor->documentReady());
    EXPECT_TRUE(s_editor->navCompleted());
    EXPECT_EQ(script("document.designMode"), "on");

    // The user clicks into the empty page and types: the keys reach the document, in the font and
    // size the two pickers show after the load.
    QWidget* target =
        s_editor->webView()->focusProxy() ? s_editor->webView()->focusProxy() : s_editor->webView();
    // The web view hands its input to an inner widget, its focus proxy, and events sent to the
    // view itself would not reach the page. The view is the fallback when there is no proxy.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(30, 12));
    QTest::keyClick(target, Qt::Key_Q);
    QTest::keyClick(target, Qt::Key_Z);
    bool typed = false;
    // The keys reach the document through another process, so the text is polled for, up to 50
    // times 100 ms, instead of being read straight after the key clicks.
    for (int i = 0; i < 50 && !typed; ++i) {
        QTest::qWait(100);
        typed = script("document.body.textContent").contains("qz");
    }
    const QString body = script("document.body.innerHTML");
    EXPECT_TRUE(typed) << body.toStdString();
    const QString font =
        QStringLiteral("<font face=\"%1\" size=\"%2\">qz</font>")
            .arg(s_editor->fontNamePicker()->currentText(), s_editor->fontSizePicker()->currentText());
    EXPECT_EQ(s_editor->fontNamePicker()->currentText(), "Arial, Helvetica, sans-serif");
    // The face has to be the picker's whole font list, and both letters have to stand in one run.
    EXPECT_TRUE(body.contains(font)) << body.toStdString();
}

TEST_F(EditorControl, MissingFileEndsTheWaitAndLeavesTheToolbarUsable)
{
    s_editor->Navigate2(*s_dir + "/does-not-exist.htm");
    EXPECT_TRUE(s_editor->documentReady());
    EXPECT_TRUE(s_editor->navCompleted());
    // Attached after the load, so the count covers the click alone.
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    // A press during a load does nothing, so a click that is announced here shows that the control
    // came out of the waiting state.
    Typing::click(s_editor->button(7));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), "Italic");
    // The error page is never written over the missing file.
    EXPECT_FALSE(s_editor->Save());
    EXPECT_FALSE(QFile::exists(*s_dir + "/does-not-exist.htm"));
}

TEST_F(EditorControl, ALoadThatSignalsNothingIsCutOffAfterFiveSeconds)
{
    // A first page is loaded in full, so that there is a live renderer to keep busy and a known
    // text to tell apart from "after".
    load("<html><body><p>before</p></body></html>");
    const QString path = *s_dir + "/~tmp.htm";
    ASSERT_TRUE(writeBytes(path, "<html><body><p>after</p></body></html>"));
    // A renderer that is busy for longer than the cut-off takes no new document in that time, so
    // the load gives no completion signal before the cut-off.
    keepRendererBusy(UserControl1::kWaitMs + 1500);
    QElapsedTimer clock;
    clock.start();
    s_editor->Navigate2(path);
    const qint64 waited = clock.elapsed();
    // The cut-off's timer is a coarse one: it may fire up to 5 % early.
    EXPECT_GE(waited, UserControl1::kWaitMs * 95 / 100 - 20);
    // This limit lies 500 ms below the time the renderer stays busy, so keeping to it shows that
    // the cut-off ended the wait and not a late completion.
    EXPECT_LT(waited, UserControl1::kWaitMs + 1000);
    EXPECT_TRUE(s_editor->navCompleted());
    EXPECT_TRUE(s_editor->documentReady());
    EXPECT_FALSE(s_editor->isWaiting());
    // The browser was stopped before the new page could load; once the renderer is free again,
    // the document it holds is in design mode.
    ASSERT_TRUE(waitForRenderer());
    // Gives a load that was not stopped the time to show up; without the pause the next check
    // could pass too early.
    QTest::qWait(500);
    // The document may have no body at this point; the script then answers with an empty string
    // instead of failing.
    EXPECT_NE(script("document.body ? document.body.textContent : ''"), "after");
    EXPECT_EQ(script("document.designMode"), "on");
}

TEST_F(EditorControl, PageScriptsDoNotRunAndTheDocumentDoesNotNavigateAway)
{
    // The target of the refresh exists, so staying on the page cannot be put down to a missing
    // file.
    ASSERT_TRUE(writeBytes(*s_dir + "/other.htm", "<html><body>other</body></html>"));
    // The page tries three things: a refresh after 0 seconds, a script in the head and an onload
    // handler. Either of the last two would change the title to "ran".
    load("<html><head><title>before</title><meta http-equiv=\"refresh\" content=\"0;url=other.htm\">"
         "<script>document.title='ran';</script></head><body onload=\"document.title='ran'\">"
         "<p id=t>stay</p></body></html>");
    // The refresh is due as soon as the page is loaded; 700 ms leave it time to happen.
    QTest::qWait(700);
    EXPECT_EQ(script("document.title"), "before");
    EXPECT_TRUE(s_editor->webView()->url().toLocalFile().endsWith("~tmp.htm"));
    EXPECT_EQ(script("document.getElementById('t').textContent"), "stay");
}

TEST_F(EditorControl, WorkingFileNamesLoseTrailingSeparators)
{
    UserControl1& e = *s_editor;
    const QString keepDir = e.TemporaryDirectory();
    struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"C:\\work\\\\", "C:\\work"}, {"C:\\work/", "C:\\work"}, {"C:\\work\\/", "C:\\work\\"},
        {"C:\\", "C:"}, {"\\", ""}, {"", ""}};
    for (const auto& c : cases) {
        e.setTemporaryDirectory(c.in);
        EXPECT_EQ(e.TemporaryDirectory().toStdString(), c.out) << c.in;
    }
    e.setTemporaryDirectory("/");
    EXPECT_TRUE(e.workingFilePath().isEmpty()) << "no working file at the root";
    // The shared control gets its directory back here, and the file name below ends up as ~tmp.htm
    // again: load in the later tests depends on both.
    e.setTemporaryDirectory(keepDir);
    e.setTemporaryFile("~tmp.htm/");
    EXPECT_EQ(e.TemporaryFile(), "~tmp.htm");
    EXPECT_EQ(e.workingFilePath(), keepDir + "/~tmp.htm");
}

// ---------------------------------------------------------------------------------------------
// Document text and charset

TEST_F(EditorControl, Utf8DocumentGivesUtf8Bytes)
{
    // C3 A9 is an accented e in UTF-8. The same two bytes have to come out again, which shows that
    // the text is encoded in the charset the page declares.
    load("<html><head><meta charset=\"utf-8\"></head><body><p>caf\xC3\xA9</p></body></html>");
    EXPECT_EQ(s_editor->Charset(), "utf-8");
    const QByteArray html = s_editor->HTML();
    EXPECT_TRUE(html.contains("caf\xC3\xA9")) << html.toStdString();
    EXPECT_TRUE(html.startsWith("<html")) << html.toStdString();
}

TEST_F(EditorControl, Iso88592DocumentGivesItsOwnBytesAndItsDeclaredName)
{
    // The letter d is written as \x64 because a hex escape runs on over all hex digits that follow
    // it: \xF3d would be one escape. In ISO-8859-2 the four bytes are an l with stroke, an
    // accented o, a d and a z with a dot.
    load("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\"></head>"
         "<body><p>\xB3\xF3\x64\xBF</p></body></html>");
    // The name comes back in the letter case the page uses, not in a normalised form.
    EXPECT_EQ(s_editor->Charset(), "ISO-8859-2");
    const QByteArray html = s_editor->HTML();
    EXPECT_TRUE(html.contains("\xB3\xF3\x64\xBF")) << html.toStdString();

    // Get, let, get is stable.
    s_editor->setHTML(html);
    EXPECT_EQ(s_editor->HTML(), html);
    EXPECT_EQ(readBytes(*s_dir + "/~tmp.htm"), html) << "the working file holds the text, no line end added";
}

TEST_F(EditorControl, InnerHtmlSettingLeavesOutTheRootTag)
{
    load("<html lang=\"en\"><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>");
    // The two calls of HTML differ although the document does not change in between, so the
    // setting takes effect at once: "1.0" leaves the root tag out and "2" keeps it.
    Module1::SaveSettingX(Module1::AppName, "Main", "innerHTML", "1.0");
    const QByteArray inner = s_editor->HTML();
    Module1::SaveSettingX(Module1::AppName, "Main", "innerHTML", "2");
    const QByteArray outer = s_editor->HTML();
    // Removed before the checks, so the setting does not reach the tests that follow.
    Module1::DeleteSettingX(Module1::AppName, "Main", "innerHTML");
    EXPECT_TRUE(inner.startsWith("<head>")) << inner.toStdString();
    EXPECT_FALSE(inner.contains("lang="));
    EXPECT_TRUE(outer.startsWith("<html lang=\"en\">")) << outer.toStdString();
}

TEST_F(EditorControl, HtmlGetCleansTheBrowserSerialisation)
{
    // The image and the paragraph style carry the same %20 but come out differently: a quoted
    // attribute may hold a blank, while in an unquoted url() it would break the address.
    load("<html><head><meta charset=\"utf-8\"></head><body>"
         "<a id=a href=\"http://h/p?a=1&amp;b=2\">l</a><img src=\"file:///pics/a%20b.gif\">"
         "<p style=\"background:url(file:///pics/a%20b.gif)\">s</p>"
         "<table><tr><td>c</td></tr></table></body></html>");
    const QByteArray html = s_editor->HTML();
    EXPECT_TRUE(html.contains("href=\"http://h/p?a=1&b=2\"")) << html.toStdString();
    EXPECT_TRUE(html.contains("src=\"/pics/a b.gif\"")) << html.toStdString();
    // The browser's parser puts a tbody into a table that has none, so this input would show one
    // without the clean-up.
    EXPECT_FALSE(html.toLower().contains("<tbody>")) << html.toStdString();
    EXPECT_TRUE(html.contains("style=\"background:url(/pics/a%20b.gif)\"")) << html.toStdString();
    // A style the document itself rewrote comes out with the browser's quoting of the address.
    script("(function(){document.getElementById('a').style.backgroundImage='url(file:///pics/c%20d.gif)';"
           "return 1;})()");
    const QByteArray restyled = s_editor->HTML();
    // The quotes around the address, written as entities, allow a blank in it, so %20 is decoded
    // here although it stayed in the unquoted url() above.
    EXPECT_TRUE(restyled.contains("url(&quot;/pics/c d.gif&quot;)")) << restyled.toStdString();
}

TEST_F(EditorControl, SettingTheCharsetRewritesTheDeclarationAndTheFile)
{
    // The two characters are an l with stroke, which ISO-8859-2 holds as byte B3, and the euro
    // sign, U+20AC, which is 8364 in decimal.
    load("<html><head><meta charset=\"utf-8\"></head><body><p>\xC5\x82\xE2\x82\xAC</p></body></html>");
    s_editor->setCharset("iso-8859-2");
    EXPECT_EQ(s_editor->Charset(), "iso-8859-2");
    const QByteArray html = s_editor->HTML();
    // The euro sign has no place in ISO-8859-2: it is kept as a character reference.
    EXPECT_TRUE(html.contains("<p>\xB3&#8364;</p>")) << html.toStdString();
    // The file has the new name too, not just the control, and the short form of the declaration
    // is kept.
    EXPECT_TRUE(readBytes(*s_dir + "/~tmp.htm").contains("charset=\"iso-8859-2\""));
    // The document still holds the characters themselves: the charset decides how the bytes are
    // written, not what the page shows.
    EXPECT_EQ(script("document.body.textContent"), QString::fromUtf8("\xC5\x82\xE2\x82\xAC"));

    // A name without a converter changes nothing.
    s_editor->setCharset("x-no-such-charset");
    EXPECT_EQ(s_editor->Charset(), "iso-8859-2");
}

TEST_F(EditorControl, SourceViewShowsTheTextAndSwitchingBackLoadsTheEdit)
{
    load("<html><head><meta charset=\"utf-8\"></head><body><p id=t>old</p></body></html>");
    QSignalSpy views(s_editor, &UserControl1::ChangeView);
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    clickViewSource();
    ASSERT_TRUE(s_editor->isSourceView());
    ASSERT_EQ(views.count(), 1);
    EXPECT_TRUE(views.at(0).at(0).toBool());
    EXPECT_TRUE(s_editor->sourceBox()->isVisible());
    EXPECT_FALSE(s_editor->webView()->isVisible());
    // In the source view the first button stays usable for the way back, and the tag picker
    // because tags can be typed into the source as well. The design commands and the font pickers
    // are greyed.
    EXPECT_TRUE(s_editor->button(0)->isEnabled());
    EXPECT_FALSE(s_editor->button(6)->isEnabled());
    EXPECT_FALSE(s_editor->fontNamePicker()->isEnabled());
    EXPECT_TRUE(s_editor->tagPicker()->isEnabled());
    // The loaded page had id=t without quotes, so the text shown is the browser's serialisation
    // and not the bytes of the file.
    EXPECT_TRUE(s_editor->sourceBox()->toPlainText().contains("<p id=\"t\">old</p>"));

    // The user types the text over with the new words in it.
    QString text = s_editor->sourceBox()->toPlainText();
    text.replace("old", QString::fromUtf8("new\xC2\xA0one"));
    Typing::retype(s_editor->sourceBox(), text, 1);
    // toRawText is compared because toPlainText gives a no-break space back as a plain blank,
    // which would hide the loss of the one typed here.
    EXPECT_EQ(s_editor->sourceBox()->document()->toRawText(), text);
    clickViewSource();
    ASSERT_FALSE(s_editor->isSourceView());
    ASSERT_EQ(views.count(), 2);
    EXPECT_FALSE(views.at(1).at(0).toBool());
    ASSERT_EQ(clicks.count(), 2);
    // The button keeps its key in both directions; the argument of ChangeView tells which view is
    // now shown.
    EXPECT_EQ(clicks.at(1).at(0).toString(), "ViewSource");
    EXPECT_EQ(script("document.getElementById('t').textContent"), QString::fromUtf8("new\xC2\xA0one"));
    EXPECT_TRUE(s_editor->button(6)->isEnabled());
    EXPECT_EQ(script("document.designMode"), "on");
    EXPECT_FALSE(readBytes(*s_dir + "/~tmp.htm").endsWith("\n"));
}

TEST_F(EditorControl, HtmlLetInTheSourceViewChangesOnlyTheSourceBox)
{
    load("<html><head><meta charset=\"utf-8\"></head><body><p id=t>old</p></body></html>");
    const QString path = *s_dir + "/~tmp.htm";
    clickViewSource();
    ASSERT_TRUE(s_editor->isSourceView());
    // Kept to show that setHTML leaves the working file alone while the source view is up.
    const QByteArray fileBefore = readBytes(path);
    s_editor->setHTML("<html><head><meta charset=\"utf-8\"></head><body><p id=t>new</p></body></html>");
    // The unquoted id=t shows that the text stands in the box as it was given, without a round
    // trip through the browser.
    EXPECT_TRUE(s_editor->sourceBox()->toPlainText().contains("<p id=t>new</p>"))
        << s_editor->sourceBox()->toPlainText().toStdString();
    EXPECT_EQ(script("document.getElementById('t').textContent"), "old");
    EXPECT_EQ(readBytes(path), fileBefore);
    // The document takes the text at the next switch to the design view.
    clickViewSource();
    ASSERT_FALSE(s_editor->isSourceView());
    EXPECT_EQ(script("document.getElementById('t').textContent"), "new");
}

TEST_F(EditorControl, AFailedWriteKeepsTheSourceTextInTheSourceView)
{
    // Both steps try the same write of the source text. Switching the editor back on also
    // re-applies the view, so it raises ChangeView once, with true because the source view stays.
    struct
    {
        const char* name;
        void (*writeBack)(UserControl1&);  // the step that writes the source text into the document
        int sourceViewsHeard;  // ChangeView(true) raised by that step
    } cases[] = {
        {"switching to the design view", [](UserControl1& e) { Typing::click(e.button(0)); }, 0},
        {"switching the editor back on",
            [](UserControl1& e) {
                e.setEditorEnabled(false);
                e.setEditorEnabled(true);
            },
            1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>");
        clickViewSource();
        ASSERT_TRUE(s_editor->isSourceView());
        // The user types a new text over the source.
        Typing::retype(s_editor->sourceBox(), "<html><body>kept</body></html>");
        EXPECT_EQ(s_editor->sourceBox()->toPlainText(), "<html><body>kept</body></html>");
        VBWPROTECTOR::setUnattended(true);
        QStringList balloons;
        // The handler holds balloons by reference, and balloons lives for one pass of the loop, so
        // each pass sets a handler of its own.
        VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& t) { balloons << t; });
        QSignalSpy views(s_editor, &UserControl1::ChangeView);
        const QString dir = s_editor->TemporaryDirectory();
        // This folder does not exist, so the working file cannot be created and the step fails at
        // its write.
        s_editor->setTemporaryDirectory(dir + "/missing-folder");
        c.writeBack(*s_editor);
        // The good directory comes back before the checks, because the switch to the design view
        // at the end of the pass has to be able to write.
        s_editor->setTemporaryDirectory(dir);
        VBWPROTECTOR::resetForTests();
        EXPECT_TRUE(s_editor->isSourceView());
        EXPECT_TRUE(s_editor->sourceBox()->isVisible());
        EXPECT_FALSE(s_editor->button(6)->isEnabled());
        EXPECT_EQ(s_editor->sourceBox()->toPlainText(), "<html><body>kept</body></html>");
        EXPECT_EQ(balloons.size(), 1);
        ASSERT_EQ(views.count(), c.sourceViewsHeard);
        for (const QList<QVariant>& v : views) {
            EXPECT_TRUE(v.at(0).toBool());
        }
        // The same text goes through once the folder is right: the failure lost nothing and left
        // the button working.
        clickViewSource();
        EXPECT_FALSE(s_editor->isSourceView());
        EXPECT_EQ(script("document.body.textContent"), "kept");
    }
}

TEST_F(EditorControl, AReadForACompositionWaitsForARendererBusyPastTheOtherCutOffs)
{
    // A document of megabytes on a loaded machine takes longer to serialise than other steps may
    // wait: the composition's read waits for the answer instead of failing the command.
    load("<html><head><meta charset=\"utf-8\"></head><body><p>read late</p></body></html>");
    // The renderer is busy for longer than kWaitMs, the cut-off of an ordinary step; kWhileWorking
    // makes HTML wait on past that point.
    keepRendererBusy(UserControl1::kWaitMs + 1500);
    QString charset;
    // The charset comes back through the pointer, so the caller gets the name and the bytes from
    // one call.
    const QByteArray html = s_editor->HTML(&charset, UserControl1::kWhileWorking);
    EXPECT_TRUE(html.contains("read late")) << html.toStdString();
    EXPECT_EQ(charset, "utf-8");
}

TEST_F(EditorControl, AnUnreadableDocumentKeepsTheDesignViewAndItsEdits)
{
    struct
    {
        const char* name;
        void (*readDocument)(UserControl1&);  // the step that takes the source text from the document
        int designViewsHeard;  // ChangeView(false) raised by that step
    } cases[] = {
        {"switching to the source view", [](UserControl1& e) { Typing::click(e.button(0)); }, 0},
        {"switching the editor on", [](UserControl1& e) { e.setEditorEnabled(true); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><head><meta charset=\"utf-8\"></head><body><p id=t>loaded</p></body></html>");
        // A design edit: the source box still holds the text of the load.
        ASSERT_EQ(
            script("(function(){document.getElementById('t').textContent='edited';return 'ok';})()"), "ok");
        // The renderer answers too late for the ordinary wait, so the document cannot be read and
        // there is no current text for the source box.
        keepRendererBusy(UserControl1::kWaitMs + 1500);
        VBWPROTECTOR::setUnattended(true);
        QStringList balloons;
        VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& t) { balloons << t; });
        QSignalSpy views(s_editor, &UserControl1::ChangeView);
        c.readDocument(*s_editor);
        VBWPROTECTOR::resetForTests();
        // Staying in the design view protects the edit: the source box still holds the older text,
        // and the way back from the source view would load that over the document.
        EXPECT_FALSE(s_editor->isSourceView());
        EXPECT_TRUE(s_editor->webView()->isVisible());
        EXPECT_FALSE(s_editor->sourceBox()->isVisible());
        EXPECT_TRUE(s_editor->button(6)->isEnabled());
        EXPECT_EQ(balloons.size(), 1);
        ASSERT_EQ(views.count(), c.designViewsHeard);
        for (const QList<QVariant>& v : views) {
            EXPECT_FALSE(v.at(0).toBool());
        }
        // Without this wait the next script could fall into the busy time and give the marker for
        // an unanswered call.
        ASSERT_TRUE(waitForRenderer());
        EXPECT_EQ(script("document.getElementById('t').textContent"), "edited");
        // With the renderer free again the same switch works and carries the edit into the source
        // text.
        clickViewSource();
        ASSERT_TRUE(s_editor->isSourceView());
        EXPECT_TRUE(s_editor->sourceBox()->toPlainText().contains(">edited</p>"))
            << s_editor->sourceBox()->toPlainText().toStdString();
        // SetUp does not run between the passes, so each pass goes back to the design view by
        // itself.
        clickViewSource();
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(EditorControl, BoldBoldsTheSelectionAndOtherCaseOnlyAnnounces)
{
    load("<html><body><p id=t>word</p></body></html>");
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    selectContentsOf("t");
    // A key in another letter case has no button (a host's or a plug-in's key): sent as the host
    // sends it.
    s_editor->Execute("bold");
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), "bold");
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "word");
    // An empty key is announced like any other, which brings the count to 2.
    s_editor->Execute("");
    EXPECT_EQ(clicks.count(), 2);
    clickCommand("Bold");
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "<b>word</b>");
    // One Undo takes the bold back, so the command stands as a single step in the browser's undo
    // history.
    clickCommand("Undo");
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "word");
}

TEST_F(EditorControl, PressDuringALoadDoesNothing)
{
    const QString path = *s_dir + "/~tmp.htm";
    ASSERT_TRUE(writeBytes(path, "<html><body><p>x</p></body></html>"));
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    bool pressed = false;
    // Starts as true, the wrong answer, so the test cannot pass if the callback does not run.
    bool readyDuringLoad = true;
    // The timer fires in the event loop that Navigate2 runs while it waits, which puts these
    // actions in the middle of the load.
    QTimer::singleShot(0, s_editor, [&]() {
        pressed = true;
        readyDuringLoad = s_editor->documentReady();
        // The user clicks Bold and picks a tag while the document loads.
        Typing::click(s_editor->button(6));
        Typing::pick(s_editor->tagPicker(), 1);
    });
    s_editor->Navigate2(path);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(readyDuringLoad);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(s_editor->documentReady());
}

TEST_F(EditorControl, MembersCalledDuringAWaitDoNotNest)
{
    const QString path = *s_dir + "/~tmp.htm";
    ASSERT_TRUE(
        writeBytes(path, "<html><head><meta charset=\"utf-8\"></head><body><p>first</p></body></html>"));
    // "unset" is neither empty nor a page, so the later check for an empty array shows that HTML
    // was really called during the wait.
    QByteArray duringWait = "unset";
    bool waiting = false;
    QTimer::singleShot(0, s_editor, [&]() {
        waiting = s_editor->isWaiting();
        duringWait = s_editor->HTML();
        // No second load starts inside the running one; the text is held back until the wait is
        // over.
        s_editor->setHTML("<html><head><meta charset=\"utf-8\"></head><body><p id=t>later</p></body></html>");
    });
    s_editor->Navigate2(path);
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(duringWait.isEmpty()) << "no stale text is handed out during a wait";
    // The finished load shows its own text first. The text given during the wait comes in later,
    // from the event loop that the polling below keeps running.
    EXPECT_TRUE(s_editor->HTML().contains("first"));
    // The text given during the wait is applied afterwards, not dropped.
    bool applied = false;
    for (int i = 0; i < 50 && !applied; ++i) {
        QTest::qWait(100);
        // isWaiting is tested first, so HTML is not asked during the deferred load, when it would
        // give an empty result.
        applied = !s_editor->isWaiting() && s_editor->HTML().contains("later");
    }
    EXPECT_TRUE(applied);
}

TEST_F(EditorControl, HostCallsDuringAWaitAreAppliedOnceAfterIt)
{
    ScriptedDialogs dialogs;
    // The address the call gives stands in the window as it opens; the user clicks OK.
    dialogs.onWindow = [](QDialog& w) {
        EXPECT_TRUE(inFront(w));
        return Typing::clickButton(w, QDialogButtonBox::Ok) ? ScriptedDialogs::waitUntilClosed(w)
                                                            : int(QDialog::Rejected);
    };
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    QSignalSpy views(s_editor, &UserControl1::ChangeView);
    // An unanswered script gives a marker text, which toInt turns into 0, so the polling simply
    // goes on. A selector may hold double quotes but not single ones, because the script puts it
    // between single quotes.
    auto count = [](const char* selector) {
        return script(QString("String(document.querySelectorAll('%1').length)").arg(selector)).toInt();
    };
    // Each entry pairs a host call with a way to count its effect: the signals for the first two,
    // elements found in the page for the others. std::function is needed because the counting
    // lambdas capture local variables.
    struct
    {
        const char* name;
        std::function<void()> call;
        const char* window;  // the window the call opens, if any
        std::function<int()> applied;  // how often the call's effect is seen
    } cases[] = {
        {"ViewSource", [] { s_editor->Execute("ViewSource"); }, nullptr,
            [&] { return s_editor->isSourceView() ? int(clicks.count()) : 0; }},
        {"switching on", [] { s_editor->setEditorEnabled(true); }, nullptr,
            [&] { return int(views.count()); }},
        {"InsertHTML", [] { s_editor->InsertHTML("<b id=\"ins\">x</b>"); }, nullptr,
            [&] { return count("#ins"); }},
        {"InsertLink", [] { s_editor->InsertLink("page.htm"); }, "dlgLink",
            [&] { return count("a[href=\"page.htm\"]"); }},
        {"InsertImage", [] { s_editor->InsertImage("pic.gif"); }, "dlgImage",
            [&] { return count("img[src=\"pic.gif\"]"); }},
    };
    const QString path = *s_dir + "/~tmp.htm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            writeBytes(path, "<html><head><meta charset=\"utf-8\"></head><body><p>first</p></body></html>"));
        // Emptied in each pass, so the list compared at the end holds only the windows of this
        // call.
        dialogs.windows.clear();
        VBWPROTECTOR::setUnattended(true);
        QStringList balloons;
        VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& t) { balloons << t; });
        bool waiting = false;
        // The sum below cannot give -1, so a callback that did not run cannot be taken for one
        // that heard nothing.
        qsizetype heardDuringWait = -1;
        QTimer::singleShot(0, s_editor, [&]() {
            waiting = s_editor->isWaiting();
            // Signals of the pass before and of the load itself are dropped, so what is counted
            // afterwards belongs to the call alone.
            clicks.clear();
            views.clear();
            c.call();
            heardDuringWait =
                clicks.count() + views.count() + dialogs.windows.size() + (s_editor->isSourceView() ? 1 : 0);
        });
        s_editor->Navigate2(path);
        ASSERT_TRUE(waiting);
        EXPECT_EQ(heardDuringWait, 0) << "nothing of the call runs inside the wait";
        bool applied = false;
        for (int i = 0; i < 100 && !applied; ++i) {
            QTest::qWait(100);
            applied = !s_editor->isWaiting() && c.applied() > 0;
        }
        // The further wait lets a second effect show itself, so the count of 1 below means once
        // and not just once so far.
        QTest::qWait(300);
        EXPECT_EQ(c.applied(), 1);
        EXPECT_EQ(dialogs.windows, c.window ? QStringList{c.window} : QStringList());
        VBWPROTECTOR::resetForTests();
        EXPECT_TRUE(balloons.isEmpty()) << balloons.join('\n').toStdString();
        // The ViewSource pass ends in the source view, and the next pass starts from the design
        // view.
        if (s_editor->isSourceView()) {
            clickViewSource();
        }
    }
}

TEST(LinkImageDialog, RefusesScriptAddressesAndLineBreaks)
{
    // The scheme decides: http, mailto and a relative path without a scheme pass, while script
    // schemes and blank text do not.
    EXPECT_TRUE(LinkImageDialog::isAcceptable("http://example.org/?a=1&b=2"));
    EXPECT_TRUE(LinkImageDialog::isAcceptable("mailto:a@example.org"));
    EXPECT_TRUE(LinkImageDialog::isAcceptable("pics/a.gif"));
    EXPECT_FALSE(LinkImageDialog::isAcceptable(""));
    EXPECT_FALSE(LinkImageDialog::isAcceptable("   "));
    EXPECT_FALSE(LinkImageDialog::isAcceptable("javascript:alert(1)"));
    // Letter case, a leading blank and a tab inside the word do not hide the scheme. Browsers drop
    // such blanks and tabs when they read an address, so it would still run as a script.
    EXPECT_FALSE(LinkImageDialog::isAcceptable(" Java\tScript:x"));
    EXPECT_FALSE(LinkImageDialog::isAcceptable("vbscript:x"));
    EXPECT_FALSE(LinkImageDialog::isAcceptable("http://a\r\nb"));
}

TEST_F(EditorControl, ColourCommandsUseTheColourTypedInTheColourBoxAndCancelChangesNothing)
{
    load("<html><body><p id=t>word</p></body></html>");
    ScriptedDialogs dialogs;
    // The result is the window's own once it has closed; -1 marks a window whose button could not
    // be clicked.
    dialogs.onWindow = [](QDialog& w) {
        EXPECT_TRUE(inFront(w));
        return Typing::clickButton(w, QDialogButtonBox::Cancel) ? ScriptedDialogs::waitUntilClosed(w) : -1;
    };
    selectContentsOf("t");
    clickCommand("Forecolor");
    EXPECT_EQ(dialogs.windows, QStringList{"dlgColour"});
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "word");

    // The colour typed into the box's own field, then OK.
    dialogs.onWindow = [](QDialog& w) {
        EXPECT_TRUE(inFront(w));
        QLineEdit* html = htmlColourField(w);
        // ADD_FAILURE records the failure without returning, so the rejection is returned by hand
        // and the command can come to its end.
        if (!html) {
            ADD_FAILURE() << "the colour box has no field for the colour's HTML form";
            return int(QDialog::Rejected);
        }
        Typing::retype(html, "#ff0000");
        EXPECT_EQ(html->text(), "#ff0000");
        return Typing::clickButton(w, QDialogButtonBox::Ok) ? ScriptedDialogs::waitUntilClosed(w) : -1;
    };
    // The word is selected anew because the colour command works on the selection, and a window
    // with its own focus came in between.
    selectContentsOf("t");
    clickCommand("Forecolor");
    // The list is not emptied between the two commands: one entry is from the cancelled window and
    // one from the window closed with OK.
    EXPECT_EQ(dialogs.windows.size(), 2);
    const QString inner = script("document.getElementById('t').innerHTML");
    // The page may hold the colour in either form; ff is 255, so both stand for the same red.
    EXPECT_TRUE(inner.contains("#ff0000") || inner.contains("rgb(255, 0, 0)")) << inner.toStdString();
}

TEST_F(EditorControl, LinkImageAndLineCommands)
{
    load("<html><body><p id=t>word</p></body></html>");
    ScriptedDialogs dialogs;
    QStringList startedWith;  // what stood in the address box as each window opened
    // The callback reads this by reference, so setting it before a command decides what happens in
    // the window: an empty text means Cancel, anything else is typed into the box.
    QString typed;
    dialogs.onWindow = [&](QDialog& w) {
        auto* box = w.findChild<QLineEdit*>("txtAddress");
        if (!box) {
            return int(QDialog::Rejected);
        }
        EXPECT_TRUE(inFront(w));
        startedWith << box->text();
        if (typed.isEmpty()) {
            return Typing::clickButton(w, QDialogButtonBox::Cancel) ? ScriptedDialogs::waitUntilClosed(w)
                                                                    : -1;
        }
        Typing::retype(box, typed);
        EXPECT_EQ(box->text(), typed);
        // A script address leaves OK greyed out: the user can only cancel.
        if (!Typing::clickButton(w, QDialogButtonBox::Ok)) {
            Typing::clickButton(w, QDialogButtonBox::Cancel);
        }
        return ScriptedDialogs::waitUntilClosed(w);
    };
    selectContentsOf("t");
    clickCommand("Link");  // cancelled
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "word");
    typed = "javascript:alert(1)";
    selectContentsOf("t");
    clickCommand("Link");  // a script address is never put into a message
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "word");
    typed = "http://example.org/x";
    selectContentsOf("t");
    clickCommand("Link");
    EXPECT_EQ(script("document.getElementById('t').innerHTML"), "<a href=\"http://example.org/x\">word</a>");
    // One window per Link command: the refused address does not bring up a second one.
    EXPECT_EQ(dialogs.windows, (QStringList{"dlgLink", "dlgLink", "dlgLink"}));
    // A caret instead of a selection, so that the line goes in beside the link and does not
    // replace it.
    caretAtEndOf("t");
    clickCommand("Line");
    EXPECT_EQ(script("String(document.getElementsByTagName('hr').length)"), "1");
    typed = "pic.gif";
    caretAtEndOf("t");
    s_editor->InsertImage("start.gif");
    // The address given to InsertImage is only the text the window starts with; pic.gif, typed
    // over it, is what goes into the page.
    EXPECT_EQ(startedWith.last(), "start.gif");
    EXPECT_EQ(dialogs.windows.last(), "dlgImage");
    EXPECT_EQ(script("document.getElementsByTagName('img')[0].getAttribute('src')"), "pic.gif");
}

// With nothing selected the link goes in with its address as its text, and what is typed next
// follows it. The keys are typed into the shown editor and the link dialog is the real one.
TEST_F(EditorControl, ALinkWithNothingSelectedShowsItsAddressAndTypingGoesOn)
{
    load("<html><body><p id=t>Read</p></body></html>");
    // The focus is set on two levels: the widget needs it for keys to reach the view, and the
    // window and body inside the page need it for the caret to take them.
    s_editor->webView()->setFocus();
    script("(function(){window.focus();document.body.focus();return 1;})()");
    caretAtEndOf("t");
    QWidget* keys =
        s_editor->webView()->focusProxy() ? s_editor->webView()->focusProxy() : s_editor->webView();
    // A blank at the end of a line is kept as a no-break space.
    auto textOf = [] { return script("document.getElementById('t').textContent.replace(/\\u00a0/g,' ')"); };
    Typing::type(keys, ", see ");
    // Waiting for the exact text makes sure that all keys have arrived before the link goes in at
    // the caret.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf() == "Read, see "; }, 5000))
        << script("document.body.outerHTML").toStdString();

    ScriptedDialogs dialogs;
    dialogs.onWindow = [](QDialog& w) {
        auto* box = w.findChild<QLineEdit*>("txtAddress");
        if (!box)
            return int(QDialog::Rejected);
        EXPECT_TRUE(inFront(w));
        Typing::retype(box, "http://example.org/news");
        EXPECT_EQ(box->text(), "http://example.org/news");
        return Typing::clickButton(w, QDialogButtonBox::Ok) ? ScriptedDialogs::waitUntilClosed(w) : -1;
    };
    // The button is pressed by its index here, so its Tag is checked first: a changed order stops
    // the test instead of running another command.
    ASSERT_EQ(s_editor->button(17)->property("Tag").toString(), "Link");
    Typing::click(s_editor->button(17));
    ASSERT_EQ(dialogs.windows, QStringList{"dlgLink"});

    // The link window gone, the editor's window is in front again (the window manager's part,
    // which the offscreen platform leaves to the test), and the user types on wherever the focus
    // went back to: the document.
    s_editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s_editor->window()));
    EXPECT_EQ(QApplication::focusWidget(), keys) << "the focus is back in the document";
    Typing::type(QApplication::focusWidget() ? QApplication::focusWidget() : keys, " now");
    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf() == "Read, see http://example.org/news now"; }, 5000))
        << script("document.getElementById('t').innerHTML").toStdString();
    // The markup is checked as well as the text, because " now" has to stand after the end of the
    // link and not inside it.
    EXPECT_EQ(script("document.getElementById('t').innerHTML.replace(/&nbsp;/g,' ')"),
        "Read, see <a href=\"http://example.org/news\">http://example.org/news</a> now");
}

// A new message starts on the blank document the composer makes, in the typing font the editor
// sets on it. The user types, puts a link in at the caret with nothing selected and types on:
// the link and what follows it stay in the font the sentence is in, in the document as the
// composer reads it (what the reader receives) and as the editor shows it.
TEST_F(EditorControl, ALinkPutInWhileTypingStaysInTheTypingFontAndSoDoesWhatFollows)
{
    struct Case
    {
        const char* name;
        const char* before;  // typed before the link
        // With "Spring here." and 5 the caret stands just before "here.", behind the blank.
        int back;  // then the caret moved back by this many Left keys
        const char* after;  // typed after the link
        const char* run;  // the font run's content, blanks as typed
    };
    const char* const url = "http://example.org/spring";
    const Case cases[] = {
        {"after the words typed", "Spring is here. ", 0, " Read on.",
            "Spring is here. <a href=\"http://example.org/spring\">http://example.org/spring</a> Read on."},
        {"first thing in the message", "", 0, " Read on.",
            "<a href=\"http://example.org/spring\">http://example.org/spring</a> Read on."},
        {"between two words", "Spring here.", 5, " ",
            "Spring <a href=\"http://example.org/spring\">http://example.org/spring</a> here."},
    };
    auto bodyText = [] { return script("document.body.textContent.replace(/\\u00a0/g,' ')"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MakeBlank gives the path of the blank page; an empty one stops the test before there is
        // anything to load.
        const QString blank = Module1::MakeBlank();
        ASSERT_FALSE(blank.isEmpty());
        s_editor->Navigate2(blank);
        ASSERT_TRUE(s_editor->documentReady());
        // Read after the load, so that the expected font run is built from the values in force for
        // this page.
        const QString face = s_editor->fontNamePicker()->currentText();
        const QString size = s_editor->fontSizePicker()->currentText();
        ASSERT_FALSE(face.isEmpty());

        QWidget* keys =
            s_editor->webView()->focusProxy() ? s_editor->webView()->focusProxy() : s_editor->webView();
        QTest::mouseClick(keys, Qt::LeftButton, {}, QPoint(30, 12));
        const QString before = QString::fromLatin1(c.before);
        // The second case types nothing first, so the link becomes the first content of the
        // message.
        if (!before.isEmpty()) {
            Typing::type(keys, before);
            ASSERT_TRUE(QTest::qWaitFor([&] { return bodyText() == before; }, 5000))
                << script("document.body.innerHTML").toStdString();
        }
        // The keys go to whatever widget has the focus, and the 5 ms let the event loop pass each
        // one on before the next follows.
        for (int i = 0; i < c.back; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : keys, Qt::Key_Left);
            QTest::qWait(5);
        }

        ScriptedDialogs dialogs;
        dialogs.onWindow = [url](QDialog& w) {
            auto* box = w.findChild<QLineEdit*>("txtAddress");
            if (!box)
                return int(QDialog::Rejected);
            EXPECT_TRUE(inFront(w));
            Typing::retype(box, url);
            return Typing::clickButton(w, QDialogButtonBox::Ok) ? ScriptedDialogs::waitUntilClosed(w) : -1;
        };
        ASSERT_EQ(s_editor->button(17)->property("Tag").toString(), "Link");
        Typing::click(s_editor->button(17));
        ASSERT_EQ(dialogs.windows, QStringList{"dlgLink"});
        s_editor->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(s_editor->window()));
        Typing::type(QApplication::focusWidget() ? QApplication::focusWidget() : keys, c.after);
        // The expected text is put together around the caret. "Spring here." with 5 gives "Spring
        // ", the address, " " and "here."; with 0 the last part is empty and the whole text stands
        // before the link.
        const QString whole = before.left(before.size() - c.back) + url + c.after + before.right(c.back);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bodyText() == whole; }, 5000))
            << script("document.body.innerHTML").toStdString();

        // What the composer takes: one font run, the link and the later words inside it.
        const QString html = QString::fromUtf8(s_editor->HTML()).replace("&nbsp;", " ");
        // The complete sentence has to sit in one font element with the pickers' face and size: a
        // second element, or a link outside the first, breaks the match.
        const QString run = QStringLiteral("<font face=\"%1\" size=\"%2\">%3</font>").arg(face, size, c.run);
        EXPECT_TRUE(html.contains(run)) << html.toStdString();
        // What the editor shows: the link and the words typed after it drawn in the typing font.
        const QString shown = script(
            "(function(){var a=document.querySelector('a');var t=a&&a.nextSibling;"
            "if(!a||!t||t.nodeType!==3){return 'no text after the link';}"
            "return getComputedStyle(a).fontFamily+'|'+getComputedStyle(t.parentElement).fontFamily;})()");
        // A text node has no computed style, so the script asks the element around it. The two
        // halves are the link's font and the font of the words behind it, and both must be the
        // picker's list.
        EXPECT_EQ(shown.toStdString(), (face + "|" + face).toStdString());
    }
}

TEST_F(EditorControl, InsertHtmlInsertsAtTheCaretAndKeepsTheClipboard)
{
    load("<html><body><p id=t>ab</p></body></html>");
    // Put there first to be compared at the end: InsertHTML announces itself as Paste, but the
    // user's clipboard has to stay as it was.
    QApplication::clipboard()->setText("the user's own text");
    // Offset 1 in the text "ab" puts the caret between the two letters, so the fragment must end
    // up with a on its left and b on its right.
    script("(function(){var t=document.getElementById('t').firstChild;var r=document.createRange();"
           "r.setStart(t,1);r.collapse(true);var s=document.getSelection();s.removeAllRanges();s.addRange(r);"
           "return 1;})()");
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    s_editor->InsertHTML("<a href=\"http://example.org/u?x=1&amp;y=2\">x</a>");
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), "Paste");
    // This is read straight from the page, where the browser writes an ampersand in an attribute
    // as an entity; the clean-up done by HTML is not involved.
    EXPECT_EQ(script("document.getElementById('t').innerHTML"),
        "a<a href=\"http://example.org/u?x=1&amp;y=2\">x</a>b");
    EXPECT_EQ(QApplication::clipboard()->text(), "the user's own text");

    s_editor->InsertHTML("");
    EXPECT_EQ(clicks.count(), 1) << "an empty fragment does nothing";
}

TEST_F(EditorControl, TagPickerItemsAndTypingInBothViews)
{
    load("<html><body><p id=t>x</p></body></html>");
    // The text is split at each blank, so the two blanks in a row give an empty item. With the
    // fixed first item that makes 5.
    s_editor->SetTags("#a# #1#  #2#");
    QComboBox* tags = s_editor->tagPicker();
    ASSERT_EQ(tags->count(), 5);
    EXPECT_EQ(tags->itemText(0), tags->toolTip());
    EXPECT_EQ(tags->itemText(1), "#a#");
    EXPECT_EQ(tags->itemText(2), "#1#");
    EXPECT_EQ(tags->itemText(3), "");
    EXPECT_EQ(tags->itemText(4), "#2#");
    EXPECT_EQ(tags->currentIndex(), 0);
    EXPECT_FALSE(s_editor->Tags().isValid());

    caretAtEndOf("t");
    // The picker goes back to its first item once a tag is typed: the pick itself is seen in
    // what the document holds.
    Typing::pick(tags, 1);
    EXPECT_FALSE(tags->view()->isVisible());
    EXPECT_EQ(script("document.getElementById('t').textContent"), "x#a#");
    EXPECT_EQ(tags->currentIndex(), 0);
    Typing::pick(tags, 3);  // the empty item types nothing
    EXPECT_FALSE(tags->view()->isVisible());
    EXPECT_EQ(script("document.getElementById('t').textContent"), "x#a#");

    clickViewSource();
    ASSERT_TRUE(s_editor->isSourceView());
    sourceCaretAtStart();
    Typing::pick(tags, 2);
    EXPECT_FALSE(tags->view()->isVisible());
    // In this view the tag goes into the source box at the caret, which stands before the html
    // tag, and not into the page.
    EXPECT_TRUE(s_editor->sourceBox()->toPlainText().startsWith("#1#<html"))
        << s_editor->sourceBox()->toPlainText().left(40).toStdString();

    s_editor->SetTags("");
    // An empty list still leaves the fixed first item, the one that repeats the picker's tooltip.
    EXPECT_EQ(tags->count(), 1);
}

TEST_F(EditorControl, FontPickersApplyTheirText)
{
    load("<html><body><p id=t>word</p></body></html>");
    EXPECT_EQ(s_editor->fontNamePicker()->currentIndex(), 0);
    EXPECT_EQ(s_editor->fontSizePicker()->currentText(), "2");
    selectContentsOf("t");
    // The user picks a size and a font for the selected word.
    EXPECT_TRUE(Typing::pick(s_editor->fontSizePicker(), 4));
    // The word has to be still selected after the size was picked, or the font would not reach it.
    // The size picked before, item 4, is 5.
    EXPECT_TRUE(Typing::pick(s_editor->fontNamePicker(), 3));
    const QString inner = script("document.getElementById('t').innerHTML");
    EXPECT_TRUE(inner.contains("size=\"5\"")) << inner.toStdString();
    EXPECT_TRUE(inner.contains("Georgia, Times New Roman, Times, serif")) << inner.toStdString();
}

TEST_F(EditorControl, PluginButtonsFollowTheToolbar)
{
    const int before = s_editor->buttonCount();
    // Plug-in buttons are not taken off the shared control again, so this count holds only as long
    // as no test before this one has added any.
    ASSERT_EQ(before, 26);
    s_editor->AddPlugin("First", "plugin1", "");
    s_editor->AddPlugin("Second", "plugin2", *s_dir + "/no-such-icon.png");
    ASSERT_EQ(s_editor->buttonCount(), 28);
    EXPECT_EQ(s_editor->button(26)->property("Tag").toString(), "plugin1");
    EXPECT_EQ(s_editor->button(27)->toolTip(), "Second");
    // The icon file named for this button does not exist, so the button must have got a picture in
    // some other way.
    EXPECT_FALSE(s_editor->button(27)->icon().isNull());
    load("<html><body><p>x</p></body></html>");
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    Typing::click(s_editor->button(27));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), "plugin2");

    s_editor->setBackColor(0x00112233u);
    EXPECT_EQ(s_editor->BackColor(), 0x00112233u);
    // The colour is handed on to the plug-in buttons as well, each of which carries it as a
    // property.
    EXPECT_EQ(s_editor->button(27)->property("BackColor").toUInt(), 0x00112233u);
    // The control is shared, so the test colour is replaced before the next test.
    s_editor->setBackColor(0x00E7C6A5u);
}

TEST_F(EditorControl, APluginButtonAddedLaterTakesTheStateOfTheToolbar)
{
    struct
    {
        const char* name;
        void (*enter)(UserControl1&);  // brings the toolbar into the state
        void (*leave)(UserControl1&);  // and back to the design view, switched on
        bool enabled;  // what a design button and the new button then are
    } cases[] = {
        {"switched on, design view", [](UserControl1&) {}, [](UserControl1&) {}, true},
        {"switched off", [](UserControl1& e) { e.setEditorEnabled(false); },
            [](UserControl1& e) { e.setEditorEnabled(true); }, false},
        {"source view", [](UserControl1& e) { Typing::click(e.button(0)); },
            [](UserControl1& e) { Typing::click(e.button(0)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("<html><head><meta charset=\"utf-8\"></head><body><p>x</p></body></html>");
        c.enter(*s_editor);
        // Taken before AddPlugin, the count is also the index of the new button. It goes into the
        // key too, so the keys of the three passes differ.
        const int index = s_editor->buttonCount();
        s_editor->AddPlugin("Later", QString("plugin%1").arg(index), "");
        ASSERT_EQ(s_editor->buttonCount(), index + 1);
        // Button 6 is Bold, a design command. The new button must match it in each state although
        // it was added after the state had been entered.
        EXPECT_EQ(s_editor->button(6)->isEnabled(), c.enabled);
        EXPECT_EQ(s_editor->button(index)->isEnabled(), c.enabled);
        c.leave(*s_editor);
        EXPECT_TRUE(s_editor->button(index)->isEnabled());
    }
}

// ---------------------------------------------------------------------------------------------
// Layout, enable switch, fonts, keys, menu, texts

TEST_F(EditorControl, ToolbarRowsAtTheWorkedWidths)
{
    UserControl1 probe;  // the layout needs no document: the view never loads
    struct
    {
        int widthTwips;
        int secondRowFirst;  // index of the first button of the second row, -1 for one row
        int areaTop;
    } cases[] = {{12000, 17, 840}, {8130, 7, 1245}, {19980, -1, 435}, {19979, 25, 840}};
    for (const auto& c : cases) {
        // One pixel is 15 twips, so 12000 gives 800 pixels. 19979 is cut to 1331 pixels, or 19965
        // twips, still too narrow for the single row that needs 19980.
        probe.resize(c.widthTwips / 15, 400);
        // The probe is not shown, and a hidden widget gets its resize event only when it is shown,
        // so the layout is asked for directly.
        probe.Refresh();
        if (c.secondRowFirst > 0) {
            // In pixels the second row starts at (30 + 405) / 15 = 29, and the first row and the
            // left edge lie at 30 / 15 = 2.
            EXPECT_EQ(probe.button(c.secondRowFirst)->y(), 29) << c.widthTwips;
            EXPECT_EQ(probe.button(c.secondRowFirst - 1)->y(), 2) << c.widthTwips;
            EXPECT_EQ(probe.button(c.secondRowFirst)->x(), 2) << c.widthTwips;
        } else {
            EXPECT_EQ(probe.button(25)->y(), 2) << c.widthTwips;
        }
        EXPECT_EQ(probe.webView()->y(), c.areaTop / 15) << c.widthTwips;
        EXPECT_EQ(probe.band()->height(), c.areaTop / 15) << c.widthTwips;
    }
    // 20 pixels are 300 twips, less than the narrowest button at 375, so each button takes a row
    // of its own and the page below is left without any height.
    probe.resize(20, 30);  // taller toolbar than the control
    probe.Refresh();
    EXPECT_EQ(probe.webView()->height(), 0);
    EXPECT_EQ(probe.button(1)->x(), 2);
    EXPECT_GT(probe.button(25)->y(), probe.button(24)->y());
    // The font picker lies on its placeholder.
    probe.resize(800, 400);
    probe.Refresh();
    // Button 1 keeps the space free, 3255 twips or 217 pixels wide, and the picker lies over it,
    // so position and width must agree.
    EXPECT_EQ(probe.fontNamePicker()->x(), probe.button(1)->x());
    EXPECT_EQ(probe.fontNamePicker()->width(), probe.button(1)->width());
}

TEST_F(EditorControl, NewUiKeepsTheSlotOfTheUnsubscribeButton)
{
    // Button 22 follows the unsubscribe button in the flow, so its place shows whether the hidden
    // button still takes up room.
    const QPoint twitter = s_editor->button(22)->pos();
    s_editor->NewUI(false);
    EXPECT_FALSE(s_editor->button(21)->isVisible());
    EXPECT_TRUE(s_editor->button(22)->isVisible());
    s_editor->Refresh();
    // The position is compared after a fresh layout. Without the hidden button's slot, button 22
    // would move left by 615 + 30 twips, which is 43 pixels.
    EXPECT_EQ(s_editor->button(22)->pos(), twitter);
    // Brought back for the tests that follow, since the control is shared.
    s_editor->NewUI(true);
    EXPECT_TRUE(s_editor->button(21)->isVisible());
}

TEST_F(EditorControl, SetToolTipReportsAnIndexThatNamesNoButton)
{
    // Valid indexes run from 0 to buttonCount() - 1, so the two values just outside are tried. The
    // count is read when the test runs, because plug-in buttons may have been added before.
    struct
    {
        const char* name;
        int index;
        int reports;
    } cases[] = {
        {"below the first button", -1, 1},
        {"past the last button", s_editor->buttonCount(), 1},
        {"the unsubscribe button", 21, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VBWPROTECTOR::setUnattended(true);
        QStringList balloons;
        VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& t) { balloons << t; });
        s_editor->SetToolTip(c.index, "Unsubscribe link");
        VBWPROTECTOR::resetForTests();
        EXPECT_EQ(balloons.size(), c.reports) << balloons.join('\n').toStdString();
        // The tooltip is read only for the valid index, because the other two name no button to
        // ask.
        if (c.reports == 0) {
            EXPECT_EQ(s_editor->button(c.index)->toolTip(), "Unsubscribe link");
        }
    }
}

TEST_F(EditorControl, SwitchedOffTheCoverFollowsTheEditingArea)
{
    load("<html><body><p>x</p></body></html>");
    QSignalSpy views(s_editor, &UserControl1::ChangeView);
    s_editor->setEditorEnabled(false);
    EXPECT_FALSE(s_editor->Enabled());
    EXPECT_TRUE(s_editor->cover()->isVisible());
    EXPECT_FALSE(s_editor->button(0)->isEnabled());
    EXPECT_FALSE(s_editor->tagPicker()->isEnabled());
    // Resizing while switched off is the point here: the page is laid out anew, and the cover has
    // to lie exactly over it at the new size. The second resize brings back the size of the suite.
    s_editor->resize(700, 500);
    EXPECT_EQ(s_editor->cover()->geometry(), s_editor->webView()->geometry());
    s_editor->resize(800, 600);
    EXPECT_EQ(s_editor->cover()->geometry(), s_editor->webView()->geometry());
    s_editor->setEditorEnabled(true);
    EXPECT_TRUE(s_editor->Enabled());
    EXPECT_FALSE(s_editor->cover()->isVisible());
    EXPECT_TRUE(s_editor->button(6)->isEnabled());
    s_editor->setEditorEnabled(true);
    // Switching off raises no ChangeView, and the two switches on raise one each, also the second,
    // which finds the editor already on.
    EXPECT_EQ(views.count(), 2) << "every switch on re-applies the view";
}

TEST_F(EditorControl, FontsOfTheConstituents)
{
    s_editor->AddFonts("Tahoma|Verdana");
    QComboBox* names = s_editor->fontNamePicker();
    ASSERT_EQ(names->count(), 8);
    // Two fonts added make 8, so the picker held six before and Tahoma comes at index 6.
    EXPECT_EQ(names->itemText(6), "Tahoma");
    // A leading "#" replaces the list instead of adding to it, line ends separate the names as "|"
    // does, and the last line end adds no empty entry. The one font left stays in the shared
    // control for the tests that follow.
    s_editor->AddFonts("#\r\nSerif One\r\n");
    ASSERT_EQ(names->count(), 1);
    EXPECT_EQ(names->itemText(0), "Serif One");

    // An empty name falls back to Arial.
    s_editor->SetFont("");
    EXPECT_EQ(s_editor->button(6)->font().family(), "Arial");
    s_editor->SetFont("Verdana");
    EXPECT_EQ(s_editor->button(6)->font().family(), "Verdana");
    EXPECT_EQ(s_editor->contextMenu()->actions().at(0)->font().family(), "Verdana");
    // The change reaches the buttons and the menu entries, but the source box keeps its own font.
    EXPECT_NE(s_editor->sourceBox()->font().family(), "Verdana");
    s_editor->SetFont("Arial");
}

TEST_F(EditorControl, CtrlASelectsTheWholeSourceAndEveryKeyReachesTheBox)
{
    load("<html><body><p>x</p></body></html>");
    // The user works in the source view, on a text they typed.
    clickViewSource();
    ASSERT_TRUE(s_editor->isSourceView());
    QPlainTextEdit* box = s_editor->sourceBox();
    Typing::retype(box, "one two three");
    ASSERT_EQ(box->toPlainText(), "one two three");
    // Each check starts with the caret at 0 and nothing selected, so a selection left by the check
    // before cannot be taken for a new one.
    auto caretAtStart = [box]() {
        sourceCaretAtStart();
        EXPECT_EQ(box->textCursor().position(), 0);
    };
    // A key the box has no use for goes up to its parents, so the control sees it once more: proof
    // that the key reached the box.
    struct KeyCounter : QObject
    {
        int seen = 0;
        // Returning false lets the event go on, so the counting does not change how the key is
        // handled.
        bool eventFilter(QObject*, QEvent* e) override
        {
            seen += e->type() == QEvent::KeyPress ? 1 : 0;
            return false;
        }
    } counter;
    s_editor->installEventFilter(&counter);
    struct
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool selectsAll;
        bool passedUp;  // the box had no use for the key
    } cases[] = {
        {"Ctrl+Shift+A", Qt::ControlModifier | Qt::ShiftModifier, false, true},
        {"Alt+A", Qt::AltModifier, false, true},
        {"Ctrl+A", Qt::ControlModifier, true, false},
    };
    // eventFilter is public in QObject, so a call through this pointer compiles whatever access
    // the control gives it, and it still lands in the control's own version.
    QObject* keyFilter = s_editor;  // the control's filter on its source box
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter alone, without the box's own handling of the key.
        caretAtStart();
        QKeyEvent direct(QEvent::KeyPress, Qt::Key_A, c.modifiers);
        // The filter answers false for Ctrl+A too: it selects the text itself and still does not
        // swallow the key.
        EXPECT_FALSE(keyFilter->eventFilter(box, &direct)) << "the key goes on to the box";
        EXPECT_EQ(box->textCursor().selectedText(), c.selectsAll ? "one two three" : "");

        // Delivered to the box.
        caretAtStart();
        counter.seen = 0;
        // A fresh event for the second half of the pass. sendEvent delivers it before returning,
        // so the selection and the count can be checked without a wait.
        QKeyEvent delivered(QEvent::KeyPress, Qt::Key_A, c.modifiers);
        QApplication::sendEvent(box, &delivered);
        EXPECT_EQ(box->textCursor().selectedText(), c.selectsAll ? "one two three" : "");
        EXPECT_EQ(counter.seen, c.passedUp ? 1 : 0);
    }
    // The counter lives on the stack of this test while the control goes on, so the filter is
    // taken off before the test ends.
    s_editor->removeEventFilter(&counter);
}

// Our menu comes up on a right click. Cut and Copy wait for a selection and Paste for something to
// paste: a greyed entry, never one whose click does nothing.
TEST_F(EditorControl, RightClickShowsOurMenuWithWhatCanBeDoneNow)
{
    load("<html><body><p>some text here</p></body></html>");
    QSignalSpy clicks(s_editor, &UserControl1::ButtonClick);
    QWidget* target =
        s_editor->webView()->focusProxy() ? s_editor->webView()->focusProxy() : s_editor->webView();
    QMenu* menu = s_editor->contextMenu();
    // The page handles the right click in its own process and the menu comes up afterwards, hence
    // the wait. The result tells whether it came within 3 seconds.
    const auto rightClick = [&] {
        QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, QPoint(30, 15));
        return QTest::qWaitFor([&] { return menu->isVisible(); }, 3000);
    };
    // Earlier tests leave text on the clipboard, and that would enable Paste.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(rightClick());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled()) << "Cut with nothing selected";
    EXPECT_FALSE(menu->actions().at(1)->isEnabled()) << "Copy with nothing selected";
    EXPECT_FALSE(menu->actions().at(2)->isEnabled()) << "Paste with an empty clipboard";
    // A menu left open would satisfy the next wait at once, before the new right click has taken
    // effect.
    menu->close();

    // The user clicks into the text and selects it all with Ctrl+A, then copies it from the menu;
    // the menu closes.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    // The renderer reports the selection back with a delay; a right click before that could still
    // find Cut and Copy greyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s_editor->webView()->page()->hasSelection(); }, 3000));
    ASSERT_TRUE(rightClick());
    EXPECT_TRUE(menu->actions().at(0)->isEnabled());
    ASSERT_TRUE(menu->actions().at(1)->isEnabled());
    EXPECT_TRUE(Typing::choose(menu, menu->actions().at(1)));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QApplication::clipboard()->text() == QLatin1String("some text here"); }, 3000))
        << qPrintable(QApplication::clipboard()->text());
    ASSERT_TRUE(rightClick());
    EXPECT_TRUE(menu->actions().at(2)->isEnabled()) << "Paste with the copied text";
    menu->close();
    // Copying from the menu raises no ButtonClick, unlike the commands of the toolbar.
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(EditorControl, TextsComeFromTheLanguageDatabase)
{
    const QString folder = TestEnvironment::newFolder("lang");
    {
        // The inner block lets db go out of scope, so this connection has ended before the control
        // looks up its texts.
        auto db = vdb::Database::open(folder + "/ide.dat", QString(), vdb::OpenMode::Create);
        db->execScript("CREATE TABLE ide (id INTEGER PRIMARY KEY, text1 TEXT);");
        db->exec("INSERT INTO ide (id, text1) VALUES (?, ?)", {198, QString("Source view")});
        // In the database this text holds a backslash and the letter n, two characters and no line
        // break; the check further down wants both unchanged.
        db->exec("INSERT INTO ide (id, text1) VALUES (?, ?)", {216, QString("Tag\\n\xE2\x80\xA6")});
        db->exec("INSERT INTO ide (id, text1) VALUES (?, ?)", {230, QString("Copy it")});
        // An empty text and a NULL are kept apart: the empty one clears the tooltip, the NULL
        // leaves the reference standing.
        db->exec("INSERT INTO ide (id, text1) VALUES (?, ?)", {201, QString("")});
        db->exec("INSERT INTO ide (id, text1) VALUES (?, NULL)", {203});
    }
    Languages::setCurrentLanguagePath(folder);
    UserControl1& e = *s_editor;
    // A tooltip of the form #number refers to a row of the table. Set by hand here, the references
    // cover the three special outcomes: 201 has an empty text, 202 has no row and 203 has a NULL.
    e.button(6)->setToolTip("#201");
    e.button(7)->setToolTip("#202");
    e.button(8)->setToolTip("#203");
    e.tagPicker()->setToolTip("#216");
    e.LoadControlIDE();
    // Reset right after the call, so that the tests that follow do not take their texts from this
    // folder.
    Languages::setCurrentLanguagePath(QString());
    EXPECT_EQ(e.button(0)->toolTip(), "Source view");
    EXPECT_EQ(e.button(6)->toolTip(), "");
    EXPECT_EQ(e.button(7)->toolTip(), "#202") << "a text the database lacks keeps its reference";
    EXPECT_EQ(e.button(8)->toolTip(), "#203") << "a NULL text keeps its reference too";
    EXPECT_EQ(e.tagPicker()->toolTip(), QString::fromUtf8("Tag\\n\xE2\x80\xA6"))
        << "stored text used as stored";
    EXPECT_EQ(e.contextMenu()->actions().at(1)->text(), "Copy it");
    // Texts that are not references stay as they are.
    EXPECT_EQ(e.button(22)->toolTip(), "Twitter");
    EXPECT_EQ(e.button(24)->text(), "Google Analytics");
}

TEST_F(EditorControl, ScreenshotShowsToolbarAndPage)
{
    load("<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:sans-serif\">"
         "<h1 style=\"color:#1a5fb4\">Velmora News</h1>"
         "<p style=\"background:#ffe9a8;padding:8px\">Dear reader, this is our <b>spring</b> newsletter.</p>"
         "<table border=1><tr><td style=\"background:#c01c28;color:white\">Offer</td><td>20% "
         "off</td></tr></table>"
         "</body></html>");
    const int areaTop = s_editor->webView()->y();
    // The heading's blue is on the page.
    const auto showsBlue = [areaTop](const QImage& image) {
        // The scan starts below the toolbar, so a blue icon cannot stand in for the heading.
        for (int y = areaTop; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // The heading's #1a5fb4 is red 26, green 95 and blue 180; the limits leave some
                // room around these values.
                if (c.blue() > 150 && c.red() < 60 && c.green() > 70 && c.green() < 120) {
                    return true;
                }
            }
        }
        return false;
    };
    // The browser draws the loaded page in its own time (later on a busy machine): the shot is
    // taken once the page is on the screen, or when it never came.
    QImage shot = s_editor->grab().toImage();
    bool blue = showsBlue(shot);
    QElapsedTimer drawing;
    drawing.start();
    // The wait ends after 20 seconds. A page that was not drawn by then still gets its picture
    // saved, and the last check reports it.
    while (!blue && drawing.elapsed() < 20000) {
        QTest::qWait(100);
        shot = s_editor->grab().toImage();
        blue = showsBlue(shot);
    }
    const QString file = TestEnvironment::scratchRoot() + "/editor-screenshot.png";
    ASSERT_TRUE(shot.save(file));
    // The variable holds the path for a second copy of the picture; when it is not set it reads as
    // empty and no copy is made.
    const QString keep = QString::fromLocal8Bit(qgetenv("VELMORA_KEEP_SCREENSHOT"));
    if (!keep.isEmpty()) {
        shot.save(keep);
    }
    QSet<QRgb> toolbarColours;
    QSet<QRgb> pageColours;
    // Taking one pixel in three in both directions reads about a ninth of the picture, which is
    // enough to count colours.
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3) {
            (y < areaTop ? toolbarColours : pageColours).insert(shot.pixel(x, y));
        }
    }
    EXPECT_GT(toolbarColours.size(), 8);
    EXPECT_GT(pageColours.size(), 8) << "the rendered page is not blank";
    EXPECT_TRUE(blue);
}

// ---------------------------------------------------------------------------------------------

TEST(EditorControlWithoutDocument, CommandsAreReportedAndHtmlIsEmpty)
{
    // A control of its own, on which Navigate2 was not called; the shared one already holds a
    // page.
    UserControl1 e;
    VBWPROTECTOR::setUnattended(true);
    QStringList balloons;
    VBWPROTECTOR::setBalloonHandler([&](const QString&, const QString& t) { balloons << t; });
    QSignalSpy clicks(&e, &UserControl1::ButtonClick);
    e.Execute("Bold");
    VBWPROTECTOR::resetForTests();
    // The press is announced to the host although there is no document to work on, and the failure
    // is reported once.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(balloons.size(), 1);
    EXPECT_TRUE(e.HTML().isEmpty());
    EXPECT_EQ(e.Charset(), "");
}

}  // namespace
