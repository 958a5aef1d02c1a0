/*
 * Reads the single settings row of the helper database and hands it out as keywords with
 * fallbacks, as default field values, or as text for the boxes of two pages. These readers go
 * through currentRow, which first runs the installed flush, then reads through the shared
 * connection or a short-lived one of its own. Nothing is cached, so each call sees what is stored
 * at that moment. The connection, the flush and the page functions are file-level state set by the
 * program, and the connection must outlive its use here.
 */
#include "AdvancedSettings.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QWidget>

#include "Database.h"
#include "ErrorTrap.h"
#include "StoreGlobals.h"

namespace AdvancedSettings {

namespace {

vdb::Database* g_connection = nullptr;
std::function<void()> g_beforeRead;

QString withDefault(const QString& stored, const char* word)
{
    // A text of blanks only counts as empty, so the built-in word is used for it.
    const QString t = stored.trimmed();
    return t.isEmpty() ? QString::fromLatin1(word) : t;
}

Pages g_pages;

void setBoxText(QLineEdit* box, const QString& text)
{
    if (!box) {
        return;
    }
    // Signals stay blocked until the function returns, which covers the setText below.
    const QSignalBlocker quiet(box);
    box->setText(text);
}

}  // namespace

Row readRow(vdb::Database& helperDb)
{
    QString sql = QStringLiteral("SELECT subscribesubj, unsubscribesubj, unsubscribemsg");
    // Column numbers start at 1 but results at 0, after three texts: defval1 is result 3 and lands
    // in defval[0], defval15 is result 17 and lands in defval[14].
    for (int n = 1; n <= 15; ++n) {
        sql += QStringLiteral(", defval%1").arg(n);
    }
    sql += QStringLiteral(" FROM advancedsettings ORDER BY rowid LIMIT 1");
    vdb::Statement st = helperDb.prepare(sql);
    Row row;
    if (!st.next()) {
        return row;
    }
    row.found = true;
    row.subscribesubj = st.text(0);
    row.unsubscribesubj = st.text(1);
    row.unsubscribemsg = st.text(2);
    for (int i = 0; i < 15; ++i) {
        row.defval[i] = st.text(3 + i);
    }
    return row;
}

void setConnection(vdb::Database* helperDb)
{
    g_connection = helperDb;
}

vdb::Database* connection()
{
    return g_connection;
}

void setBeforeRead(std::function<void()> flush)
{
    g_beforeRead = std::move(flush);
}

Row currentRow()
{
    if (g_beforeRead) {
        g_beforeRead();
    }
    try {
        if (g_connection) {
            return readRow(*g_connection);
        }
        // Opened read-only and with an empty password; the connection closes when the function
        // returns.
        auto db = vdb::Database::open(Store::helperDbPath(ServerPath), QString(), vdb::OpenMode::ReadOnly);
        return readRow(*db);
    } catch (const vdb::DbError&) {
        return Row();
    }
}

std::array<QString, 15> defaultValues()
{
    return currentRow().defval;
}

void setPages(Pages pages)
{
    g_pages = std::move(pages);
}

void fillAdvancedPage(const KeywordBoxes& boxes, const Row& row)
{
    VBW_PROC("AdvancedSettings", "fillAdvancedPage");
    // Both values are read first: without a row both boxes become empty.
    const QString subscribe = row.found ? row.subscribesubj : QString();
    const QString unsubscribe = row.found ? row.unsubscribesubj : QString();
    setBoxText(boxes.subscribe, subscribe);
    setBoxText(boxes.unsubscribe, unsubscribe);
}

void fillFieldValues(const ValueBoxes& boxes, const Row& row)
{
    VBW_PROC("AdvancedSettings", "fillFieldValues");
    // Without a row the value boxes keep their text, unlike the keyword boxes, which are emptied.
    if (row.found) {
        for (size_t i = 0; i < 15; ++i) {
            setBoxText(boxes.values[i], row.defval[i]);
        }
    }
    // The boxes now show the stored values: nothing is left to save.
    if (boxes.save) {
        boxes.save->setEnabled(false);
    }
}

}  // namespace AdvancedSettings

namespace Release2 {

QString Tag_Subscribe()
{
    VBW_PROC("Release2", "Tag_Subscribe");
    return AdvancedSettings::withDefault(AdvancedSettings::currentRow().subscribesubj, "Subscribe");
}

QString Tag_Unsubscribe()
{
    VBW_PROC("Release2", "Tag_Unsubscribe");
    return AdvancedSettings::withDefault(AdvancedSettings::currentRow().unsubscribesubj, "Unsubscribe");
}

QString Tag_UnsubscribeText()
{
    VBW_PROC("Release2", "Tag_UnsubscribeText");
    return AdvancedSettings::withDefault(AdvancedSettings::currentRow().unsubscribemsg, "Remove");
}

void AggiornaSettings()
{
    VBW_PROC("Release2", "AggiornaSettings");
    if (!AdvancedSettings::g_pages.advancedPage) {
        return;
    }
    // The row is read only when the page gives its boxes, so an unloaded page causes neither a
    // flush nor a database read.
    if (const auto boxes = AdvancedSettings::g_pages.advancedPage()) {
        AdvancedSettings::fillAdvancedPage(*boxes, AdvancedSettings::currentRow());
    }
}

void AggiornaValoriCampi()
{
    VBW_PROC("Release2", "AggiornaValoriCampi");
    if (!AdvancedSettings::g_pages.fieldPage) {
        return;
    }
    if (const auto boxes = AdvancedSettings::g_pages.fieldPage()) {
        AdvancedSettings::fillFieldValues(*boxes, AdvancedSettings::currentRow());
    }
}

}  // namespace Release2
