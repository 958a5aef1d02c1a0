// The clipboard class over the real (offscreen) clipboard.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

#include <gtest/gtest.h>

#include "cCustomClipboard.h"

// Drives the clipboard class through open, clear, set and close cycles and then reads the result
// back, once through Qt directly and otherwise through the class. Data calls need the clipboard
// opened for an owner object, and the tests look at what was set after the matching close. The
// clipboard belongs to the application and outlives each test's object, so tests that write start
// with ClearClipboard.
TEST(cCustomClipboard, FormatNamesAndRegisteredIds)
{
    cCustomClipboard clip;
    const int html = clip.AddFormat("HTML Format");
    // Registered ids lie above 0xC000, clear of the small built-in numbers; asking again for the
    // same name must return the same id.
    EXPECT_GT(html, 0xC000);
    EXPECT_EQ(clip.AddFormat("HTML Format"), html);
    EXPECT_EQ(clip.AddFormat(QString()), 0);
    EXPECT_EQ(clip.FormatName(1), QStringLiteral("Text"));
    EXPECT_EQ(clip.FormatName(6), QStringLiteral("Tagged Image File Format (TIFF) Picture"));
    EXPECT_EQ(clip.FormatName(16), QStringLiteral("Text Locale Identifier"));
    // 16 is the highest built-in id named here, so 17 and 0 probe just outside the range and get
    // an empty name.
    EXPECT_EQ(clip.FormatName(17), QString());
    EXPECT_EQ(clip.FormatName(0), QString());
    EXPECT_EQ(clip.FormatName(html), QStringLiteral("HTML Format"));
    EXPECT_EQ(cCustomClipboard::mimeTypeOf(html), QStringLiteral("text/html"));
}

TEST(cCustomClipboard, HtmlFragmentGoesOnAtCloseAndCanBeEmptiedAgain)
{
    QObject owner;
    cCustomClipboard clip;
    const int html = clip.AddFormat("HTML Format");
    ASSERT_TRUE(clip.ClipboardOpen(&owner));
    clip.ClearClipboard();
    EXPECT_TRUE(clip.SetTextData(html, QStringLiteral("<b>caffè</b>")));
    clip.ClipboardClose();
    // Reading through Qt shows that the fragment reached the application's clipboard as HTML,
    // independent of the class's own read path.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->html(), QStringLiteral("<b>caffè</b>"));

    ASSERT_TRUE(clip.ClipboardOpen(&owner));
    QString back;
    EXPECT_TRUE(clip.GetTextData(html, back));
    EXPECT_EQ(back, QStringLiteral("<b>caffè</b>"));
    clip.ClearClipboard();
    // Empty text is refused, so after the clear nothing is put on and the format is gone once
    // closed.
    EXPECT_FALSE(clip.SetTextData(html, QString()));
    clip.ClipboardClose();
    EXPECT_FALSE(clip.IsDataAvailableForFormat(html));
}

TEST(cCustomClipboard, OperationsNeedTheClipboardOpenForAWindow)
{
    cCustomClipboard clip;
    const int html = clip.AddFormat("HTML Format");
    EXPECT_FALSE(clip.SetTextData(html, QStringLiteral("x")));
    // Starts filled to show that a refused read empties the caller's buffer; GetFileList, by
    // contrast, leaves its outputs alone when it fails.
    QByteArray bytes("keep");
    EXPECT_FALSE(clip.GetBinaryData(html, bytes));
    EXPECT_TRUE(bytes.isEmpty());
    clip.ClipboardOpen(nullptr);  // opened for no window does not count
    EXPECT_FALSE(clip.SetFileList({"/tmp/a"}));
    clip.ClipboardClose();
}

TEST(cCustomClipboard, FileListsAndCurrentFormats)
{
    QObject owner;
    cCustomClipboard clip;
    ASSERT_TRUE(clip.ClipboardOpen(&owner));
    clip.ClearClipboard();
    EXPECT_TRUE(clip.SetFileList({"/home/u/one file.txt", "/home/u/two.txt"}));
    EXPECT_TRUE(clip.SetTextData(cCustomClipboard::FormatText, QStringLiteral("plain")));
    clip.ClipboardClose();

    // HasCurrentFormat answers from the list that GetCurrentFormats takes, so it is false here
    // although the files are already on the clipboard.
    EXPECT_FALSE(clip.HasCurrentFormat(cCustomClipboard::FormatFileList));
    EXPECT_EQ(clip.GetCurrentFormats(&owner), 2);
    EXPECT_TRUE(clip.HasCurrentFormat(cCustomClipboard::FormatFileList));
    EXPECT_TRUE(clip.HasCurrentFormat(cCustomClipboard::FormatText));
    EXPECT_EQ(clip.FormatIDForName(&owner, "Text"), 1);
    // Names are compared with case; 0 means that no current format has that name.
    EXPECT_EQ(clip.FormatIDForName(&owner, "text"), 0);
    EXPECT_TRUE(clip.IsDataAvailableForFormatName(&owner, "File List"));

    ASSERT_TRUE(clip.ClipboardOpen(&owner));
    QStringList files;
    int count = 0;
    EXPECT_TRUE(clip.GetFileList(files, count));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(files, (QStringList{"/home/u/one file.txt", "/home/u/two.txt"}));
    QString text;
    // Text set as FormatText can also be read as FormatUnicodeText, though the count above was 2,
    // not 3.
    EXPECT_TRUE(clip.GetTextData(cCustomClipboard::FormatUnicodeText, text));
    EXPECT_EQ(text, QStringLiteral("plain"));
    clip.ClearClipboard();
    clip.ClipboardClose();
    ASSERT_TRUE(clip.ClipboardOpen(&owner));
    // Marker values: a failed read must leave both the list and the count as the caller had them.
    files = {"unchanged"};
    count = 7;
    EXPECT_FALSE(clip.GetFileList(files, count));
    EXPECT_EQ(files, QStringList{"unchanged"});
    EXPECT_EQ(count, 7);
    clip.ClipboardClose();
}
