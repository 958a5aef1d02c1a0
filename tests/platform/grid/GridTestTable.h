/*
 * Builds the data and the column descriptions that grid tests share. One function creates and
 * fills the database, the other describes four of its fields for a model. The two must stay in
 * step, because the columns name table fields as plain text.
 */
#pragma once

// A small table for the grid tests: people(ID, name, city, flag, born), in a fresh database file.

#include <QString>
#include <QVector>

#include <memory>

#include "Database.h"
#include "GridColumn.h"
#include "TestEnvironment.h"

namespace GridTest {

inline std::unique_ptr<vdb::Database> makePeople(int rows, QString* path = nullptr)
{
    const QString file = TestEnvironment::newFolder("grid") + "/people.db";
    auto db = vdb::Database::open(file, QString(), vdb::OpenMode::Create);
    db->execScript(
        "CREATE TABLE people (ID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE,"
        " city TEXT COLLATE NOCASE, flag INTEGER NOT NULL DEFAULT 1, born DATETIME, grp INTEGER);");
    vdb::Transaction tx(*db);
    auto st = db->prepare("INSERT INTO people (name, city, flag, born, grp) VALUES (?, ?, ?, ?, ?)");
    static const char* cities[] = {"Oslo", "bergen", "", "Bergen", "Tromso"};
    for (int i = 0; i < rows; ++i) {
        st.reset();
        // Names run against the IDs: with 1000 rows, ID 1 is n001000 and ID 1000 is n000001, so
        // sorting by name cannot pass by returning key order.
        st.bind(1, QString("n%1").arg(rows - i, 6, 10, QChar('0')));
        const char* city = cities[i % 5];
        // Every seventh row has a NULL city, while the list above also supplies empty texts, so
        // both kinds of blank occur once there are seven rows.
        if (i % 7 == 6) {
            st.bind(2, vdb::Null{});
        } else {
            st.bind(2, city);
        }
        st.bind(3, i % 3 == 0 ? 0 : 1);
        st.bind(4, QString("2020-01-%1 10:00:00").arg(1 + i % 28, 2, 10, QChar('0')));
        st.bind(5, i % 2);
        st.exec();
    }
    tx.commit();
    if (path) {
        *path = file;
    }
    return db;
}

inline QVector<GridColumn> peopleColumns()
{
    QVector<GridColumn> cols;
    GridColumn name;
    // Sort and group keys refer to a column by this index, which starts at 1, not by its place in
    // the list.
    name.index = 1;
    name.field = "name";
    name.caption = "Name";
    name.width = 80;
    name.countInFooter = true;
    name.cardTitle = true;
    GridColumn city;
    city.index = 2;
    city.field = "city";
    city.caption = "City";
    city.width = 60;
    city.emptyGroupCaption = "(none)";
    GridColumn flag;
    flag.index = 3;
    flag.field = "flag";
    flag.kind = GridColumn::Kind::Check;
    flag.width = 20;
    flag.resizable = false;
    GridColumn born;
    born.index = 4;
    born.field = "born";
    born.caption = "Born";
    born.kind = GridColumn::Kind::Date;
    born.width = 90;
    cols << name << city << flag << born;
    return cols;
}

}  // namespace GridTest
