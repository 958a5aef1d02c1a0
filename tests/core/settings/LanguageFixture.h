#pragma once

// Language databases made by the tests: an ide.dat with the given texts in a fresh folder.

#include <QDir>
#include <QString>

#include <map>

#include "Database.h"
#include "TestEnvironment.h"

inline QString makeLanguageFolder(const std::map<int, QString>& texts, const QString& hint = "lang")
{
    const QString folder = TestEnvironment::newFolder(hint) + "/";
    auto db = vdb::Database::open(folder + "ide.dat", QString(), vdb::OpenMode::Create);
    db->execScript("CREATE TABLE ide(id INTEGER PRIMARY KEY, text1 TEXT)");
    for (const auto& [id, text] : texts) {
        db->exec("INSERT INTO ide(id, text1) VALUES(?, ?)",
            {QVariant(id), text.isNull() ? QVariant() : QVariant(text)});
    }
    return folder;
}
