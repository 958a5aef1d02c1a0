#pragma once

// The composer page played as a person plays it: a click on a shown button, a menu opened by its
// button and its entry clicked, a click on the editor's toolbar button of a command.

#include <QMap>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Typing.h"
#include "UserControl1.h"
#include "frmComponi_mdi.h"

namespace PageClicks {

// The user clicks the page's button `name` (a toolbar button, the attachment buttons).
inline void clickButton(frmComponi_mdi& page, const char* name)
{
    QToolButton* b = page.toolButton(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    Typing::click(b);
}

// The user opens the menu of the page's button `button` with a click and clicks its entry `entry`.
inline void chooseFrom(frmComponi_mdi& page, const char* button, const char* entry)
{
    static const QMap<QByteArray, const char*> menus = {{"cmdLoad", "mnuImporta"}, {"cmdSave", "mnuSalva"}};
    clickButton(page, button);
    QMenu* m = page.menu(QString::fromLatin1(menus.value(button)));
    ASSERT_NE(m, nullptr) << button;
    ASSERT_TRUE(Typing::choose(m, page.menuAction(QString::fromLatin1(entry)))) << entry;
}

// The user clicks the button of the page's editor whose command is `key` ("Unsubscribe").
inline void clickEditorButton(frmComponi_mdi& page, const QString& key)
{
    UserControl1* ed = page.HTMLEditor();
    for (int i = 0; i < ed->buttonCount(); ++i) {
        if (ed->button(i)->property("Tag").toString() == key) {
            Typing::click(ed->button(i));
            return;
        }
    }
    ADD_FAILURE() << "the editor has no button " << key.toStdString();
}

}  // namespace PageClicks
