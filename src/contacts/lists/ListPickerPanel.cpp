/*
 * Ties a combo of lists to its data source and reports each choice to the embedding page by
 * signal. The first activation reads the lists, has the page fill the combo and then restores the
 * remembered choice; later activations just write the details and follow the shared list. A choice
 * is stored as an ID with a marker beside it, and the marker decides how the number is read back.
 */
#include "ListPickerPanel.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

#include "Database.h"
#include "ErrorTrap.h"
#include "ListPickers.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

namespace {

constexpr const char* kObject = "ListPickerPanel";
constexpr const char* kIdMarker = "ID";

}  // namespace

// Members are initialised in declaration order, so m_combo and m_data must stay declared before
// m_picker, which receives both.
ListPickerPanel::ListPickerPanel(IListPage* page, const QString& lastListSetting, const QString& heading,
    std::function<vdb::Database*()> connection, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
    , m_setting(lastListSetting)
    , m_label(new QLabel(heading, this))
    , m_combo(new QComboBox(this))
    , m_data(std::move(connection))
    , m_picker(page, m_combo, &m_data)
{
    setObjectName(QStringLiteral("ListPickerPanel"));
    m_label->setObjectName(QStringLiteral("Label3"));
    m_label->move(0, 0);
    m_combo->setObjectName(QStringLiteral("cboList"));
    m_combo->setEditable(false);
    // The combo's top of 240 plus its height of 315 gives the panel height of 555 set below.
    m_combo->setGeometry(0, Shell::px(240), Shell::px(7815), Shell::px(315));
    resize(Shell::px(7815), Shell::px(555));
}

ListPickerPanel::~ListPickerPanel() = default;

void ListPickerPanel::Popola_cboList()
{
    VBW_PROC(kObject, "Popola_cboList");
    m_picker.fill();
}

void ListPickerPanel::cboList_Click()
{
    VBW_PROC(kObject, "cboList_Click");
    // Taken over before the signal, so that slots of listChanged already find DataList on the new
    // record.
    m_picker.takeSelection();
    Q_EMIT listChanged(m_picker.selectedId());
    AggiornaDettaglioLista();
    // Focus moves only to a control visible in the active window, so a change made by code on a
    // hidden page leaves it alone.
    if (m_focus && m_focus->isVisible() && m_focus->window()->isActiveWindow()) {
        m_focus->setFocus();
    }
}

void ListPickerPanel::activate()
{
    VBW_PROC(kObject, "activate");
    if (!m_activated) {
        m_activated = true;
        try {
            m_data.Refresh();
        } catch (const vdb::DbError&) {
            // the picker keeps the lists it had; the next refresh reads them again
        }
        // Called through the page, so its own override runs. The combo must be filled before
        // GetLastList, which chooses among its entries.
        m_page->Popola_cboList();
        GetLastList();
        if (m_combo->count() == 0) {
            // No list: the page shows that it has none.
            Q_EMIT listChanged(0);
        }
    }
    AggiornaDettaglioLista();
    SynchroList();
}

void ListPickerPanel::RefreshDb()
{
    VBW_PROC(kObject, "RefreshDb");
    QWidget* page = dynamic_cast<QWidget*>(m_page);
    Module1::AggiornaDataList(page);
    if (m_combo->count() == 0) {
        Q_EMIT listChanged(0);
    }
}

qint64 ListPickerPanel::contactCount() const
{
    VBW_PROC("ListPickerPanel", "contactCount");
    const int id = m_picker.selectedId();
    return id > 0 ? m_picker.contactCount(id) : 0;
}

void ListPickerPanel::AggiornaDettaglioLista()
{
    VBW_PROC(kObject, "AggiornaDettaglioLista");
    const QWidget* page = dynamic_cast<QWidget*>(m_page);
    // A page that is not in front must not overwrite the details of the one that is; the cast
    // gives null for a page that is no widget.
    if (!page || CurrentPageName != page->objectName()) {
        return;
    }
    const ListPicker::Details d = m_picker.writeDetails();
    Q_EMIT detailsWritten(d.list, d.count);
}

void ListPickerPanel::SynchroList()
{
    VBW_PROC(kObject, "SynchroList");
    m_picker.SynchroList();
}

void ListPickerPanel::GetLastList()
{
    VBW_PROC(kObject, "GetLastList");
    // The shared list takes precedence; when selectId fails for it, the stored setting is tried
    // instead.
    if (SynchroListsFlag && CurrentListID > 0 && m_picker.selectId(CurrentListID)) {
        return;
    }
    if (m_setting.isEmpty()) {
        return;
    }
    const QString stored =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), m_setting).trimmed();
    bool ok = false;
    const int value = stored.toInt(&ok);
    // toInt gives 0 for empty or non-numeric text, which would otherwise pass as the first
    // position.
    if (!ok) {
        return;
    }
    const QString kind =
        Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), idMarkerKey(m_setting));
    // A stored 7 with the marker selects the list whose ID is 7; without it, the eighth entry,
    // provided the combo has that many.
    if (kind == QLatin1String(kIdMarker)) {
        m_picker.selectId(value);
    } else if (value >= 0 && value < m_combo->count()) {
        // A value of an older version: the position in the sorted picker.
        m_combo->setCurrentIndex(value);
    }
}

void ListPickerPanel::SaveLastList() const
{
    VBW_PROC(kObject, "SaveLastList");
    const int id = m_picker.selectedId();
    // With no list chosen, the value stored earlier is kept.
    if (m_setting.isEmpty() || id <= 0) {
        return;
    }
    Module1::SaveSettingX(Module1::AppName, QStringLiteral("Main"), m_setting, QString::number(id));
    Module1::SaveSettingX(
        Module1::AppName, QStringLiteral("Main"), idMarkerKey(m_setting), QLatin1String(kIdMarker));
}

void ListPickerPanel::layoutForPageWidth(int innerWidth)
{
    VBW_PROC(kObject, "layoutForPageWidth");
    // Subtracting x() twice leaves equal margins: an inner width of 600 with x() at 8 gives 584,
    // unless the minimum is larger.
    const int width = std::max(Shell::px(600), innerWidth - 2 * x());
    resize(width, height());
    m_combo->resize(width, m_combo->height());
}
