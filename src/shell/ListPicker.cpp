/*
 * Keeps a combo of list names, the page's data source and the program-wide current list in step.
 * fill rebuilds the combo from the records; a changed index runs the page's cboList_Click, which
 * is expected to call takeSelection, and that moves the data source and notes the choice in
 * CurrentListID. SynchroList and GetLastList select through selectId and so take the same path.
 * Page, combo and data source are borrowed, not owned.
 */
#include "ListPicker.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

#include "ContactsRepository.h"
#include "Database.h"
#include "DbErrors.h"
#include "ErrorTrap.h"
#include "ListPickers.h"
#include "MDIForm1.h"
#include "Messages.h"
#include "PageProtocol.h"
#include "Settings.h"
#include "ShellGlobals.h"
#include "StoreGlobals.h"

ListPicker::ListPicker(
    IListPage* page, QComboBox* combo, ListDataSource* data, const QString& lastListSetting)
    : m_page(page)
    , m_combo(combo)
    , m_data(data)
    , m_setting(lastListSetting)
{
    m_connection = QObject::connect(m_combo, &QComboBox::currentIndexChanged, m_combo, [this](int) {
        if (m_page) {
            m_page->cboList_Click();
        }
    });
}

ListPicker::~ListPicker()
{
    // The handler captures this, and the combo may live longer than the picker, so the connection
    // has to be cut here.
    QObject::disconnect(m_connection);
}

bool ListPicker::nameLess(const ListDataSource::Record& a, const ListDataSource::Record& b)
{
    // For "anna", "Bruno" and "Anna" the folded comparison puts Bruno last and ties the other two;
    // the exact comparison then puts "Anna" before "anna", since capitals have lower character
    // codes.
    const int folded = a.name.toCaseFolded().compare(b.name.toCaseFolded());
    if (folded != 0) {
        return folded < 0;
    }
    const int exact = a.name.compare(b.name);
    if (exact != 0) {
        return exact < 0;
    }
    return a.ID < b.ID;
}

void ListPicker::fill()
{
    std::vector<ListDataSource::Record> sorted = m_data->records();
    std::stable_sort(sorted.begin(), sorted.end(), &ListPicker::nameLess);
    {
        // Emptying and refilling is not a choice of the user: the notifications start with the
        // selection of the first item below.
        const QSignalBlocker block(m_combo);
        m_combo->clear();
        for (const ListDataSource::Record& r : sorted) {
            m_combo->addItem(r.name, r.ID);
        }
        // Adding the first item to an empty combo selects it by itself. Without this reset,
        // setCurrentIndex(0) below would change nothing and the page would get no notification.
        m_combo->setCurrentIndex(-1);
    }
    // While this is set, takeSelection moves the data source but leaves CurrentListID alone, so a
    // refill does not overwrite the list chosen last. An empty combo sends no notification here.
    FillingListCombo = true;
    m_data->MoveFirst();
    if (m_combo->count() > 0) {
        m_combo->setCurrentIndex(0);
    }
    FillingListCombo = false;
}

bool ListPicker::takeSelection()
{
    const int index = m_combo->currentIndex();
    if (!FillingListCombo) {
        // With nothing selected these become -1 and 0, and SynchroList ignores an ID of 0.
        CurrentListIndex = index;
        CurrentListID = selectedId();
    }
    if (index < 0) {
        return false;
    }
    m_data->FindID(selectedId());
    return true;
}

int ListPicker::selectedId() const
{
    const int index = m_combo->currentIndex();
    return index < 0 ? 0 : m_combo->itemData(index).toInt();
}

bool ListPicker::selectId(int id)
{
    if (id < 1) {
        return false;
    }
    for (int i = 0; i < m_combo->count(); ++i) {
        if (m_combo->itemData(i).toInt() == id) {
            // If the item is already selected the index does not change, so cboList_Click does not
            // run although the result is true.
            m_combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void ListPicker::SynchroList()
{
    VBW_PROC("ListPicker", "SynchroList");
    if (SynchroListsFlag && CurrentListID > 0) {
        selectId(CurrentListID);
    }
}

void ListPicker::GetLastList()
{
    VBW_PROC("ListPicker", "GetLastList");
    if (m_setting.isEmpty()) {
        return;
    }
    bool ok = false;
    const int id = Module1::GetSettingX(Module1::AppName, QStringLiteral("Main"), m_setting).toInt(&ok);
    if (ok) {
        // A remembered list that no longer exists matches no item, and the present selection
        // stays.
        selectId(id);
    }
}

void ListPicker::SaveLastList() const
{
    VBW_PROC("ListPicker", "SaveLastList");
    if (!m_setting.isEmpty() && selectedId() > 0) {
        Module1::SaveSettingX(
            Module1::AppName, QStringLiteral("Main"), m_setting, QString::number(selectedId()));
    }
}

std::optional<int> ListPicker::currentListIdForCommand()
{
    VBW_PROC("ListPicker", "currentListIdForCommand");
    std::optional<int> id;
    bool listsChanged = false;
    // The read is the step the trap runs again on Retry (another user holding the list database
    // past the wait, say); a handled error ends it at once.
    VBW_TRAP(
        id.reset(); try { id = m_data->ID(); } catch (const vdb::DbError& e) {
            // The returns in this handler leave only the trapped step; the code after it still
            // runs, with id empty.
            if (e.jetNumber() == ListDataSource::NoCurrentRecord) {
                return;  // no list at all: the page says so itself
            }
            if (Release2::ProcessDbError(e.jetNumber(), Release2::ItemType::List)) {
                listsChanged = true;
                return;
            }
            throw;
        });
    if (listsChanged) {
        Module1::ListeAggiornate();
        return std::nullopt;
    }
    return id;
}

ListPicker::Details ListPicker::writeDetails() const
{
    VBW_PROC("ListPicker", "writeDetails");
    const int id = selectedId();
    // A failed count comes back as -1 and is raised to 0 for display; without a selected list the
    // database is not asked.
    const qint64 count = id > 0 ? std::max<qint64>(0, contactCount(id)) : 0;
    Details d;
    d.list = m_combo->currentText();
    d.count = Module1::Messaggio(29) + QLatin1Char(' ') + QString::number(count);
    if (MDIForm1* main = MDIForm1::instance()) {
        main->WriteDetails(d.list, d.count);
        main->WriteExtendedDetails(QString(), QString());
    }
    return d;
}

qint64 ListPicker::contactCount(int id) const
{
    try {
        return Store::ContactsRepository(*m_data->connection()).contactCount(id);
    } catch (const vdb::DbError&) {
        return -1;
    }
}
