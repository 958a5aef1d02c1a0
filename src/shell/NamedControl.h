#pragma once

// A control named as its window's design names it: its objectName and, for a member of a control
// array, its index in the dynamic property "index", by which the snapshots, the texts and the
// other windows find it.

#include <QObject>
#include <QString>
#include <QVariant>

namespace Controls {

// Names `w` and gives it back; `index` below 0 is a control outside any array (no "index").
template <class W> W* named(W* w, const char* name, int index = -1)
{
    w->setObjectName(QString::fromLatin1(name));
    if (index >= 0) {
        w->setProperty("index", index);
    }
    return w;
}

}  // namespace Controls
