// Window texts: references in every kind of caption, the current language before the built-in
// one, references left visible, the "#"-only places, plain text, colours and the version label.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "LanguageFixture.h"
#include "LanguagePaths.h"
#include "LoadIDE.h"

using namespace Module1;

namespace {

// Builds small forms whose captions hold references such as "#12" or ":12", runs LoadIDE on them
// and reads back what the captions became. The fixture writes a fresh built-in language database
// before each test, and some tests put a current language in front of it. Both paths are state
// shared through Languages, so TearDown clears them to keep one test's texts out of the next. The
// form hooks are shared too, but the test that sets them has to clear them itself.
class LoadIDETest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Ids 12 and 412, and 5 and 405, have different texts, so a mix-up of the "#" and ":"
        // forms shows in the result. Text 32 is empty but not null, so its row holds an empty
        // string, not NULL.
        Languages::setBuiltInLanguagePath(makeLanguageFolder(
            {{12, "Built-in twelve"}, {214, "Built-in 214"}, {412, "Four-twelve"}, {5, "Five"},
                {405, "Colon five"}, {30, "Two\\nlines\u2026"}, {31, "<b>bold</b>"}, {32, ""},
                {40, "Group by"}, {41, "Open file"}, {42, "Text files (*.txt)"}, {43, "Tab two"},
                {44, "Hidden label"}, {45, "Action"}, {46, "Tip"}, {47, "Column A"}, {48, "Column B"}},
            "builtin"));
    }
    void TearDown() override
    {
        Languages::setBuiltInLanguagePath(QString());
        Languages::setCurrentLanguagePath(QString());
    }
};

}  // namespace

// A caption, the id expected from it (-1 for no reference) and whether the ":" form is accepted.
struct RefCase
{
    const char* value;
    int id;
    bool colon;
};

TEST(LanguageReferences, OnlyWholeNumbersAfterTheMarkAreReferences)
{
    // ":12" is 400 + 12 = 412 where the colon is accepted and -1 where it is not. "#0" is a
    // reference to 0, so callers must test for -1, not for 0. "#99999999999" does not fit an int
    // and counts as no reference.
    const RefCase cases[] = {{"#12", 12, true}, {":12", 412, true}, {"#0", 0, true}, {"#", -1, true},
        {"#x12", -1, true}, {"12", -1, true}, {"x#12", -1, true}, {"#12a", -1, true}, {"#1 2", -1, true},
        {":12", -1, false}, {"#12", 12, false}, {"", -1, true}, {"#-1", -1, true}, {"##1", -1, true},
        {"#99999999999", -1, true}};
    for (const RefCase& c : cases) {
        EXPECT_EQ(Languages::referenceId(QString::fromUtf8(c.value), c.colon), c.id) << c.value;
    }
}

TEST_F(LoadIDETest, EveryKindOfCaptionIsTranslatedHiddenOnesToo)
{
    QWidget form;
    form.setObjectName("frmTest");
    form.setWindowTitle("#12");
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel(":12");
    label->setObjectName("lblA");
    auto* button = new QPushButton(":5");
    button->setToolTip("#46");
    auto* check = new QCheckBox("#5");
    auto* group = new QGroupBox("#12");
    auto* tabs = new QTabWidget;
    auto* page1 = new QWidget;
    auto* page2 = new QWidget;
    // Sits on the second tab, which is not the current one, so it is not showing when the texts
    // are loaded.
    auto* hidden = new QLabel("#44", page2);
    tabs->addTab(page1, "#5");
    tabs->addTab(page2, "#43");
    // Well formed, but no database has this id, so the reference itself must stay in the label.
    auto* missing = new QLabel("#214000");
    auto* plain = new QLabel("#x12");
    auto* grid = new QTableView;
    auto* model = new QStandardItemModel(0, 3, grid);
    model->setHorizontalHeaderLabels({"#47", ":5", "Fixed"});
    grid->setModel(model);
    grid->setProperty("groupByBoxInfoText", "#40");
    auto* menu = new QMenu("#12", &form);
    QAction* action = menu->addAction("#45");
    action->setToolTip(":5");
    form.setProperty("dialogTitle", "#41");
    form.setProperty("dialogFilter", "#42");
    // Adding the widgets to the layout makes them children of the form. LoadIDE gets only the
    // form, so they must be below it to be reached, and the form then deletes them.
    for (QWidget* w :
        std::initializer_list<QWidget*>{label, button, check, group, tabs, missing, plain, grid}) {
        layout->addWidget(w);
    }

    LoadIDE(&form);

    EXPECT_EQ(form.windowTitle(), "Built-in twelve");
    EXPECT_EQ(label->text(), "Four-twelve");
    EXPECT_EQ(button->text(), "Colon five");
    EXPECT_EQ(button->toolTip(), "Tip");
    EXPECT_EQ(check->text(), "Five");
    EXPECT_EQ(group->title(), "Built-in twelve");
    EXPECT_EQ(tabs->tabText(0), "Five");
    EXPECT_EQ(tabs->tabText(1), "Tab two");
    EXPECT_EQ(hidden->text(), "Hidden label") << "a control on a hidden tab is translated";
    EXPECT_EQ(missing->text(), "#214000");
    EXPECT_EQ(plain->text(), "#x12");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Column A");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Colon five");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Fixed");
    EXPECT_EQ(grid->property("groupByBoxInfoText").toString(), "Group by");
    EXPECT_EQ(menu->title(), "Built-in twelve");
    EXPECT_EQ(action->text(), "Action");
    EXPECT_EQ(action->toolTip(), "Colon five");
    EXPECT_EQ(form.property("dialogTitle").toString(), "Open file");
    EXPECT_EQ(form.property("dialogFilter").toString(), "Text files (*.txt)");
}

TEST_F(LoadIDETest, ColonFormIsRefusedForGroupByTextsAndDialogs)
{
    QWidget form;
    auto* grid = new QTableView(&form);
    // Texts 405 and 412 do exist in the built-in database, so these values stay because the colon
    // form is refused here, not because a text is missing.
    grid->setProperty("groupByBoxInfoText", ":5");
    form.setProperty("dialogTitle", ":5");
    form.setProperty("dialogFilter", ":12");
    LoadIDE(&form);
    EXPECT_EQ(grid->property("groupByBoxInfoText").toString(), ":5");
    EXPECT_EQ(form.property("dialogTitle").toString(), ":5");
    EXPECT_EQ(form.property("dialogFilter").toString(), ":12");
}

TEST_F(LoadIDETest, LanguageTextsWinAndTheBuiltInFillsTheGaps)
{
    // The current language has only id 12: "#12" comes from it, "#214" falls back to the built-in
    // text, and "#215" is in neither and stays as written.
    Languages::setCurrentLanguagePath(makeLanguageFolder({{12, "Dodici"}}, "it"));
    QWidget form;
    auto* a = new QLabel("#12", &form);
    auto* b = new QLabel("#214", &form);
    auto* c = new QLabel("#215", &form);
    LoadIDE(&form);
    EXPECT_EQ(a->text(), "Dodici");
    EXPECT_EQ(b->text(), "Built-in 214");
    EXPECT_EQ(c->text(), "#215");
}

TEST_F(LoadIDETest, ALanguageFolderWithoutDatabaseUsesTheBuiltInOne)
{
    // The folder exists but holds no ide.dat.
    Languages::setCurrentLanguagePath(TestEnvironment::newFolder("nolang"));
    QWidget form;
    auto* a = new QLabel("#12", &form);
    LoadIDE(&form);
    EXPECT_EQ(a->text(), "Built-in twelve");
}

TEST_F(LoadIDETest, StoredConventionsPlainTextAndEmptyTexts)
{
    QWidget form;
    auto* two = new QLabel("#30", &form);
    // Both labels use text 31. This one keeps the default format, which would let Qt take the tags
    // for markup, so LoadIDE has to set plain text; the other asks for rich text and must keep it.
    auto* markup = new QLabel("#31", &form);
    auto* rich = new QLabel("#31", &form);
    rich->setTextFormat(Qt::RichText);
    // An empty text that exists replaces the reference, unlike a missing id, which leaves it
    // visible.
    auto* empty = new QLabel("#32", &form);
    LoadIDE(&form);
    // The stored backslash and n become a real line break, and the single ellipsis character
    // becomes three dots.
    EXPECT_EQ(two->text(), "Two\nlines...");
    EXPECT_EQ(markup->text(), "<b>bold</b>");
    EXPECT_EQ(markup->textFormat(), Qt::PlainText) << "language texts are not markup unless meant so";
    EXPECT_EQ(rich->textFormat(), Qt::RichText);
    EXPECT_EQ(empty->text(), QString());
}

TEST_F(LoadIDETest, InputColoursVersionLabelAndHooks)
{
    QWidget form;
    form.setObjectName("frmOptions");
    auto* plainEdit = new QLineEdit(&form);
    auto* yellow = new QLineEdit(&form);
    QPalette pal = yellow->palette();
    // A base colour chosen beforehand must survive, while the untouched edit gets black on white.
    pal.setColor(QPalette::Base, QColor(255, 255, 192));
    yellow->setPalette(pal);
    auto* logo = new QLabel(&form);
    logo->setObjectName("imgLogo");
    logo->setGeometry(10, 5, 100, 30);
    auto* release = new QLabel("x", &form);
    release->setObjectName("lblRelease");
    int reworked = 0;
    int scaled = 0;
    // The hooks capture local counters by reference, so they must be cleared before this test
    // returns.
    Languages::setFormHooks([&](QWidget*) { ++reworked; }, [&](QWidget*) { ++scaled; });

    LoadIDE(&form);

    EXPECT_EQ(plainEdit->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(plainEdit->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(yellow->palette().color(QPalette::Base), QColor(255, 255, 192));
    EXPECT_EQ(release->text(), VELMORA_VERSION_TEXT);
    // The logo is at 10, 5 and measures 100 by 30: x is 10 + 100 + 4 = 114, and y is level with
    // its middle, 5 + 15 = 20.
    EXPECT_EQ(release->pos(), QPoint(114, 20));
    EXPECT_EQ(reworked, 1);
    EXPECT_EQ(scaled, 1);

    // Pages other than the home page are not restyled here.
    QWidget page;
    page.setObjectName("frmLists_mdi");
    LoadIDE(&page);
    EXPECT_EQ(reworked, 1);
    // The same widget under another object name now runs the first hook, so the name decides: the
    // count stays at 1 for frmLists_mdi and goes to 2 here.
    page.setObjectName("frmWelcome_mdi");
    LoadIDE(&page);
    EXPECT_EQ(reworked, 2);
    Languages::setFormHooks(nullptr, nullptr);
}
