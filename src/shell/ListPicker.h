#pragma once

// The list picker that the six list pages share: one combo of list names over the page's data
// source, filled in one order for every page (nameLess), remembering the chosen list by its ID.
// A list page owns one ListPicker and forwards its list-page members to it:
//
//     void Popola_cboList() override { m_picker.fill(); }
//     void cboList_Click() override { m_picker.takeSelection(); /* then the page's own work */ }
//
// The picker connects the combo's currentIndexChanged (programmatic changes included) to the
// page's cboList_Click.

#include <QObject>
#include <QString>

#include <optional>

#include "ListDataSource.h"

class QComboBox;
class IListPage;

class ListPicker
{
public:
    // `lastListSetting` is the value below Main that remembers the page's last list
    // (e.g. "LastListSend"); empty for none.
    ListPicker(
        IListPage* page, QComboBox* combo, ListDataSource* data, const QString& lastListSetting = QString());
    ~ListPicker();
    ListPicker(const ListPicker&) = delete;
    ListPicker& operator=(const ListPicker&) = delete;

    // The one order of list names on every page: without regard to case, then by case, then by
    // ID, so equal names keep a fixed order.
    static bool nameLess(const ListDataSource::Record& a, const ListDataSource::Record& b);

    // Popola_cboList: empties the combo, adds one item per record of the data source in name
    // order, then with FillingListCombo set moves the data source to its first record and selects
    // the first item; the page's cboList_Click runs through the combo's notification.
    void fill();
    // The shared part of cboList_Click: unless FillingListCombo is set, remembers the selected
    // list for the other pages (CurrentListIndex and CurrentListID); then makes the selected
    // list the data source's current record. False when no item is selected.
    bool takeSelection();

    // The list ID of the selected item, 0 for none.
    int selectedId() const;
    // Selects the item of list `id` (the page takes it through cboList_Click); false when no
    // item holds it.
    bool selectId(int id);

    // With list synchronisation on, selects the list chosen last on any page (by ID).
    void SynchroList();
    // Selects the list remembered in the page's setting; SaveLastList stores the selected one.
    void GetLastList();
    void SaveLastList() const;

    // What a command of the page does first: reads the current list's ID. On a failure that
    // Release2::ProcessDbError reports for a list (another user deleted it), every picker is
    // read again (Module1::ListeAggiornate) and the command must stop: empty result. Another
    // failure also gives an empty result, after it went to the error trap.
    std::optional<int> currentListIdForCommand();

    // Contacts of list `id` (all, subscribed or not); -1 when they cannot be counted.
    qint64 contactCount(int id) const;

    // The selected list as the main window's details show it: its name, and "Contacts: N" (0 for
    // no list and for a count that failed).
    struct Details
    {
        QString list;
        QString count;
    };
    // Shows the details in the main window, its extended details emptied, and answers them.
    Details writeDetails() const;

    QComboBox* combo() const { return m_combo; }
    ListDataSource* data() const { return m_data; }

private:
    IListPage* m_page;
    QComboBox* m_combo;
    ListDataSource* m_data;
    QString m_setting;
    QMetaObject::Connection m_connection;
};
