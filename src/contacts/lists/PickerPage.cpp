#include "PickerPage.h"

#include <QIcon>
#include <QLabel>

#include "Database.h"
#include "DbConnections.h"
#include "ErrorTrap.h"
#include "ListDataSource.h"
#include "ListPickerPanel.h"
#include "PageFrame.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

PickerPage::PickerPage(const Design& design, const QIcon& picture, QWidget* parent, vdb::Database* db)
    : QWidget(parent), m_object(design.key), m_db(db)
{
    VBW_PROC(m_object, "Form_Load");
    setObjectName(QString::fromLatin1(design.key));
    setWindowTitle(design.title);
    setProperty("Tag", design.tag);

    if (!m_db) {
        try {
            m_ownDb = Module1::PwdOpenDb(Store::listDbPath(ServerPath), false);
        } catch (const vdb::DbError&) {
            // The main window has reported a list.db that cannot be opened; the page stays empty.
        }
        m_db = m_ownDb ? m_ownDb.get() : ListDataSource::sharedConnection();
    }

    m_frame = new PageFrame(this, {design.heading, design.title, picture});
    m_picker = new ListPickerPanel(this, design.lastListSetting, design.pickerHeading, [this] { return m_db; }, this);
    m_picker->move(Shell::px(120), Shell::px(1020));
    connect(m_picker, &ListPickerPanel::listChanged, this, [this](int id) { listChosen(id); });
    connect(m_picker, &ListPickerPanel::detailsWritten, this, &PickerPage::detailsWritten);
}

PickerPage::~PickerPage()
{
    VBW_PROC(m_object, "Form_Unload");
    m_picker->SaveLastList();
}

void PickerPage::fitTexts()
{
    m_frame->fitTexts();
    m_picker->Label3()->adjustSize();
}

QComboBox* PickerPage::cboList()
{
    return m_picker->cboList();
}

ListDataSource* PickerPage::DataList()
{
    return m_picker->DataList();
}

void PickerPage::Popola_cboList()
{
    VBW_PROC(m_object, "Popola_cboList");
    m_picker->Popola_cboList();
}

void PickerPage::cboList_Click()
{
    VBW_PROC(m_object, "cboList_Click");
    m_picker->cboList_Click();
}

void PickerPage::RefreshDb()
{
    VBW_PROC(m_object, "RefreshDb");
    m_picker->RefreshDb();
}

void PickerPage::Redraw()
{
    VBW_PROC(m_object, "Redraw");
    Form_Resize();
}

void PickerPage::PageActivated()
{
    VBW_PROC(m_object, "Form_Activate");
    m_picker->activate();
}

void PickerPage::AggiornaDettaglioLista()
{
    VBW_PROC(m_object, "AggiornaDettaglioLista");
    m_picker->AggiornaDettaglioLista();
}

void PickerPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void PickerPage::Form_Resize()
{
    VBW_PROC(m_object, "Form_Resize");
    if (CurrentPageName != objectName()) {
        return;  // laid out when the shell brings the page to the front
    }
    m_frame->fitWidth(width());
    m_picker->layoutForPageWidth(width());
}
