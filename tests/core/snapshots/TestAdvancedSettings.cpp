// The values of the advanced settings row: the keyword readers' defaults and the page fillers.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "AdvancedSettings.h"
#include "Database.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

// Gives each test a new helper database, open as the connection the settings code reads from. The
// file lies at data/helper.db below the folder, so a test can also drop the connection and have it
// found through ServerPath.
class AdvancedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::newFolder("adv");
        QDir(folder).mkpath("data");
        path = folder + "/data/helper.db";
        Schema::createFile(path, Schema::Kind::Helper);
        db = vdb::Database::open(path);
        AdvancedSettings::setConnection(db.get());
    }
    void TearDown() override
    {
        // The settings code was handed a bare pointer to a database this fixture owns, so it is
        // taken back before the member is destroyed.
        AdvancedSettings::setConnection(nullptr);
        // The page callbacks refer to objects local to a test body, which are gone by now, so they
        // are dropped as well.
        AdvancedSettings::setPages({});
    }

    // The column name is joined into the statement because SQL cannot bind identifiers, while the
    // value is bound and may hold quotes or be NULL. The update has no condition and inserts
    // nothing, so it has no effect once the row is deleted.
    void setColumn(const QString& column, const QVariant& value)
    {
        db->exec("UPDATE advancedsettings SET " + column + " = ?", {value});
    }

    QString folder;
    QString path;
    std::unique_ptr<vdb::Database> db;
};

// One stored value and what the three keyword readers must return while the other two columns are
// blank.
struct KeywordCase
{
    const char* column;
    QVariant stored;
    const char* subscribe;
    const char* unsubscribe;
    const char* text;
};

}  // namespace

TEST_F(AdvancedSettingsTest, KeywordsAreTrimmedAndFallBackToTheirWords)
{
    // Blanks alone count as no keyword: "   " gives "Subscribe", while "  Join me " gives "Join
    // me". The empty QVariant stores NULL, which falls back to the word in the same way.
    const KeywordCase cases[] = {
        {"subscribesubj", QString("   "), "Subscribe", "Unsubscribe", "Remove"},
        {"subscribesubj", QString("  Join me "), "Join me", "Unsubscribe", "Remove"},
        {"unsubscribesubj", QString("\tLeave\t"), "Subscribe", "Leave", "Remove"},
        {"unsubscribemsg", QVariant(), "Subscribe", "Unsubscribe", "Remove"},
        {"unsubscribemsg", QString("Cancel my subscription"), "Subscribe", "Unsubscribe",
            "Cancel my subscription"},
    };
    for (const KeywordCase& c : cases) {
        // Blanks all three columns so that a keyword from the case before cannot show up in this
        // one.
        db->exec("UPDATE advancedsettings SET subscribesubj = '', unsubscribesubj = '', unsubscribemsg = ''");
        setColumn(c.column, c.stored);
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Release2::Tag_Subscribe(), c.subscribe);
        EXPECT_EQ(Release2::Tag_Unsubscribe(), c.unsubscribe);
        EXPECT_EQ(Release2::Tag_UnsubscribeText(), c.text);
    }
}

TEST_F(AdvancedSettingsTest, WithoutRowOrDatabaseTheWordsAreUsed)
{
    // A keyword is stored first, so the default read after the DELETE can only come from the
    // missing row.
    setColumn("subscribesubj", QString("Join"));
    db->exec("DELETE FROM advancedsettings");
    EXPECT_EQ(Release2::Tag_Subscribe(), "Subscribe");
    AdvancedSettings::setConnection(nullptr);
    // With no connection the database is looked for below ServerPath, and this new folder has no
    // data/helper.db.
    ServerPath = TestEnvironment::newFolder("nofolder");
    EXPECT_EQ(Release2::Tag_Unsubscribe(), "Unsubscribe");
    EXPECT_EQ(Release2::Tag_UnsubscribeText(), "Remove");
}

TEST_F(AdvancedSettingsTest, ReadsTheDataFolderDatabaseWithoutConnection)
{
    setColumn("unsubscribemsg", QString(" Opt out "));
    AdvancedSettings::setConnection(nullptr);
    // The folder above data is given, not the data folder itself.
    ServerPath = folder;
    EXPECT_EQ(Release2::Tag_UnsubscribeText(), "Opt out");
}

// Column defval1 lands at index 0 and defval15 at index 14. A column that was not set reads as an
// empty string, and so do all fifteen once the row is gone.
TEST_F(AdvancedSettingsTest, DefaultValuesReadInFieldOrder)
{
    setColumn("defval1", QString("ann@example.com"));
    setColumn("defval2", QString("O'Brien \"Ann\""));
    setColumn("defval15", QString("last"));
    const std::array<QString, 15> values = AdvancedSettings::defaultValues();
    EXPECT_EQ(values[0], "ann@example.com");
    EXPECT_EQ(values[1], "O'Brien \"Ann\"");
    EXPECT_EQ(values[2], "");
    EXPECT_EQ(values[14], "last");
    db->exec("DELETE FROM advancedsettings");
    for (const QString& v : AdvancedSettings::defaultValues())
        EXPECT_TRUE(v.isEmpty());
}

namespace {
// A page that stores every change of its keyword boxes at once, as the advanced settings page does.
struct AdvancedPage
{
    QWidget page;
    QLineEdit* subject[2];
    int stores = 0;
    explicit AdvancedPage(vdb::Database& db)
    {
        page.setObjectName("frmImpostazioniAvanzate_mdi");
        for (int i = 0; i < 2; ++i) {
            subject[i] = new QLineEdit(&page);
            subject[i]->setObjectName("txtSubject");
            subject[i]->setProperty("index", i);
            // The text is set before the signal is connected. In the other order "old" would be
            // counted as a store and would overwrite the keyword the test has already put in the
            // database.
            subject[i]->setText("old");
            QObject::connect(subject[i], &QLineEdit::textChanged, [this, &db, i](const QString& t) {
                ++stores;
                db.exec(i == 0 ? "UPDATE advancedsettings SET subscribesubj = ?"
                               : "UPDATE advancedsettings SET unsubscribesubj = ?",
                    {t});
            });
        }
    }
};

// Stands in for a page whose save button comes on with any change to one of its fifteen boxes.
struct FieldPage
{
    QWidget page;
    QLineEdit* valore[15];
    QPushButton* save;
    FieldPage()
    {
        page.setObjectName("frmImpostazioni_mdi");
        save = new QPushButton(&page);
        save->setObjectName("cmdSaveValues");
        save->setEnabled(false);
        for (int i = 0; i < 15; ++i) {
            valore[i] = new QLineEdit(&page);
            valore[i]->setObjectName("txtValore");
            valore[i]->setProperty("index", i);
            valore[i]->setText("before");
            QObject::connect(valore[i], &QLineEdit::textChanged, save, [this] { save->setEnabled(true); });
        }
        // Leaves the button on, so that a test finding it off later knows the filler did it.
        save->setEnabled(true);
    }
};
}  // namespace

TEST_F(AdvancedSettingsTest, AdvancedPageShowsStoredKeywordsAndWritesNothingBack)
{
    setColumn("subscribesubj", QString("  Join "));
    setColumn("unsubscribesubj", QString("Leave"));
    AdvancedPage p(*db);
    p.stores = 0;
    // As the program installs the page's boxes.
    AdvancedSettings::Pages pages;
    // The callback holds the page by reference, so it may only be called while this test body
    // runs.
    pages.advancedPage = [&p] {
        return std::optional(AdvancedSettings::KeywordBoxes{p.subject[0], p.subject[1]});
    };
    AdvancedSettings::setPages(std::move(pages));
    Release2::AggiornaSettings();
    // The page shows the keyword as stored, blanks included, whereas Tag_Subscribe would trim it.
    EXPECT_EQ(p.subject[0]->text(), "  Join ");
    EXPECT_EQ(p.subject[1]->text(), "Leave");
    // Both texts changed from "old", and a textChanged that got through would have raised the
    // count, so the filler has to keep the boxes' signals from the page.
    EXPECT_EQ(p.stores, 0);

    // Without a row the boxes are emptied, and filling the page must not create one.
    db->exec("DELETE FROM advancedsettings");
    Release2::AggiornaSettings();
    EXPECT_EQ(p.subject[0]->text(), "");
    EXPECT_EQ(p.subject[1]->text(), "");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM advancedsettings").toInt(), 0);
}

TEST_F(AdvancedSettingsTest, FieldPageShowsDefaultValuesAndItsSaveButtonIsOff)
{
    for (int n = 1; n <= 15; ++n) {
        // The fourth column is NULL, so box index 3 must come out empty instead of keeping
        // "before".
        setColumn(QString("defval%1").arg(n), n == 4 ? QVariant() : QVariant(QString(" value %1").arg(n)));
    }
    FieldPage p;
    ASSERT_TRUE(p.save->isEnabled());
    AdvancedSettings::Pages pages;
    pages.fieldPage = [&p] {
        AdvancedSettings::ValueBoxes boxes;
        std::copy(std::begin(p.valore), std::end(p.valore), boxes.values.begin());
        boxes.save = p.save;
        return std::optional(boxes);
    };
    AdvancedSettings::setPages(std::move(pages));
    Release2::AggiornaValoriCampi();
    EXPECT_EQ(p.valore[0]->text(), " value 1");
    EXPECT_EQ(p.valore[3]->text(), "");
    EXPECT_EQ(p.valore[14]->text(), " value 15");
    // Each changed box would switch the button on through textChanged, so it has to be off after
    // the last box is filled, not just before the first.
    EXPECT_FALSE(p.save->isEnabled());

    // Without a row the boxes keep what they show; the button is still switched off.
    db->exec("DELETE FROM advancedsettings");
    // Typing switches the button on again, so the check below sees the second call turn it off.
    p.valore[2]->setText("typed");
    ASSERT_TRUE(p.save->isEnabled());
    Release2::AggiornaValoriCampi();
    EXPECT_EQ(p.valore[2]->text(), "typed");
    EXPECT_FALSE(p.save->isEnabled());
}
