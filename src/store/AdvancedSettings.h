#pragma once

// The values of the one row of `advancedsettings` in helper.db: the subscription keywords, the
// unsubscribe link text and the default values of the contact fields, with the page fillers of
// the advanced settings page and the field page.

#include <QString>

#include <array>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace vdb {
class Database;
}

namespace Release2 {

// Each is never empty: the stored text trimmed, or its built-in word when that is empty or the
// row cannot be read.
QString Tag_Subscribe();
QString Tag_Unsubscribe();
QString Tag_UnsubscribeText();

// Fills the advanced settings page's two keyword boxes with the keywords as stored.
void AggiornaSettings();
// Fills the field page's default value boxes with the stored values and disables its save button.
void AggiornaValoriCampi();

}  // namespace Release2

namespace AdvancedSettings {

struct Row
{
    bool found = false;  // false: no row, or the database could not be read
    QString subscribesubj;
    QString unsubscribesubj;
    QString unsubscribemsg;
    std::array<QString, 15> defval;  // e-mail address, name, info1 ... info13
};

// The first row of `advancedsettings`; Null columns read as empty texts. Throws vdb::DbError.
Row readRow(vdb::Database& helperDb);

// The connection the readers use: the main window's helper.db connection (not owned). Without
// one, each read opens <ServerPath>/data/helper.db for itself.
void setConnection(vdb::Database* helperDb);
// That connection, or nullptr when none was set.
vdb::Database* connection();

// Runs before every read of the row: a page that stores its edits shortly after they are typed
// writes what is still waiting, so no reader sees an older value. Empty: nothing runs.
void setBeforeRead(std::function<void()> flush);

// The first row through that connection; never throws (found = false on failure).
Row currentRow();

// The stored default values of the contact fields, in the order e-mail, name, info1 ... info13,
// as the field names page saved them (trimmed, at most 255 characters). Empty texts when the row
// cannot be read. The composer's preview takes its sample values from here.
std::array<QString, 15> defaultValues();

// The boxes the fillers fill: the advanced settings page's keywords (subscribe, unsubscribe), the
// field page's default values (e-mail address, name, info1 ... info13) and its save button.
struct KeywordBoxes
{
    QLineEdit* subscribe = nullptr;
    QLineEdit* unsubscribe = nullptr;
};
struct ValueBoxes
{
    std::array<QLineEdit*, 15> values{};
    QWidget* save = nullptr;
};

// The page fillers, for the windows themselves and for tests. The boxes are filled with their
// change notifications blocked, so a page that stores every edit of its boxes does not write the
// values it was just given back to the database.
void fillAdvancedPage(const KeywordBoxes& boxes, const Row& row);
void fillFieldValues(const ValueBoxes& boxes, const Row& row);

// The two pages' boxes, none while the page is not loaded. The program installs them once
// (FieldNamesWiring); Release2::AggiornaSettings and AggiornaValoriCampi fill what they give.
struct Pages
{
    std::function<std::optional<KeywordBoxes>()> advancedPage;
    std::function<std::optional<ValueBoxes>()> fieldPage;
};
void setPages(Pages pages);

}  // namespace AdvancedSettings
