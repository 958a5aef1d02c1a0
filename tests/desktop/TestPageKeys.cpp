// The page keys on a real desktop: wherever a person left the focus in the main window (on the
// side bar after a click on one of its entries, on the ribbon, in a box of a page, or nowhere in
// particular because nothing was clicked yet), a page key typed on the keyboard brings its page
// up. Which page is shown is read from the screen: the page area must come to look as it does when
// that page is opened from its own entry.
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Desktop.h"
#include "StartupTestSupport.h"

namespace {

// Two screenshots of one page differ at most in a blinking caret or a focus frame.
constexpr double SamePageShare = 0.02;

struct Row
{
    const char* focus;  // where the person leaves the focus
    std::function<::testing::AssertionResult(Desktop::Program&, const Desktop::Window&)> leaveFocus;
    const char* chord;  // the page key, as typed
    const char* page;  // the page it brings up
};

class PageKeys : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Desktop::display().isEmpty()) << "no DISPLAY: the test runs inside with_openbox.sh";
    }

    // Waits until the page area stops changing and returns it.
    QImage settledArea()
    {
        QImage last = Desktop::screenshot();
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(150);
            QImage now = Desktop::screenshot();
            if (!now.isNull() && !last.isNull() && Desktop::changedPixels(last, now, area) == 0) {
                return now;
            }
            last = now;
        }
        return last;
    }
    bool looksLike(const QImage& shot, const QString& page) const
    {
        return !shot.isNull()
            && Desktop::changedPixels(references.at(page), shot, area)
            < int(area.width() * area.height() * SamePageShare);
    }
    ::testing::AssertionResult reference(
        Desktop::Program& program, const QString& page, const char* entry, int index)
    {
        if (auto clicked = program.clickControl(QString::fromLatin1(entry), index); !clicked) {
            return clicked;
        }
        QTest::qWait(300);
        references[page] = settledArea();
        return ::testing::AssertionSuccess();
    }

    QRect area;
    std::map<QString, QImage> references;
};

// `false`: the explorer-bar style of a fresh start; `true`: the ribbon style.
TEST_P(PageKeys, APageKeyBringsItsPageWhereverTheFocusIs)
{
    const bool ribbon = GetParam();
    Sandbox box;
    if (ribbon) {
        box.setSetting(QStringLiteral("Main"), QStringLiteral("Style"), QStringLiteral("1"));
    }
    Desktop::Program program(box);
    ASSERT_TRUE(program.start()) << qPrintable(program.describe());
    Desktop::Window main;
    ASSERT_TRUE(program.waitForMainWindow(&main));
    Desktop::Control pageArea;
    ASSERT_TRUE(program.waitForControl(QStringLiteral("pageArea"), -1, &pageArea));
    area = pageArea.rect & main.geometry;
    ASSERT_FALSE(area.isEmpty());
    const QImage fresh = settledArea();

    // Nothing clicked in the window yet, only openbox's title bar above it.
    QString error;
    ASSERT_TRUE(main.framed()) << qPrintable(main.describe());
    ASSERT_TRUE(Desktop::click(
        QPoint(main.geometry.center().x(), main.geometry.top() - main.frameExtents[2] / 2), 1, &error))
        << qPrintable(error);
    ASSERT_TRUE(Desktop::key(QStringLiteral("alt+equal"), &error)) << qPrintable(error);
    ASSERT_TRUE(
        Desktop::eventually([&] { return Desktop::changedPixels(fresh, Desktop::screenshot(), area) > 0; },
            Desktop::ReactTimeoutMs, QStringLiteral("a page brought up by Alt+= on a fresh window")));
    const QImage afterFresh = settledArea();

    // The pages as their own entries show them.
    const QString security = QStringLiteral("frmSicurezza_mdi"), send = QStringLiteral("frmInvia_mdi"),
                  history = QStringLiteral("frmHistory_mdi");
    if (ribbon) {
        ASSERT_TRUE(reference(program, security, "cmdToolbar", 20));
        ASSERT_TRUE(reference(program, send, "cmdToolbar", 4));
        ASSERT_TRUE(reference(program, history, "cmdToolbar", 12));
    } else {
        ASSERT_TRUE(reference(program, security, "frmSicurezza_mdi", -1));
        ASSERT_TRUE(reference(program, send, "frmInvia_mdi", -1));
        ASSERT_TRUE(reference(program, history, "frmHistory_mdi", -1));
    }
    EXPECT_TRUE(looksLike(afterFresh, security)) << "Alt+= on a fresh window did not bring the security page";

    const auto clickEntry = [ribbon](const char* page, int ribbonIndex) {
        return [=](Desktop::Program& p, const Desktop::Window&) {
            return ribbon ? p.clickControl(QStringLiteral("cmdToolbar"), ribbonIndex)
                          : p.clickControl(QString::fromLatin1(page));
        };
    };
    std::vector<Row> rows = {
        {"side bar or ribbon, after a click on the schedule's entry", clickEntry("frmSchedule_mdi", 5),
            "alt+3", "frmInvia_mdi"},
        {"side bar or ribbon, after a click on the history's entry", clickEntry("frmHistory_mdi", 12),
            "alt+equal", "frmSicurezza_mdi"},
        {"a box of the send page",
            [&](Desktop::Program& p, const Desktop::Window& w) {
                if (auto r = clickEntry("frmInvia_mdi", 4)(p, w); !r) {
                    return r;
                }
                return p.clickControl(QStringLiteral("txtSMTP"), 1);
            },
            "alt+4", "frmHistory_mdi"},
    };
    if (ribbon) {
        // A click on a ribbon button leaves the focus where it was; Shift+Tab from the first control
        // of the page the click brought up goes back past the page area onto the ribbon.
        rows.push_back({"the ribbon, reached by Shift+Tab",
            [&](Desktop::Program& p, const Desktop::Window& w) {
                if (auto r = clickEntry("frmHistory_mdi", 12)(p, w); !r) {
                    return r;
                }
                QTest::qWait(300);
                QString e;
                return Desktop::key(QStringLiteral("shift+Tab shift+Tab"), &e)
                    ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << qPrintable(e);
            },
            "alt+3", "frmInvia_mdi"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.focus);
        ASSERT_TRUE(row.leaveFocus(program, main));
        QTest::qWait(300);
        const QImage before = settledArea();
        ASSERT_FALSE(looksLike(before, QString::fromLatin1(row.page))) << "the page was up before the key";
        ASSERT_TRUE(Desktop::key(QString::fromLatin1(row.chord), &error)) << qPrintable(error);
        EXPECT_TRUE(Desktop::eventually(
            [&] { return looksLike(Desktop::screenshot(), QString::fromLatin1(row.page)); },
            Desktop::ReactTimeoutMs,
            QStringLiteral("%1 bringing %2")
                .arg(QString::fromLatin1(row.chord), QString::fromLatin1(row.page))));
        EXPECT_EQ(Desktop::activeWindow(), main.id) << qPrintable(program.describe());
    }
    EXPECT_EQ(program.windows().size(), 1) << qPrintable(program.describe());
    EXPECT_TRUE(program.isRunning()) << qPrintable(program.describe());
}

INSTANTIATE_TEST_SUITE_P(
    Styles, PageKeys, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& info) {
        return info.param ? std::string("Ribbon") : std::string("ExplorerBar");
    });

}  // namespace
