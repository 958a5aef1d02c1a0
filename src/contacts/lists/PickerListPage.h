#pragma once

// The list-page members of a page whose list picker is a ListPickerPanel (the import, export and
// mailbox pages): every one of them goes to the panel. The page hands its panel over once it has
// made it (forwardTo). Also what these pages do alike when they load: their names and their
// connection to list.db.

#include <QString>

#include <memory>

#include "PageProtocol.h"

class ListPickerPanel;
class QWidget;

namespace vdb {
class Database;
}

class PickerListPage : public IListPage
{
public:
    QComboBox* cboList() override;
    ListDataSource* DataList() override;
    void Popola_cboList() override;
    void cboList_Click() override;

protected:
    // The page's names: its key (the object name), its title's text reference (also the window
    // title) and its minimum height in twips (the "Tag" property).
    static void name(QWidget* page, const char* key, const QString& title, const QString& tag);
    // The connection the page reads list.db through: `given` when there is one (not owned), else
    // one of the page's own, kept in `own`; when list.db cannot be opened (the main window has
    // said so) the shared connection, and the page stays empty.
    static vdb::Database* listDb(vdb::Database* given, std::unique_ptr<vdb::Database>& own);
    // `object`: the page's name in the error trap's call stack.
    void forwardTo(ListPickerPanel* picker, const char* object)
    {
        m_listPicker = picker;
        m_listObject = object;
    }

private:
    ListPickerPanel* m_listPicker = nullptr;
    const char* m_listObject = "";
};
