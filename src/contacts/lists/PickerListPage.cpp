/*
 * Passes the list members of a page on to the panel stored by forwardTo, which has to be called
 * before any of them, as m_listPicker starts out null.
 */
#include "PickerListPage.h"

#include <QWidget>

#include "Database.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "PageConnection.h"
#include "ShellGlobals.h"

// PickerPage::Form_Resize compares the object name set here with CurrentPageName, so a page has to
// be named before it is laid out.
void PickerListPage::name(QWidget* page, const char* key, const QString& title, const QString& tag)
{
    page->setObjectName(QString::fromLatin1(key));
    page->setWindowTitle(title);
    page->setProperty("Tag", tag);
}

vdb::Database* PickerListPage::listDb(vdb::Database* given, std::unique_ptr<vdb::Database>& own)
{
    return PageConnection::open(given, own);
}

QComboBox* PickerListPage::cboList()
{
    return m_listPicker->cboList();
}

ListDataSource* PickerListPage::DataList()
{
    return m_listPicker->DataList();
}

void PickerListPage::Popola_cboList()
{
    VBW_PROC(m_listObject, "Popola_cboList");
    m_listPicker->Popola_cboList();
}

void PickerListPage::cboList_Click()
{
    VBW_PROC(m_listObject, "cboList_Click");
    m_listPicker->cboList_Click();
}
