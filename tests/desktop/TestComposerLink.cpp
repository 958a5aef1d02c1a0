// A new message in the composer of the real program, written as a person writes it: a click into
// the editor, words typed on the keyboard, a link put in at the caret with the toolbar's link
// button and its window, more words, and the message saved with Save > Save as... into a file
// chosen in the file window. The file the program wrote holds the link and the words after it in
// the editor's font run, as the reader receives them.
#include <QFileInfo>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "MailMessage.h"
#include "StartupTestSupport.h"

namespace {

TEST(DesktopComposer, ALinkTypedIntoANewMessageAndTheWordsAfterItKeepTheEditorsFontInTheSavedFile)
{
    ASSERT_TRUE(QFileInfo(StartupTest::programPath()).isExecutable())
        << qPrintable(StartupTest::programPath());
    ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    Sandbox box;
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    QString error;

    // The whole of the window, and so of the editor's toolbar, is on this screen as it opens.
    ASSERT_TRUE(Desktop::eventually(
        [&] {
            const std::optional<Desktop::Window> w = Desktop::window(main.id);
            return w && Desktop::workArea().contains(w->frame());
        },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window inside the screen")));

    // The composer's page, from the explorer bar.
    ASSERT_TRUE(program.clickControl(QStringLiteral("frmComponi_mdi")));
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("HTMLEditor"), -1, nullptr, Desktop::ReactTimeoutMs, main.id));
    // A click into its empty document, and the first words.
    Desktop::Control document;
    ASSERT_TRUE(program.waitForControl(
        QStringLiteral("WebBrowser1"), -1, &document, Desktop::ReactTimeoutMs, main.id));
    Desktop::Control editor;
    ASSERT_TRUE(
        program.waitForControl(QStringLiteral("HTMLEditor"), -1, &editor, Desktop::ReactTimeoutMs, main.id));
    ASSERT_TRUE(editor.rect.contains(document.rect)) << "the browser found is the composer's editor's";
    ASSERT_TRUE(Desktop::click(document.rect.topLeft() + QPoint(40, 15), 1, &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::type(QStringLiteral("Spring is here. "), 30, &error)) << qPrintable(error);

    // The link button, its window in front; the address typed and Return for OK.
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdHTML"), 17, Desktop::ReactTimeoutMs, main.id));
    Desktop::Window linkWindow;
    ASSERT_TRUE(program.waitForWindow(
        [](const Desktop::Window& w) { return w.mapped && w.id == Desktop::activeWindow() && w.isDialog(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the link window, active"), &linkWindow));
    ASSERT_TRUE(program.waitForControl(
        QStringLiteral("txtAddress"), -1, nullptr, Desktop::ReactTimeoutMs, linkWindow.id));
    ASSERT_TRUE(Desktop::key(QStringLiteral("ctrl+a"), &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::type(QStringLiteral("http://example.org/spring"), 30, &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::key(QStringLiteral("Return"), &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::eventually([&] { return Desktop::activeWindow() == main.id; },
        Desktop::ReactTimeoutMs, QStringLiteral("the main window active again once the link window closed")));
    // The user types on where the caret is: after the link.
    ASSERT_TRUE(Desktop::type(QStringLiteral(" Read on."), 30, &error)) << qPrintable(error);

    // Save > Save as...: the menu's middle entry of its three (Save, Save as..., Save as template...).
    ASSERT_TRUE(program.clickControl(QStringLiteral("cmdSave"), -1, Desktop::ReactTimeoutMs, main.id));
    Desktop::Control menu;
    ASSERT_TRUE(program.waitForControl(QStringLiteral("mnuSalva"), -1, &menu));
    ASSERT_TRUE(Desktop::click(menu.centre(), 1, &error)) << qPrintable(error);
    Desktop::Window fileWindow;
    ASSERT_TRUE(program.waitForWindow(
        [](const Desktop::Window& w) { return w.mapped && w.id == Desktop::activeWindow() && w.isDialog(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the file window of Save as, active"), &fileWindow));
    const QString saved = box.root + QStringLiteral("/spring.eml");
    ASSERT_TRUE(
        program.clickControl(QStringLiteral("fileNameEdit"), -1, Desktop::ReactTimeoutMs, fileWindow.id));
    ASSERT_TRUE(Desktop::key(QStringLiteral("ctrl+a"), &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::type(saved, 10, &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::key(QStringLiteral("Return"), &error)) << qPrintable(error);
    ASSERT_TRUE(Desktop::eventually([&] { return QFileInfo(saved).size() > 0; }, Desktop::ReactTimeoutMs,
        QStringLiteral("the message file written")))
        << qPrintable(program.output());

    // The file as another mail program reads it: one font run holds the words, the link and the
    // words typed after it.
    MailMessage message;
    ASSERT_TRUE(Desktop::eventually([&] { return message.loadFromFile(saved) && !message.wasTruncated(); },
        Desktop::ReactTimeoutMs, QStringLiteral("the message file whole")));
    const QString html = message.bodyText().replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    EXPECT_TRUE(
        html.contains(QStringLiteral("<font face=\"Arial, Helvetica, sans-serif\" size=\"2\">Spring is here. "
                                     "<a href=\"http://example.org/spring\">http://example.org/spring</a> "
                                     "Read on.</font>")))
        << qPrintable(html);
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

}  // namespace
