#pragma once

// Reading a row's columns into fields in one statement: readColumns(st, 0, row.id, row.title)
// reads column 0 as an integer into row.id and column 1 as text into row.title.

#include "Database.h"

namespace vdb {

inline void readColumn(const Statement& st, int index, QString& out)
{
    out = st.text(index);
}

inline void readColumn(const Statement& st, int index, qint64& out)
{
    out = st.integer(index);
}

// The columns from `first` on into `out...`, in order: a QString as Statement::text (NULL is
// ""), a qint64 as Statement::integer.
template <class... T> void readColumns(const Statement& st, int first, T&... out)
{
    int index = first;
    (readColumn(st, index++, out), ...);
}

}  // namespace vdb
