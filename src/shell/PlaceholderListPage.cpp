/*
 * Shows a list page as a heading and a combo box, with a ListPicker working over the page's own
 * data source. Coming to the front reloads the data, refills the combo, takes a list and then
 * writes the status details; a click on the combo takes the selection and ends in the same details
 * step. The last list is saved when the page is destroyed.
 */
#include "PlaceholderListPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ErrorTrap.h"
#include "ListPickers.h"
#include "LoadIDE.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PlaceholderPage.h"
#include "Database.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

// The picker is handed the combo and a pointer to m_data, so it must stay declared after both: it
// is then built last and destroyed first.
PlaceholderListPage::PlaceholderListPage(const QString& key, const QString& caption, const QString& tag,
    const QString& lastListSetting, QWidget* parent)
    : QWidget(parent)
    , m_combo(new QComboBox(this))
    , m_picker(this, m_combo, &m_data, lastListSetting)
{
    setObjectName(key);
    setWindowTitle(caption);
    if (!tag.isEmpty()) {
        setProperty("Tag", tag);
    }
    setAutoFillBackground(true);
    m_combo->setObjectName(QStringLiteral("cboList"));
    m_combo->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PlaceholderPage::makeHeading(this));
    auto* row = new QHBoxLayout;
    row->addWidget(m_combo);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    Module1::LoadIDE(this);
    // Must follow LoadIDE, which can change the window title; the heading has no text until this
    // call.
    Redraw();
}

PlaceholderListPage::~PlaceholderListPage()
{
    // The combo still exists here, since child widgets are deleted later, in the QWidget
    // destructor.
    m_picker.SaveLastList();
}

void PlaceholderListPage::RefreshDb()
{
    VBW_PROC("PlaceholderListPage", "RefreshDb");
    Module1::AggiornaDataList(this);
}

void PlaceholderListPage::Redraw()
{
    VBW_PROC("PlaceholderListPage", "Redraw");
    if (auto* heading = findChild<QLabel*>(QStringLiteral("lblCaption"))) {
        heading->setText(windowTitle());
    }
}

void PlaceholderListPage::PageActivated()
{
    VBW_PROC("PlaceholderListPage", "PageActivated");
    // Each list page refills its picker when it comes to the front, then takes the list the
    // other pages chose (synchronisation on) or its own last one.
    try {
        m_data.Refresh();
    } catch (const vdb::DbError&) {
        // the page keeps the lists it had
    }
    // Runs even after a failed refresh, and before a list is taken, so that the choice is made in
    // the refilled combo.
    Popola_cboList();
    if (SynchroListsFlag) {
        m_picker.SynchroList();
    } else {
        m_picker.GetLastList();
    }
    AggiornaDettaglioLista();
}

void PlaceholderListPage::Popola_cboList()
{
    VBW_PROC("PlaceholderListPage", "Popola_cboList");
    m_picker.fill();
}

void PlaceholderListPage::cboList_Click()
{
    VBW_PROC("PlaceholderListPage", "cboList_Click");
    ++m_clickCount;
    m_picker.takeSelection();
    AggiornaDettaglioLista();
}

void PlaceholderListPage::AggiornaDettaglioLista()
{
    VBW_PROC("PlaceholderListPage", "AggiornaDettaglioLista");
    MDIForm1* main = MDIForm1::instance();
    if (!main || CurrentPageName != objectName()) {
        return;
    }
    const int id = m_picker.selectedId();
    // An ID of 0 or less counts as no list and gives 0 without asking the picker. A list of 12
    // contacts shows message 29, a space and "12".
    const qint64 count = id > 0 ? m_picker.contactCount(id) : 0;
    main->WriteDetails(
        m_combo->currentText(), Module1::Messaggio(29) + QLatin1Char(' ') + QString::number(count));
    if (objectName() != QLatin1String("frmLists_mdi")) {
        main->WriteExtendedDetails(QString(), QString());
    }
}
