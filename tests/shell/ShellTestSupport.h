#pragma once

// Helpers of the shell tests: a data folder made by our schema code, rows in its list.db, and a
// fixture that loads the real main window on it with settings, language and services of its own.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ScriptedDialogs.h"
#include "MDIForm1.h"
#include "ShellHooks.h"

namespace vdb {
class Database;
}

namespace ShellTest {

QString freshDataFolder();
std::unique_ptr<vdb::Database> openList(const QString& dataFolder);
int addList(vdb::Database& db, const QString& name);
void addContact(vdb::Database& db, int listId, const QString& email);
qint64 count(vdb::Database& db, const QString& sql);

// Where test artefacts (screenshots) are kept after the run.
QString artefactFolder();

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes and loads the main window; shows it (first activation) unless told not to.
    MDIForm1* loadMain(bool show = true);
    void setSetting(const QString& key, const QString& value);
    QString settingValue(const QString& key);
    // Drops the main window as the end of the program would.
    void destroyMain();

    ScriptedDialogs dialogs;
    std::unique_ptr<MDIForm1> main;
    QString dataFolder;
    // The private folder of this run's single-copy lock and restart token.
    QString instanceFolder;

    // What the services were asked.
    QStringList calls;
    struct Started
    {
        QString program;
        QStringList arguments;
    };
    std::vector<Started> started;
    std::vector<ShellHooks::Plugin> plugins;
};

}  // namespace ShellTest
