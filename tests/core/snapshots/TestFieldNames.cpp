// Field names and merge tags: the arrays, the tag list, what reaches the windows that show them,
// and the names whose tags would clash.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "Database.h"
#include "FieldNames.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "Schema.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"

namespace {

class TagTarget : public QWidget
{
    Q_OBJECT
public:
    QStringList received;
    Q_INVOKABLE void SetTags(const QString& tags) { received << objectName() + "=" + tags; }
};

class Grid : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int View MEMBER view)
public:
    int view = 0;
    QMap<int, QString> captions;
    Q_INVOKABLE void SetColumnCaption(int column, const QString& caption) { captions[column] = caption; }
};

class SearchWindow : public QWidget
{
    Q_OBJECT
public:
    int refreshed = 0;
    Q_INVOKABLE void AggiornaNomiCampiSearch() { ++refreshed; }
};

struct FieldPage
{
    QWidget page;
    QLineEdit* txtCampo[15];
    QLabel* lblEtichettaValore[15];
    QPushButton* cmdSaveNames = new QPushButton(&page);
    FieldPage()
    {
        page.setObjectName("frmImpostazioni_mdi");
        cmdSaveNames->setObjectName("cmdSaveNames");
        for (int i = 0; i < 15; ++i) {
            txtCampo[i] = new QLineEdit(&page);
            txtCampo[i]->setObjectName("txtCampo");
            txtCampo[i]->setProperty("index", i);
            QObject::connect(txtCampo[i], &QLineEdit::textChanged, cmdSaveNames, [this] { cmdSaveNames->setEnabled(true); });
            lblEtichettaValore[i] = new QLabel(&page);
            lblEtichettaValore[i]->setObjectName("lblEtichettaValore");
            lblEtichettaValore[i]->setProperty("index", i);
        }
    }
};

class FieldNamesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString path = TestEnvironment::newFolder("list") + "/list.db";
        Schema::createFile(path, Schema::Kind::List);
        db = vdb::Database::open(path);
        db->exec("UPDATE fieldnames SET name = ?, email = ?, info1 = ?, info2 = ?, info3 = ?, info4 = ?",
                 {QString("Nome"), QString("E-mail"), QString("Città Natale"), QString(""), QString("   "),
                  QVariant()});
    }
    std::unique_ptr<vdb::Database> db;
};

}  // namespace

TEST_F(FieldNamesTest, ArraysFollowTheirIndexTables)
{
    FieldNames::update(*db);
    const auto& c = Module1::FieldCaptions;
    EXPECT_EQ(c[0], "Nome");
    EXPECT_EQ(c[1], "E-mail");
    EXPECT_EQ(c[2], "");
    EXPECT_EQ(c[3], "Città Natale");
    EXPECT_EQ(c[4], "");
    EXPECT_EQ(c[5], "");
    EXPECT_EQ(c[6], "   ");
    EXPECT_EQ(c[7], "");
    EXPECT_EQ(c[8], "Info5");
    EXPECT_EQ(c[11], "Info8");
    EXPECT_EQ(c[12], "Info9");
    EXPECT_EQ(c[16], "Info13");

    const auto& t = Module1::FieldTags;
    EXPECT_EQ(t[0], "#e-mail#");
    EXPECT_EQ(t[1], "#nome#");
    EXPECT_EQ(t[2], "#citta_natale#");
    EXPECT_EQ(t[3], "");  // empty name
    EXPECT_EQ(t[4], "");  // blanks only
    EXPECT_EQ(t[5], "");  // Null
    EXPECT_EQ(t[6], "#info5#");
    EXPECT_EQ(t[14], "#info13#");
}

TEST_F(FieldNamesTest, TagListSkipsNamelessFieldsAndKeepsNumberedAndMessageTags)
{
    FieldNames::update(*db);
    const QStringList words = FieldNames::tagWords(Module1::FieldTags);
    QStringList expected = {"#e-mail#", "#nome#", "#citta_natale#"};
    for (int n = 5; n <= 13; ++n) {
        expected << QString("#info%1#").arg(n);
    }
    for (int n = 1; n <= 15; ++n) {
        expected << QString("#%1#").arg(n);
    }
    for (int m : {52, 54, 101}) {
        expected << Module1::Messaggio(m).split(' ', Qt::SkipEmptyParts);
    }
    EXPECT_EQ(words, expected);
    EXPECT_LE(words.size(), 33);
    EXPECT_EQ(FieldNames::tagList(Module1::FieldTags), expected.join(' '));
}

TEST_F(FieldNamesTest, TheComposersHostedEditorGetsTheTagsOnceAndAPageWithoutTagMenusIsLeftAlone)
{
    TagTarget composer;
    composer.setObjectName("frmComponi_mdi");
    auto* hosted = new TagTarget;
    hosted->setParent(&composer);
    hosted->setObjectName("HTMLEditor");
    auto* other = new TagTarget;
    other->setParent(&composer);
    other->setObjectName("UserControl1");
    FieldNames::update(*db);
    const QString list = FieldNames::tagList(Module1::FieldTags);
    EXPECT_EQ(hosted->received, QStringList({"HTMLEditor=" + list}));
    EXPECT_TRUE(other->received.isEmpty());
    EXPECT_EQ(composer.received, QStringList({"frmComponi_mdi=" + list}));

    // A stand-in page (no SetTags of its own) takes no call, so nothing warns of a missing member.
    QWidget standIn;
    standIn.setObjectName("frmComponi_mdi");
    composer.setObjectName("elsewhere");
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    FieldNames::update(*db);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter("SetTags").isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(composer.received.size(), 1);
}

TEST_F(FieldNamesTest, WindowsReceiveTagsCaptionsAndNames)
{
    TagTarget composer;
    composer.setObjectName("frmComponi_mdi");
    auto* editor = new TagTarget;
    editor->setParent(&composer);
    editor->setObjectName("UserControl1");
    QWidget lists;
    lists.setObjectName("frmLists_mdi");
    auto* grid = new Grid;
    grid->setParent(&lists);
    grid->setObjectName("GridEX1");
    grid->view = 1;
    FieldPage page;
    page.cmdSaveNames->setEnabled(true);
    SearchWindow search;
    search.setObjectName("frmSearchList");

    FieldNames::update(*db);
    const QString list = FieldNames::tagList(Module1::FieldTags);
    EXPECT_EQ(editor->received, QStringList({"UserControl1=" + list}));
    EXPECT_EQ(composer.received, QStringList({"frmComponi_mdi=" + list}));

    EXPECT_EQ(grid->captions[2], "E-mail");
    EXPECT_EQ(grid->captions[3], "Nome");
    EXPECT_EQ(grid->captions[4], "Città Natale");
    EXPECT_EQ(grid->captions[6], "   ");
    EXPECT_EQ(grid->captions[11], "Info8");
    EXPECT_EQ(grid->captions[15], "Info9");
    EXPECT_EQ(grid->captions[19], "Info13");
    EXPECT_FALSE(grid->captions.contains(14));
    EXPECT_EQ(grid->captions[1], Module1::Messaggio(91));
    EXPECT_EQ(grid->captions[12], Module1::Messaggio(90));
    EXPECT_EQ(grid->captions[13], Module1::Messaggio(85));

    EXPECT_EQ(page.txtCampo[0]->text(), "E-mail");
    EXPECT_EQ(page.txtCampo[1]->text(), "Nome");
    EXPECT_EQ(page.txtCampo[2]->text(), "Città Natale");
    EXPECT_EQ(page.txtCampo[14]->text(), "Info13");
    EXPECT_EQ(page.lblEtichettaValore[0]->text(), "E-mail:");
    EXPECT_EQ(page.lblEtichettaValore[3]->text(), ":");
    EXPECT_FALSE(page.cmdSaveNames->isEnabled());

    EXPECT_EQ(search.refreshed, 0);  // closed: nothing is sent to it
    search.show();
    grid->view = 0;
    FieldNames::update(*db);
    EXPECT_EQ(search.refreshed, 1);
    EXPECT_EQ(grid->captions[1], "");
    EXPECT_EQ(grid->captions[12], "");
    EXPECT_EQ(grid->captions[13], "");
}

TEST_F(FieldNamesTest, MissingRowChangesNothing)
{
    FieldNames::update(*db);
    const auto before = Module1::FieldCaptions;
    db->exec("DELETE FROM fieldnames");
    EXPECT_THROW(FieldNames::update(*db), vdb::DbError);
    EXPECT_EQ(Module1::FieldCaptions, before);
}

TEST(FieldNamesRun, AggiornaNomiCampiReadsTheDataFolderListDatabase)
{
    const QString folder = TestEnvironment::newFolder("datafolder");
    QDir(folder).mkpath("data");
    Schema::createFile(folder + "/data/list.db", Schema::Kind::List);
    vdb::Database::open(folder + "/data/list.db")->exec("UPDATE fieldnames SET info13 = ?", {QString("Ultimo")});
    ServerPath = folder;
    DbPassword.clear();
    FieldNames::setConnection(nullptr);
    Module1::AggiornaNomiCampi();
    EXPECT_EQ(Module1::FieldCaptions[16], "Ultimo");
    EXPECT_EQ(Module1::FieldTags[14], "#ultimo#");
}

namespace {
struct ConflictCase
{
    const char* label;
    QStringList names;
    int conflicts;
    int number;  // message number of the report; 0: none shown
};
class TagConflicts : public ::testing::TestWithParam<ConflictCase>
{};
QStringList fifteen(QStringList first)
{
    while (first.size() < 15) {
        first << QString("Info%1").arg(first.size() - 1);
    }
    return first;
}
}  // namespace

TEST_P(TagConflicts, AreFoundAndReported)
{
    ScriptedDialogs dialogs;
    const QStringList names = fifteen(GetParam().names);
    EXPECT_EQ(FieldNames::tagConflicts(names).size(), GetParam().conflicts);
    EXPECT_EQ(FieldNames::reportTagConflicts(nullptr, names), GetParam().conflicts == 0);
    if (GetParam().number == 0) {
        EXPECT_TRUE(dialogs.messages.isEmpty());
    } else {
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].number, GetParam().number);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FieldNames, TagConflicts,
    ::testing::Values(ConflictCase{"Distinct", {"Email", "Name"}, 0, 0},
                      ConflictCase{"BlankNamesDoNotClash", {"Email", "Name", "", "  ", ""}, 0, 0},
                      ConflictCase{"AccentAndCase", {"Email", "Name", "Città", "CITTA"}, 1, 50201},
                      ConflictCase{"BlankAndUnderscore", {"E mail", "E_mail"}, 1, 50201},
                      ConflictCase{"ThreeAlike", {"Email", "Name", "x", "x", "X"}, 2, 50201},
                      ConflictCase{"Numbered", {"Email", "Name", " 15 "}, 1, 50202},
                      ConflictCase{"SixteenIsFree", {"Email", "Name", "16"}, 0, 0}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.label); });

#include "TestFieldNames.moc"
