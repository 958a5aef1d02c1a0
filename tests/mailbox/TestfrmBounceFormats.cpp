/*
 * Drives the bounce format editor with mouse clicks and key presses, then checks its widgets
 * against the rows of the bounceformats table. The dialog and the tests share one database
 * connection, so whatever the editor writes can be read back at once through rows() and field().
 * Typed text is expected in the table only once the format is left, by an arrow or a new blank, or
 * the window is closed or confirmed, so each check of a stored value follows such a step.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "Database.h"
#include "Messages.h"
#include "Schema.h"
#include "ScriptedDialogs.h"
#include "TestEnvironment.h"
#include "UrlCatcher.h"
#include "frmBounceFormats.h"

namespace {

// The dialogs under test borrow the raw pointer from db. They are locals of the test bodies, so
// they are gone before the fixture releases the connection.
class BounceFormatEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = TestEnvironment::newFolder(QStringLiteral("editor")) + QStringLiteral("/helper.db");
        db = vdb::Database::open(path, QString(), vdb::OpenMode::Create);
        Schema::createHelperDb(*db);
    }

    qint64 rows() { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM bounceformats")).toLongLong(); }
    // Reads one column of the nth row in ID order, counting from zero: field("title", 1) is the
    // second row inserted. The column name is joined into the SQL because a name cannot be bound
    // as a parameter.
    QString field(const char* column, int nth)
    {
        return db
            ->scalar(QStringLiteral("SELECT ") + QLatin1String(column)
                    + QStringLiteral(" FROM bounceformats ORDER BY ID LIMIT 1 OFFSET ?"),
                {QVariant(nth)})
            .toString();
    }
    // Selecting everything first makes the keys replace the old text. An empty text sends no key
    // at all, so it would leave the old content in place.
    void type(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    QString path;
    std::unique_ptr<vdb::Database> db;
    ScriptedDialogs dialogs;
};

TEST_F(BounceFormatEditor, EmptyTableAndNewBlankFormats)
{
    frmBounceFormats dlg(db.get());
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("0/0"));
    EXPECT_FALSE(dlg.cmdDeleteThis()->isEnabled());
    // The box index does not follow the order on the table: the tests below tie 0 to title, 1 to
    // subject, 2 to body, 3 to exclude and 4 to headercontent1.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(dlg.txtBounce(i)->isEnabled());
    }
    EXPECT_FALSE(dlg.cboHeader(0)->isEnabled());
    EXPECT_FALSE(dlg.chkSSL()->isEnabled());
    for (QPushButton* b : {dlg.cmdNewBlank(), dlg.cmdOK(), dlg.cmdBack(), dlg.cmdForward()}) {
        EXPECT_TRUE(b->isEnabled());
    }
    // The arrows stay enabled with no rows, so clicking them must leave the position alone.
    QTest::mouseClick(dlg.cmdBack(), Qt::LeftButton);
    QTest::mouseClick(dlg.cmdForward(), Qt::LeftButton);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("0/0"));

    // A new blank format is stored at once and shown last.
    QTest::mouseClick(dlg.cmdNewBlank(), Qt::LeftButton);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("1/1"));
    EXPECT_TRUE(dlg.txtBounce(1)->isEnabled());
    EXPECT_TRUE(dlg.chkSSL()->isChecked());  // the table's default: a hard bounce
    type(dlg.txtBounce(0), QStringLiteral("First"));
    // This click also leaves the first format, so "First" has to reach its row before the second
    // one is shown.
    QTest::mouseClick(dlg.cmdNewBlank(), Qt::LeftButton);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("2/2"));
    EXPECT_EQ(dlg.txtBounce(0)->text(), QString());
    EXPECT_EQ(field("title", 0), QStringLiteral("First"));

    // The arrows stop at the ends.
    QTest::mouseClick(dlg.cmdForward(), Qt::LeftButton);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("2/2"));
    QTest::mouseClick(dlg.cmdBack(), Qt::LeftButton);
    QTest::mouseClick(dlg.cmdBack(), Qt::LeftButton);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("1/2"));
    EXPECT_EQ(dlg.txtBounce(0)->text(), QStringLiteral("First"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BounceFormatEditor, EditsAreStoredOnLeavingTheFormatAndOnOk)
{
    // The hard column is left to its default, which ticks the box; the single click on chkSSL
    // below therefore stores 0.
    db->exec(QStringLiteral("INSERT INTO bounceformats (title) VALUES ('A'), ('B')"));
    {
        frmBounceFormats dlg(db.get());
        EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("1/2"));
        type(dlg.txtBounce(1), QStringLiteral("*undelivered*"));
        dlg.cboHeader(0)->setFocus();
        QTest::keyClicks(dlg.cboHeader(0)->lineEdit(), QStringLiteral("X-Report-Kind"));
        type(dlg.txtBounce(4), QStringLiteral("*nondelivery*"));
        QTest::mouseClick(dlg.chkSSL(), Qt::LeftButton);
        QTest::mouseClick(dlg.cmdForward(), Qt::LeftButton);
        EXPECT_EQ(field("subject", 0), QStringLiteral("*undelivered*"));
        EXPECT_EQ(field("headername1", 0), QStringLiteral("X-Report-Kind"));  // a name typed by hand
        EXPECT_EQ(field("headercontent1", 0), QStringLiteral("*nondelivery*"));
        EXPECT_EQ(field("hard", 0), QStringLiteral("0"));

        // The forward click moved to the second format, hence offset 1 in the checks that follow.
        type(dlg.txtBounce(3), QStringLiteral("postmaster@*"));
        dlg.cboHeader(1)->setCurrentIndex(0);
        QTest::mouseClick(dlg.cmdOK(), Qt::LeftButton);
        EXPECT_EQ(field("exclude", 1), QStringLiteral("postmaster@*"));
        EXPECT_EQ(field("headername2", 1), QStringLiteral("Content-Type"));
    }
    // A new opening starts on the first format with what was stored.
    frmBounceFormats again(db.get());
    EXPECT_EQ(again.lblPosition()->text(), QStringLiteral("1/2"));
    EXPECT_EQ(again.txtBounce(1)->text(), QStringLiteral("*undelivered*"));
    EXPECT_EQ(again.cboHeader(0)->currentText(), QStringLiteral("X-Report-Kind"));
    EXPECT_FALSE(again.chkSSL()->isChecked());
    // The close box stores too.
    again.show();
    QTest::mouseClick(again.cmdForward(), Qt::LeftButton);
    type(again.txtBounce(2), QStringLiteral("error,failure"));
    again.close();
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(field("body", 1), QStringLiteral("error,failure"));
}

TEST_F(BounceFormatEditor, DeleteAsksNothingAndShowsTheFirst)
{
    db->exec(QStringLiteral("INSERT INTO bounceformats (title) VALUES ('A'), ('B'), ('C')"));
    frmBounceFormats dlg(db.get());
    QTest::mouseClick(dlg.cmdForward(), Qt::LeftButton);
    QTest::mouseClick(dlg.cmdForward(), Qt::LeftButton);
    EXPECT_EQ(dlg.txtBounce(0)->text(), QStringLiteral("C"));
    // Deleting the third of three goes back to the first, not to the neighbour: "3/3" on C becomes
    // "1/2" on A.
    QTest::mouseClick(dlg.cmdDeleteThis(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("1/2"));
    EXPECT_EQ(dlg.txtBounce(0)->text(), QStringLiteral("A"));
    QTest::mouseClick(dlg.cmdDeleteThis(), Qt::LeftButton);
    QTest::mouseClick(dlg.cmdDeleteThis(), Qt::LeftButton);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(dlg.lblPosition()->text(), QStringLiteral("0/0"));
    EXPECT_FALSE(dlg.txtBounce(0)->isEnabled());
    EXPECT_EQ(dlg.txtBounce(0)->text(), QString());
}

TEST_F(BounceFormatEditor, HelpImagesShowTheirExampleAndOpenTheHelpPage)
{
    frmBounceFormats dlg(db.get());
    // Entry i belongs to help image i, so the two orders must change together.
    const char* const examples[7] = {"*delivery*failure*,*undelivered*", "From", "*postmaster*",
        "Content-Type", "*delivery*status*", "error,failure", "postmaster@*"};
    // An empty message would let the comparisons below pass with no introductory text in the
    // tooltip.
    ASSERT_FALSE(Release2::MessaggioRel2(147).isEmpty());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dlg.imgHelpSettings(i)->toolTip(),
            Release2::MessaggioRel2(147) + QLatin1Char(' ') + QLatin1String(examples[i]));
    }
    // Must exist before the clicks, so that the help addresses are collected in caught.urls.
    UrlCatcher caught({"file", "http", "https"});
    QTest::mouseClick(dlg.imgHelpSettings(0), Qt::LeftButton);
    QTest::mouseClick(dlg.imgHelpSettings(6), Qt::LeftButton);
    // Stops the test here on a wrong count, since both entries are indexed next.
    ASSERT_EQ(caught.urls.size(), 2);
    EXPECT_TRUE(caught.urls[0].toLocalFile().endsWith(QStringLiteral("help/velmora_bounce_formats.htm")))
        << caught.urls[0].toString().toStdString();
    EXPECT_EQ(caught.urls[0], caught.urls[1]);
}

}  // namespace
