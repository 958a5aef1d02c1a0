#include "AdvancedSettings.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QWidget>

#include "Database.h"
#include "ErrorTrap.h"
#include "FormByName.h"
#include "StoreGlobals.h"

namespace AdvancedSettings {

namespace {

vdb::Database* g_connection = nullptr;
std::function<void()> g_beforeRead;

QString withDefault(const QString& stored, const char* word)
{
    const QString t = stored.trimmed();
    return t.isEmpty() ? QString::fromLatin1(word) : t;
}

void setBoxText(QWidget* box, const QString& text)
{
    const QSignalBlocker quiet(box);
    if (auto* edit = qobject_cast<QLineEdit*>(box)) {
        edit->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(box)) {
        edit->setPlainText(text);
    }
}

}  // namespace

Row readRow(vdb::Database& helperDb)
{
    QString sql = QStringLiteral("SELECT subscribesubj, unsubscribesubj, unsubscribemsg");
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

void fillAdvancedPage(QWidget* page, const Row& row)
{
    VBW_PROC("AdvancedSettings", "fillAdvancedPage");
    // Both values are read first: without a row both boxes become empty.
    const QString subscribe = row.found ? row.subscribesubj : QString();
    const QString unsubscribe = row.found ? row.unsubscribesubj : QString();
    if (QWidget* box = FormByName::control(page, QStringLiteral("txtSubject"), 0)) {
        setBoxText(box, subscribe);
    }
    if (QWidget* box = FormByName::control(page, QStringLiteral("txtSubject"), 1)) {
        setBoxText(box, unsubscribe);
    }
}

void fillFieldValues(QWidget* page, const Row& row)
{
    VBW_PROC("AdvancedSettings", "fillFieldValues");
    if (row.found) {
        for (int i = 0; i < 15; ++i) {
            if (QWidget* box = FormByName::control(page, QStringLiteral("txtValore"), i)) {
                setBoxText(box, row.defval[i]);
            }
        }
    }
    // The boxes now show the stored values: nothing is left to save.
    if (QWidget* save = FormByName::control(page, QStringLiteral("cmdSaveValues"))) {
        save->setEnabled(false);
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
    if (QWidget* page = FormByName::find(QStringLiteral("frmImpostazioniAvanzate_mdi"))) {
        AdvancedSettings::fillAdvancedPage(page, AdvancedSettings::currentRow());
    }
}

void AggiornaValoriCampi()
{
    VBW_PROC("Release2", "AggiornaValoriCampi");
    if (QWidget* page = FormByName::find(QStringLiteral("frmImpostazioni_mdi"))) {
        AdvancedSettings::fillFieldValues(page, AdvancedSettings::currentRow());
    }
}

}  // namespace Release2
