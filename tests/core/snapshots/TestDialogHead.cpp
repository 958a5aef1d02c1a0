// The head the small choosing dialogs share: white page, bold heading and the rule under it, shown on a
// real dialog.
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Database.h"
#include "Schema.h"
#include "SnapshotStore.h"
#include "TestEnvironment.h"

#include "DialogHead.h"
#include "frmChooseSnapshot.h"
#include "frmChooseSnapshotTitle.h"

namespace {

// Builds dialogs, shows them on screen and checks the head drawn on them and the set-up of a modal
// one. A case pairs a factory with the right edge its rule should have; the loop takes over the
// dialog, shows it, then finds heading and rule by object name. The fixture lends SnapshotStore a
// helper database in a new folder, so the store works on data of the test's own.
struct HeadCase
{
    const char* name;
    std::function<QDialog*()> make;
    // In pixels from the dialog's left edge. The rule starts at 12, so a value of 300 means a rule
    // 288 wide.
    int ruleRight;
};

class DialogHeadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString folder = TestEnvironment::newFolder("dialoghead");
        Schema::createFile(folder + "/helper.db", Schema::Kind::Helper);
        db = vdb::Database::open(folder + "/helper.db");
        SnapshotStore::setHelperDatabase(db.get());
    }
    // The store was given a bare pointer, so it is taken back before the fixture destroys db.
    void TearDown() override { SnapshotStore::setHelperDatabase(nullptr); }
    std::unique_ptr<vdb::Database> db;
};

}  // namespace

TEST_F(DialogHeadTest, EachDialogShowsTheHeadingAndARuleToItsOwnWidth)
{
    // The quotients are 420 and 380, which make the expected rules 408 and 368 wide.
    const HeadCase cases[] = {
        {"plain dialog", [] { return new QDialog; }, 300},
        {"frmChooseSnapshot", [] { return static_cast<QDialog*>(new frmChooseSnapshot); }, 6300 / 15},
        {"frmChooseSnapshotTitle", [] { return static_cast<QDialog*>(new frmChooseSnapshotTitle); },
            5700 / 15},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> d(c.make());
        // The bare QDialog gets its head here; the two forms must bring theirs from their own
        // construction.
        if (QString::fromLatin1(c.name) == QLatin1String("plain dialog")) {
            DialogHead::paintWhite(d.get());
            DialogHead::addHeading(d.get(), QStringLiteral("Heading"), c.ruleRight);
        }
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        auto* heading = d->findChild<QLabel*>(QStringLiteral("Label1"));
        auto* rule = d->findChild<QFrame*>(QStringLiteral("Line1"));
        ASSERT_NE(heading, nullptr);
        ASSERT_NE(rule, nullptr);
        EXPECT_TRUE(heading->isVisible());
        EXPECT_TRUE(heading->font().bold());
        EXPECT_DOUBLE_EQ(heading->font().pointSizeF(), 9.75);
        EXPECT_EQ(heading->pos(), QPoint(12, 8));
        EXPECT_EQ(rule->frameShape(), QFrame::HLine);
        EXPECT_EQ(rule->geometry(), QRect(12, 24, c.ruleRight - 12, 1));
        // A dialog with a style sheet of its own is painted by it.
        if (d->styleSheet().isEmpty()) {
            EXPECT_TRUE(d->autoFillBackground());
            EXPECT_EQ(d->palette().color(QPalette::Window), QColor(Qt::white));
        }
    }
}

TEST(DialogHeadSetUp, MakesAModalWhiteToolWindowOfTheGivenNameTitleAndSize)
{
    QDialog other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QDialog d;
    // Called before show(), because Qt applies modality and window flags to a window when it is
    // shown.
    DialogHead::setUpModal(&d, QStringLiteral("frmSample"), QStringLiteral("A sample"), QSize(320, 210));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.objectName(), QStringLiteral("frmSample"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("A sample"));
    // windowType() leaves the hint bits out, so the close button is checked apart from it.
    EXPECT_EQ(d.windowType(), Qt::Tool);
    EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(d.size(), QSize(320, 210));
    EXPECT_TRUE(d.autoFillBackground());
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(Qt::white));
    // While it is up, the other window is blocked.
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), &d);
}
