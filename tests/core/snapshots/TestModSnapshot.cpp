// The snapshot text: its exact lines, the exclusion list, and what applying a text does to a
// window's controls.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "SecretBox.h"
#include "TestEnvironment.h"
#include "modSnapshot.h"

using namespace modSnapshot;

namespace {

// Builds windows out of bare Qt controls, turns them into snapshot text and applies texts back to
// them. A line holds the object name, the index, a blank and the value, and ends in CR LF; the
// index comes from the dynamic property "index" and is -1 without one. Lines follow the order in
// which the controls were created, so the helper windows list their members in that order. Reading
// skips hidden controls and, unless asked, masked ones; applying finds a control by name and
// index. The parent owns the controls, so the tests free none.
template <class T> T* addControl(QWidget* parent, const QString& name, int index = -1)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    if (index >= 0) {
        w->setProperty("index", index);
    }
    return w;
}

// The items are 0 name, 1 email and 2 city. Filling an empty combo selects the first, so an
// untouched one is written as "0 name".
QComboBox* addCombo(QWidget* parent, const QString& name, bool editable, int index = -1)
{
    auto* c = addControl<QComboBox>(parent, name, index);
    c->setEditable(editable);
    c->addItems({"name", "email", "city"});
    return c;
}

// The query-builder controls of the worked example, in the order of its lines.
struct ExampleWindow
{
    // Must stay the first member: members are built in this order, and the others take it as their
    // parent.
    QWidget form;
    QCheckBox* chkCaseSensitive = addControl<QCheckBox>(&form, "chkCaseSensitive");
    QRadioButton* optAndOr1 = addControl<QRadioButton>(&form, "optAndOr", 1);
    QRadioButton* optAndOr0 = addControl<QRadioButton>(&form, "optAndOr", 0);
    QLineEdit* txtValue1 = addControl<QLineEdit>(&form, "txtValue", 1);
    QPlainTextEdit* txtValue0 = addControl<QPlainTextEdit>(&form, "txtValue", 0);
    QComboBox* cboFieldName0 = addCombo(&form, "cboFieldName", false, 0);

    // The form is not shown, which is enough here because a control counts as visible unless it
    // was hidden itself.
    ExampleWindow()
    {
        chkCaseSensitive->setChecked(true);
        // Buttons of one parent exclude each other, so optAndOr1 stays off.
        optAndOr0->setChecked(true);
        txtValue0->setPlainText("one\ntwo");
        cboFieldName0->setCurrentIndex(1);
    }
};

// A check box gives 1, an option button -1 or 0, and a combo its index before its text. An empty
// value keeps the blank after the index, as for txtValue 1, and a line break is written as the
// four characters \r\n.
const QString kExample = "chkCaseSensitive -1 1\r\n"
                         "optAndOr 1 0\r\n"
                         "optAndOr 0 -1\r\n"
                         "txtValue 1 \r\n"
                         "txtValue 0 one\\r\\ntwo\r\n"
                         "cboFieldName 0 1 email\r\n";

// Every kind of control, and the ones that must not be written.
struct MixedWindow
{
    QWidget form;
    QLineEdit* txtName = addControl<QLineEdit>(&form, "txtName");
    QTextEdit* txtNotes = addControl<QTextEdit>(&form, "txtNotes");
    QComboBox* cboCity = addCombo(&form, "cboCity", true);
    QComboBox* cboMode = addCombo(&form, "cboMode", false);
    QCheckBox* chkGrey = addControl<QCheckBox>(&form, "chkGrey");
    QRadioButton* optA = addControl<QRadioButton>(&form, "optKind", 0);
    QRadioButton* optB = addControl<QRadioButton>(&form, "optKind", 1);
    QLabel* lblCaption = addControl<QLabel>(&form, "lblCaption");
    QLineEdit* txtHidden = addControl<QLineEdit>(&form, "txtHidden");
    QLineEdit* txtPassword = addControl<QLineEdit>(&form, "txtPassword");
    QTabWidget* tabs = addControl<QTabWidget>(&form, "tabs");
    QLineEdit* txtOnTab = nullptr;

    MixedWindow()
    {
        auto* page0 = new QWidget;
        auto* page1 = new QWidget;
        tabs->addTab(page0, "a");
        tabs->addTab(page1, "b");
        // Lies below the tab widget, so it is written only if the search goes deeper than the
        // form's direct children.
        txtOnTab = addControl<QLineEdit>(page1, "txtOnTab");
        auto* layout = new QVBoxLayout(&form);
        for (QWidget* w : std::initializer_list<QWidget*>{txtName, txtNotes, cboCity, cboMode, chkGrey, optA,
                 optB, lblCaption, txtHidden, txtPassword, tabs}) {
            layout->addWidget(w);
        }
        txtName->setText("Anna Bianchi");
        txtNotes->setPlainText("first\nsecond");
        cboCity->setCurrentIndex(2);
        // Typing does not move the selection, so index 2 (city) is written with the text Torino.
        cboCity->setEditText("Torino");
        cboMode->setCurrentIndex(0);
        chkGrey->setTristate(true);
        chkGrey->setCheckState(Qt::PartiallyChecked);
        optB->setChecked(true);
        lblCaption->setText("caption");
        txtHidden->setText("hidden");
        // Hidden by its own flag, unlike txtOnTab, whose page is hidden around it.
        txtHidden->hide();
        txtPassword->setEchoMode(QLineEdit::Password);
        txtPassword->setText("s3cret");
        txtOnTab->setText("on tab");
        // Without this isVisible() would be false for each control, and the check on txtOnTab
        // would show nothing about its tab.
        form.show();
        tabs->setCurrentIndex(0);  // the page with txtOnTab is now hidden by the tab widget
    }
};

// No line for lblCaption and tabs, which are of kinds that hold no value, for the hidden box or
// for the password box.
const QString kMixed = "txtName -1 Anna Bianchi\r\n"
                       "txtNotes -1 first\\r\\nsecond\r\n"
                       "cboCity -1 2 Torino\r\n"
                       "cboMode -1 0 name\r\n"
                       "chkGrey -1 2\r\n"
                       "optKind 0 0\r\n"
                       "optKind 1 -1\r\n"
                       "txtOnTab -1 on tab\r\n";

}  // namespace

TEST(SnapshotText, WorkedExampleGivesItsExactLines)
{
    ExampleWindow w;
    EXPECT_EQ(GetSnapshotString(&w.form, QString()), kExample);
}

TEST(SnapshotText, WritesHandledVisibleControlsOnlyAndLeavesPasswordsOut)
{
    MixedWindow w;
    ASSERT_FALSE(w.txtOnTab->isVisible());  // on a hidden tab page, yet its own flag is on
    EXPECT_EQ(GetSnapshotString(&w.form, QString()), kMixed);
}

TEST(SnapshotText, MaskedControlIsWrittenWhenAsked)
{
    MixedWindow w;
    const QString text = GetSnapshotString(&w.form, QString(), MaskedControls::Include);
    EXPECT_TRUE(text.contains("\r\ntxtPassword -1 s3cret\r\n"));
    EXPECT_FALSE(text.contains("txtHidden"));
}

TEST(SnapshotText, ApplyThenReadBackGivesTheSameText)
{
    MixedWindow source;
    MixedWindow target;
    // Sets the written controls to other values first, so that equal texts at the end can only
    // come from applying.
    target.txtName->clear();
    target.txtNotes->clear();
    target.cboCity->setCurrentIndex(0);
    target.cboMode->setCurrentIndex(2);
    target.chkGrey->setCheckState(Qt::Checked);
    target.optA->setChecked(true);
    target.txtOnTab->setText("changed");
    SetSnapshotString(&target.form, GetSnapshotString(&source.form, QString()), false, QString());
    EXPECT_EQ(GetSnapshotString(&target.form, QString()), kMixed);
    EXPECT_EQ(target.chkGrey->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(target.txtNotes->toPlainText(), "first\nsecond");
}

TEST(SnapshotText, WindowWithNothingToWriteGivesEmptyTextAndEmptyTextChangesNothing)
{
    QWidget form;
    auto* hidden = addControl<QLineEdit>(&form, "txtA");
    hidden->setText("x");
    hidden->hide();
    addControl<QLabel>(&form, "lblB");
    EXPECT_EQ(GetSnapshotString(&form, QString()), QString());
    SetSnapshotString(&form, QString(), true, QString());
    EXPECT_EQ(hidden->text(), "x");
}

namespace {
struct ExclusionCase
{
    // Names split by blanks; a control with an index is named as name-index.
    const char* list;
    const char* expected;  // names-index of the written lines, blank-separated
};

class Exclusion : public ::testing::TestWithParam<ExclusionCase>
{
};

// Joins name and index with a hyphen: txtSMTP 12 gives txtSMTP-12, and an unindexed control ends
// in --1 because its index is -1.
QString writtenIds(const QString& text)
{
    QStringList ids;
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
        const QStringList f = line.split(' ');
        ids << f.at(0) + "-" + f.at(1);
    }
    return ids.join(' ');
}
}  // namespace

TEST_P(Exclusion, LeavesOutExactlyTheNamedControls)
{
    QWidget form;
    addCombo(&form, "cboList", false);
    addControl<QLineEdit>(&form, "txtSMTP", 12);
    addControl<QLineEdit>(&form, "txtSMTP", 13);
    addControl<QLineEdit>(&form, "txtSMTP", 14);
    addControl<QLineEdit>(&form, "txtFrom");
    EXPECT_EQ(writtenIds(GetSnapshotString(&form, GetParam().list)), GetParam().expected);
}

// An entry must match the whole identifier in the same case. txtSMTP alone spares the indexed
// boxes, txtFrom-0 spares the unindexed box, and cboListtxtFrom is no entry for either name.
INSTANTIATE_TEST_SUITE_P(SnapshotText, Exclusion,
    ::testing::Values(ExclusionCase{"", "cboList--1 txtSMTP-12 txtSMTP-13 txtSMTP-14 txtFrom--1"},
        ExclusionCase{"cboList txtSMTP-13", "txtSMTP-12 txtSMTP-14 txtFrom--1"},
        ExclusionCase{"txtSMTP", "cboList--1 txtSMTP-12 txtSMTP-13 txtSMTP-14 txtFrom--1"},
        ExclusionCase{"txtFrom-0 cbolist", "cboList--1 txtSMTP-12 txtSMTP-13 txtSMTP-14 txtFrom--1"},
        ExclusionCase{"cboListtxtFrom", "cboList--1 txtSMTP-12 txtSMTP-13 txtSMTP-14 txtFrom--1"},
        ExclusionCase{"txtFrom", "cboList--1 txtSMTP-12 txtSMTP-13 txtSMTP-14"}));

TEST(SnapshotText, BackslashValuesSurviveInTextBoxesAndCombos)
{
    QWidget form;
    auto* path = addControl<QLineEdit>(&form, "txtPath");
    auto* combo = addCombo(&form, "cboFolder", true);
    auto* lines = addControl<QPlainTextEdit>(&form, "txtLines");
    path->setText("C:\\new\\rates\\");
    combo->setEditText("D:\\net\\\\share");
    lines->setPlainText("a\\nb\nc");
    const QString text = GetSnapshotString(&form, QString());
    EXPECT_EQ(text,
        "txtPath -1 C:\\\\new\\\\rates\\\\\r\n"
        "cboFolder -1 0 D:\\\\net\\\\\\\\share\r\n"
        "txtLines -1 a\\\\nb\\r\\nc\r\n");
    path->clear();
    combo->setEditText("x");
    lines->clear();
    SetSnapshotString(&form, text, false, QString());
    EXPECT_EQ(path->text(), "C:\\new\\rates\\");
    EXPECT_EQ(combo->currentText(), "D:\\net\\\\share");
    EXPECT_EQ(lines->toPlainText(), "a\\nb\nc");
}

TEST(SnapshotText, TextsWithoutEscapedBackslashesReadAsBefore)
{
    QWidget form;
    auto* path = addControl<QLineEdit>(&form, "txtPath");
    auto* combo = addCombo(&form, "cboText", true);
    // Here the text itself has single backslashes, and \n and \r are still decoded. Index -1
    // leaves the combo without a selection before its text is set.
    SetSnapshotString(&form, "txtPath -1 C:\\new\r\ncboText -1 -1 a\\rb\r\n", false, QString());
    EXPECT_EQ(path->text(), QString("C:") + QChar('\n') + "ew");  // backslash-n is a line break
    EXPECT_EQ(combo->currentText(), "a\rb");
}

TEST(SnapshotText, ComboIndexOutOfRangeKeepsSelectionAndEditableComboStillGetsText)
{
    QWidget form;
    auto* fixed = addCombo(&form, "cboFixed", false);
    auto* editable = addCombo(&form, "cboEdit", true);
    fixed->setCurrentIndex(1);
    editable->setCurrentIndex(1);
    // Valid indexes are 0 to 2. With 7 or 3 the selection stays, but the editable combo still
    // takes the text after the index.
    SetSnapshotString(&form, "cboFixed -1 7 city\r\ncboEdit -1 3 Milano\r\n", false, QString());
    EXPECT_EQ(fixed->currentIndex(), 1);
    EXPECT_EQ(fixed->currentText(), "email");
    EXPECT_EQ(editable->currentIndex(), 1);
    EXPECT_EQ(editable->currentText(), "Milano");

    // -1 is a valid index that clears the selection; the fixed combo then ignores the text.
    SetSnapshotString(&form, "cboFixed -1 -1 anything\r\ncboEdit -1 -1 typed\r\n", false, QString());
    EXPECT_EQ(fixed->currentIndex(), -1);
    EXPECT_EQ(editable->currentIndex(), -1);
    EXPECT_EQ(editable->currentText(), "typed");
}

TEST(SnapshotText, OptionButtonsSelectAndClear)
{
    QWidget form;
    auto* a = addControl<QRadioButton>(&form, "optAndOr", 0);
    auto* b = addControl<QRadioButton>(&form, "optAndOr", 1);
    auto* c = addControl<QRadioButton>(&form, "optAndOr", 2);
    a->setChecked(true);
    SetSnapshotString(&form, "optAndOr 1 -1\r\n", false, QString());
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    // Qt does not let the checked button of an exclusive set be switched off by itself, so
    // exclusivity has to be lifted for the moment and put back.
    SetSnapshotString(&form, "optAndOr 1 0\r\n", false, QString());
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(c->isChecked());
    EXPECT_TRUE(b->autoExclusive());  // exclusivity is back for the user's clicks
    SetSnapshotString(&form, "optAndOr 2 5\r\n", false, QString());
    EXPECT_TRUE(c->isChecked());
}

TEST(SnapshotText, OptionButtonInExclusiveButtonGroupCanBeCleared)
{
    QWidget form;
    auto* a = addControl<QRadioButton>(&form, "optFormato", 0);
    auto* b = addControl<QRadioButton>(&form, "optFormato", 1);
    QButtonGroup group;
    group.addButton(a);
    group.addButton(b);
    b->setChecked(true);
    // A QButtonGroup enforces exclusivity itself, so here it is the group's setting that must be
    // lifted and restored.
    SetSnapshotString(&form, "optFormato 1 0\r\n", false, QString());
    EXPECT_FALSE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(group.exclusive());
}

TEST(SnapshotText, CheckBoxTakesZeroOneTwoAndRefusesOtherValues)
{
    QWidget form;
    auto* box = addControl<QCheckBox>(&form, "chkA");
    SetSnapshotString(&form, "chkA -1 2\r\n", false, QString());
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    SetSnapshotString(&form, "chkA -1 1\r\n", false, QString());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    // Both lines are refused and the state from the step before stays. -1 means on for an option
    // button but nothing for a check box.
    SetSnapshotString(&form, "chkA -1 3\r\nchkA -1 -1\r\n", false, QString());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    SetSnapshotString(&form, "chkA -1 0\r\n", false, QString());
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

TEST(SnapshotText, ForcedSetsHiddenControls)
{
    QWidget form;
    auto* box = addControl<QLineEdit>(&form, "txtSMTP", 0);
    box->hide();
    SetSnapshotString(&form, "txtSMTP 0 relay\r\n", false, QString());
    EXPECT_EQ(box->text(), "");
    SetSnapshotString(&form, "txtSMTP 0 relay\r\n", true, QString());
    EXPECT_EQ(box->text(), "relay");
}

TEST(SnapshotText, ExclusiveNameAppliesOnlyThatGroup)
{
    QWidget form;
    auto* op0 = addControl<QLineEdit>(&form, "cboOperator", 0);
    auto* op1 = addControl<QLineEdit>(&form, "cboOperator", 1);
    auto* value = addControl<QLineEdit>(&form, "txtValue", 0);
    // The last argument is compared without the index, so both cboOperator boxes are set and
    // txtValue is not. The boxes are line edits: the control's class decides how a value is set,
    // not its name.
    SetSnapshotString(&form, "cboOperator 0 a\r\ntxtValue 0 v\r\ncboOperator 1 b\r\n", false, "cboOperator");
    EXPECT_EQ(op0->text(), "a");
    EXPECT_EQ(op1->text(), "b");
    EXPECT_EQ(value->text(), "");
}

TEST(SnapshotText, UnparsableAndUnknownLinesChangeNothing)
{
    QWidget form;
    auto* a = addControl<QLineEdit>(&form, "txtA");
    auto* b = addControl<QLineEdit>(&form, "txtB", 0);
    a->setText("keep");
    b->setText("keep");
    // In turn: no index, no value, an unknown name, two indexes that no control has, a name in the
    // wrong case and an empty line. txtA -1 without a blank after it has no value and is skipped,
    // unlike the line further down that ends in a blank and empties the box.
    SetSnapshotString(&form, "txtA\r\ntxtA -1\r\ntxtZ -1 x\r\ntxtB 40000 x\r\ntxtB 1 x\r\nTXTA -1 x\r\n\r\n",
        false, QString());
    EXPECT_EQ(a->text(), "keep");
    EXPECT_EQ(b->text(), "keep");
    // An index that is no number reads as 0; a fraction rounds half to even.
    SetSnapshotString(&form, "txtB zz first\r\n", false, QString());
    EXPECT_EQ(b->text(), "first");
    // 0.5 becomes 0 and finds txtB; rounded up it would be 1 and match nothing.
    SetSnapshotString(&form, "txtB 0.5 second\r\n", false, QString());
    EXPECT_EQ(b->text(), "second");
    // The empty value empties the box; a later line wins.
    SetSnapshotString(&form, "txtA -1 one\r\ntxtA -1 \r\n", false, QString());
    EXPECT_EQ(a->text(), "");
}

TEST(SnapshotText, LineBreaksOtherThanCrLfStillSplitLines)
{
    QWidget form;
    auto* a = addControl<QLineEdit>(&form, "txtA");
    auto* b = addControl<QLineEdit>(&form, "txtB");
    SetSnapshotString(&form, "txtA -1 x\rtxtB -1 y", false, QString());
    EXPECT_EQ(a->text(), "x");
    EXPECT_EQ(b->text(), "y");
}

TEST(SnapshotText, InnerEditorsOfControlsAreNotControlsOfTheWindow)
{
    QWidget form;
    auto* combo = addCombo(&form, "cboCity", true);
    // An editable combo holds a QLineEdit of its own. It gets a name here, so that its missing
    // line cannot be due to an empty one.
    combo->lineEdit()->setObjectName("inner");
    EXPECT_EQ(GetSnapshotString(&form, QString()), "cboCity -1 0 name\r\n");
}

TEST(ControlValue, ReadsAndSetsSingleControlsWithoutEscapes)
{
    QWidget form;
    auto* text = addControl<QLineEdit>(&form, "t");
    auto* combo = addCombo(&form, "c", true);
    auto* fixed = addCombo(&form, "f", false);
    auto* check = addControl<QCheckBox>(&form, "k");
    auto* option = addControl<QRadioButton>(&form, "o");
    auto* label = addControl<QLabel>(&form, "l");

    // The marker for a control of no handled kind is a single NUL character, because an empty
    // string is a real value: setting it empties a box, while setting the marker changes nothing.
    EXPECT_EQ(GetControlValue(label), NoValueMarker());
    EXPECT_EQ(NoValueMarker().size(), 1);
    EXPECT_EQ(NoValueMarker().at(0).unicode(), 0);

    text->setText("a\rb");
    EXPECT_EQ(GetControlValue(text), "a\rb");
    SetControlValue(text, NoValueMarker());
    EXPECT_EQ(text->text(), "a\rb");
    SetControlValue(text, QString());
    EXPECT_EQ(text->text(), "");

    combo->setCurrentIndex(2);
    EXPECT_EQ(GetControlValue(combo), "2 city");
    SetControlValue(combo, "nospace");  // no number: the selection stays, the text is taken whole
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(combo->currentText(), "nospace");
    SetControlValue(fixed, "1 ignored");
    EXPECT_EQ(GetControlValue(fixed), "1 email");

    check->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(GetControlValue(check), "2");
    SetControlValue(check, "1");
    EXPECT_EQ(check->checkState(), Qt::Checked);

    SetControlValue(option, "-1");
    EXPECT_EQ(GetControlValue(option), "-1");
    SetControlValue(option, "0");
    EXPECT_EQ(GetControlValue(option), "0");
}

TEST(SnapshotText, ProtectedPasswordLineNeverHoldsTheClearTextAndComesBack)
{
    // Protecting needs a key, so the key file is set before the text is made. The setting is
    // global and is emptied again at the end.
    SecretBox::setDataFolderKeyFile(TestEnvironment::newFolder("key") + "/secret.key");
    QWidget source;
    auto* user = addControl<QLineEdit>(&source, "txtSMTP", 3);
    auto* pass = addControl<QLineEdit>(&source, "txtSMTP", 4);
    user->setText("anna");
    pass->setEchoMode(QLineEdit::Password);
    // The blank and the closing backslash check that the value returns whole, past the splitting
    // of fields and the escapes.
    pass->setText("s3cret pw\\");
    const QString text = GetSnapshotString(&source, QString(), MaskedControls::Protect);
    EXPECT_TRUE(text.startsWith("txtSMTP 3 anna\r\ntxtSMTP 4 enc1:"));
    EXPECT_FALSE(text.contains("s3cret"));

    QWidget target;
    addControl<QLineEdit>(&target, "txtSMTP", 3);
    auto* targetPass = addControl<QLineEdit>(&target, "txtSMTP", 4);
    targetPass->setEchoMode(QLineEdit::Password);
    targetPass->hide();
    SetSnapshotString(&target, text, true, QString());
    EXPECT_EQ(targetPass->text(), "s3cret pw\\");

    // Without a key the line is left out rather than written in clear.
    SecretBox::setDataFolderKeyFile(QString());
    EXPECT_EQ(GetSnapshotString(&source, QString(), MaskedControls::Protect), "txtSMTP 3 anna\r\n");
}
