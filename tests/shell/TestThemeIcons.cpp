// Every icon the program asks for by its freedesktop name is drawn from an icon theme, on every
// desktop: the desktop's own where it has the name, else the theme installed with the program. None
// resolves to nothing, to a picture of a shorter neighbouring name, or to a picture of the widget
// style (a fallback icon carries no name, or another one).
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ShellIcons.h"
#include "ThemeIcons.h"

namespace {

// The icon themes a desktop may name.
struct Desktop
{
    const char* what;
    const char* theme;
};

const Desktop kDesktops[] = {
    {"a platform that names no theme", ""},
    {"a bare X session", "hicolor"},
    {"a desktop theme that holds few of the names", "Adwaita"},
    {"a theme that is not installed", "NoSuchTheme"},
};

class ThemeIconsTest : public ::testing::Test
{
protected:
    void TearDown() override { QIcon::setThemeName(saved); }
    const QString saved = QIcon::themeName();
};

TEST_F(ThemeIconsTest, EveryNameTheProgramAsksForResolvesToAThemePictureOnEveryDesktop)
{
    ThemeIcons::install();
    ASSERT_EQ(QIcon::fallbackThemeName(), QString::fromLatin1(ThemeIcons::ShippedTheme));
    std::set<std::string> seen;
    for (const Desktop& d : kDesktops) {
        SCOPED_TRACE(d.what);
        QIcon::setThemeName(QString::fromLatin1(d.theme));
        for (const ThemeIcons::Name n : ThemeIcons::all()) {
            const QString name = QString::fromLatin1(ThemeIcons::name(n));
            SCOPED_TRACE(name.toStdString());
            seen.insert(name.toStdString());
            const QIcon icon = ThemeIcons::get(n);
            ASSERT_FALSE(icon.isNull());
            EXPECT_TRUE(QIcon::hasThemeIcon(name));
            // Its own name, not the shorter one Qt falls back to ("document" for "document-export").
            EXPECT_EQ(icon.name(), name);
            const QPixmap picture = icon.pixmap(22);
            ASSERT_FALSE(picture.isNull());
            const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
            int drawn = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                }
            }
            EXPECT_GT(drawn, image.width() * image.height() / 10) << "a blank picture";
        }
    }
    EXPECT_EQ(seen.size(), ThemeIcons::all().size()) << "two Names share one freedesktop name";
}

// The main window's pages, groups and commands (side bar, ribbon, header, page headings) take
// their pictures from the theme, each by a name the program lists.
TEST_F(ThemeIconsTest, EveryPictureOfTheMainWindowIsAThemeIcon)
{
    std::set<QString> names;
    for (const ThemeIcons::Name n : ThemeIcons::all()) {
        names.insert(QString::fromLatin1(ThemeIcons::name(n)));
    }
    ASSERT_FALSE(ShellIcons::keys().isEmpty());
    for (const QString& key : ShellIcons::keys()) {
        SCOPED_TRACE(key.toStdString());
        const QIcon icon = ShellIcons::icon(key);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(names.count(icon.name()), 1u) << icon.name().toStdString();
    }
}

}  // namespace
