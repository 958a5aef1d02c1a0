// The field names page on the real main window: what the user types, what the save buttons write
// into list.db and helper.db, and what the other windows learn of it.
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "AdvancedSettings.h"
#include "Database.h"
#include "PrefsTestSupport.h"
#include "Typing.h"

using namespace PrefsTest;

namespace {

// Drives the page with real mouse and key events, then reads the two databases directly, so a
// check sees what was written and not what the page believes. Box indexes pair with columns of
// fieldnames: box 0 is email, box 1 is name, and box n from 2 on is info(n-1), so box 3 is info2
// and box 14 is info13.
class FieldNamesPage : public PagesTest
{
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        loadMain();
        select(Shell::PageKey::Impostazioni);
        page = fields();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use page
        // without a null check.
        ASSERT_NE(page, nullptr);
    }
    // Replaces the text of a box as the user does: click into it, select all, type.
    void type(QLineEdit* box, const QString& text)
    {
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        // Delete goes out on its own because the new text may be empty, and typing nothing would
        // leave the selected text in the box.
        QTest::keyClick(box, Qt::Key_Delete);
        Typing::type(box, text);
    }
    QString stored(const char* column)
    {
        auto db = ShellTest::openList(dataFolder);
        // A column name cannot be a bound parameter, so it is pasted into the SQL text; pass
        // nothing but literal column names.
        return db->scalar(QStringLiteral("SELECT %1 FROM fieldnames").arg(QLatin1String(column))).toString();
    }
    // n counts from 1 while the boxes count from 0: txtValore(0) lands in defval1 and
    // txtValore(14) in defval15.
    QString storedValue(int n)
    {
        auto db = vdb::Database::open(Store::helperDbPath(dataFolder));
        return db->scalar(QStringLiteral("SELECT defval%1 FROM advancedsettings").arg(n)).toString();
    }
    frmImpostazioni_mdi* page = nullptr;
};

}  // namespace

TEST_F(FieldNamesPage, TheStartShowsTheStoredNamesWithBothButtonsOff)
{
    EXPECT_EQ(page->txtCampo(0)->text(), stored("email"));
    EXPECT_EQ(page->txtCampo(1)->text(), stored("name"));
    EXPECT_EQ(page->txtCampo(14)->text(), stored("info13"));
    EXPECT_EQ(page->lblEtichettaValore(1)->text(), stored("name") + ":");
    EXPECT_FALSE(page->cmdSaveNames()->isEnabled());
    // The number is the box index plus one, and the ampersand marks the shortcut key: box 1 ends
    // in "&2:", box 14 in "1&5:".
    EXPECT_FALSE(page->cmdSaveValues()->isEnabled());
    // The name captions carry the field numbers.
    EXPECT_TRUE(page->lblEtichetta(1)->text().endsWith("&2:")) << page->lblEtichetta(1)->text().toStdString();
    EXPECT_TRUE(page->lblEtichetta(14)->text().endsWith("1&5:"))
        << page->lblEtichetta(14)->text().toStdString();
}

TEST_F(FieldNamesPage, RefusedNamesShowMessage48AndWriteNothing)
{
    const QString before = stored("info2");
    const struct
    {
        int box;
        const char* text;
    } refused[] = {{3, "Company"}, {7, "12"}, {9, "listname"}};
    for (const auto& r : refused) {
        // A duplicate needs its twin: box 14 holds " company " throughout.
        type(page->txtCampo(14), " company ");
        type(page->txtCampo(r.box), QString::fromLatin1(r.text));
        // Cleared after the typing, so numbers() holds just what the click on the save button
        // brought up.
        dialogs.messages.clear();
        QTest::mouseClick(page->cmdSaveNames(), Qt::LeftButton);
        EXPECT_EQ(numbers(), QList<int>({48})) << r.text;
        EXPECT_TRUE(page->cmdSaveNames()->isEnabled()) << r.text;
        EXPECT_EQ(page->txtCampo(r.box)->text(), QString::fromLatin1(r.text));
        EXPECT_EQ(stored("info2"), before) << r.text;
        EXPECT_NE(stored("info13"), " company ");
        // Puts the stored names back, so a name refused in one round cannot cause the message of
        // the next.
        page->RefreshDb();
    }
}

TEST_F(FieldNamesPage, SavedNamesAreCutTrimmedAndReachTheOtherWindows)
{
    type(page->txtCampo(0), "Address");
    type(page->txtCampo(3), "First name");
    // Differs from box 3 by its inner space alone, and both are accepted: the duplicate check does
    // not ignore spaces inside a name.
    type(page->txtCampo(4), "Firstname");
    type(page->txtCampo(5), "O'Brien \"Ltd\"");
    type(page->txtCampo(6), "12b");
    type(page->txtCampo(7), "");
    // Two spaces, "Long" and 54 z make 60 characters. Trimming leaves 58 and the cut leaves 50;
    // cutting before trimming would leave only 48.
    const QString longName = "  " + QString(58, QChar('z')).replace(0, 4, "Long");
    type(page->txtCampo(8), longName);
    // A value typed but not saved stays unsaved.
    type(page->txtValore(2), "unsaved");
    dialogs.messages.clear();
    QTest::mouseClick(page->cmdSaveNames(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(stored("email"), "Address");
    EXPECT_EQ(stored("info2"), "First name");
    EXPECT_EQ(stored("info3"), "Firstname");
    EXPECT_EQ(stored("info4"), "O'Brien \"Ltd\"");
    EXPECT_EQ(stored("info5"), "12b");
    EXPECT_EQ(stored("info6"), "");
    EXPECT_EQ(stored("info7"), longName.trimmed().left(50));
    EXPECT_EQ(page->txtCampo(8)->text(), longName.trimmed().left(50));
    EXPECT_EQ(page->lblEtichettaValore(0)->text(), "Address:");
    // An empty name leaves just the colon that the caption adds.
    EXPECT_EQ(page->lblEtichettaValore(7)->text(), ":");
    // The default values' captions stand whole at once, the longest one too.
    const QLabel* longest = page->lblEtichettaValore(8);
    EXPECT_LE(longest->fontMetrics().horizontalAdvance(longest->text()), longest->contentsRect().width());
    // A caption widened to the left to fit its text could start outside its parent, which the
    // width check alone would not notice.
    EXPECT_GE(longest->x(), 0);
    EXPECT_FALSE(page->cmdSaveNames()->isEnabled());
    // The two buttons keep separate states: saving the names leaves the value typed in box 2
    // pending, and defval3 stays empty.
    EXPECT_TRUE(page->cmdSaveValues()->isEnabled());
    EXPECT_EQ(storedValue(3), "");
    // The merge learns the new tags; an empty name has none.
    EXPECT_EQ(Module1::FieldTags[0], "#address#");
    // A tag is the name in lower case between two #, with the space turned into an underscore.
    EXPECT_EQ(Module1::FieldTags[3], "#first_name#");
    EXPECT_TRUE(Module1::FieldTags[7].isEmpty());
}

TEST_F(FieldNamesPage, SavedValuesAreWhatTheComposerReads)
{
    type(page->txtValore(0), "  ann@example.com ");
    // 300 characters go in and 255 are kept, both in the database and in the box after the save.
    type(page->txtValore(1), QString(300, QChar('n')));
    type(page->txtValore(14), "it's \"fine\"");
    type(page->txtCampo(2), "unsaved name");
    QTest::mouseClick(page->cmdSaveValues(), Qt::LeftButton);
    EXPECT_EQ(storedValue(1), "ann@example.com");
    EXPECT_EQ(storedValue(2), QString(255, QChar('n')));
    EXPECT_EQ(storedValue(15), "it's \"fine\"");
    EXPECT_EQ(page->txtValore(1)->text(), QString(255, QChar('n')));
    EXPECT_FALSE(page->cmdSaveValues()->isEnabled());
    EXPECT_TRUE(page->cmdSaveNames()->isEnabled());
    EXPECT_NE(stored("info1"), "unsaved name");
    const std::array<QString, 15> values = AdvancedSettings::defaultValues();
    EXPECT_EQ(values[0], "ann@example.com");
    EXPECT_EQ(values[14], "it's \"fine\"");

    // A refresh brings back what is stored and turns both buttons off.
    type(page->txtValore(0), "typed");
    // Drops the typed value as well as the name still pending in box 2 from before the save.
    page->RefreshDb();
    EXPECT_EQ(page->txtValore(0)->text(), "ann@example.com");
    EXPECT_NE(page->txtCampo(2)->text(), "unsaved name");
    EXPECT_FALSE(page->cmdSaveNames()->isEnabled());
    EXPECT_FALSE(page->cmdSaveValues()->isEnabled());
}

namespace {

class PrefsCaptions : public PagesTest
{
};

}  // namespace

// Every caption of the three pages is a text of the language, none a text id.
TEST_F(PrefsCaptions, EveryCaptionIsAText)
{
    // Finds # or : followed by digits that stand alone, such as "#48" or ":12". The look-behind
    // and look-ahead let "10:30" and "#12#" pass, as there the mark or the digits touch a word
    // character or another #.
    const QRegularExpression textId(QStringLiteral("(?<![\\w#])[#:][0-9]+(?![\\w#])"));
    loadMain();
    for (const char* key :
        {Shell::PageKey::Impostazioni, Shell::PageKey::Sicurezza, Shell::PageKey::Avanzate}) {
        select(key);
        QWidget* page = PageRegistry::instance().find(QString::fromLatin1(key));
        ASSERT_NE(page, nullptr) << key;
        EXPECT_FALSE(textId.match(page->windowTitle()).hasMatch()) << key;
        int captions = 0;
        // The search goes through nested children too; a widget that is neither label nor button
        // leaves text empty and is not counted.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
            }
            if (!text.isEmpty()) {
                ++captions;
            }
            EXPECT_FALSE(textId.match(text).hasMatch())
                << key << " " << w->objectName().toStdString() << " \"" << text.toStdString() << '"';
        }
        // Without this a page on which no captions were found would pass, since the loop would
        // have nothing to refuse.
        EXPECT_GT(captions, 3) << key;
    }
}
