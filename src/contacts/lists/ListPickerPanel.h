#pragma once

// The list picker of the import, export and bounce pages: the heading (Label3) and the combo of
// list names (cboList) over the page's data source on the table `lists`, with the list-page
// members these pages share. A page embeds one panel and forwards its list-page members to it:
//
//     QComboBox* cboList() override { return m_picker->cboList(); }
//     ListDataSource* DataList() override { return m_picker->DataList(); }
//     void Popola_cboList() override { m_picker->Popola_cboList(); }
//     void cboList_Click() override { m_picker->cboList_Click(); }
//     void RefreshDb() override { m_picker->RefreshDb(); }
//     void PageActivated() override { m_picker->activate(); /* then the page's own work */ }
//     ~Page() { m_picker->SaveLastList(); }
//
// and reacts to listChanged(id) (what the page loads for the chosen list). Lists are named by ID
// everywhere: the remembered last list (Main\<setting>) holds the list's ID, so a page reopens on
// the same list after lists were added or removed; a value stored by an older version (a position
// in the sorted picker) is read once as a position and replaced by the ID at the next unload.
// The number of contacts in the details is counted by the database (COUNT(*) on the list index).

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "ListDataSource.h"
#include "ListPicker.h"

class IListPage;
class QComboBox;
class QLabel;

namespace vdb {
class Database;
}

class ListPickerPanel : public QWidget
{
    Q_OBJECT
public:
    // `page` is the list page that embeds the panel (its cboList_Click runs on every change of
    // the combo); `lastListSetting` names its value below Main ("LastListExp"); `heading` the
    // heading's text reference ("#67"); `connection` the list.db connection (the shell's shared
    // one when empty).
    ListPickerPanel(IListPage* page, const QString& lastListSetting, const QString& heading,
        std::function<vdb::Database*()> connection, QWidget* parent);
    ~ListPickerPanel() override;

    QLabel* Label3() const { return m_label; }
    QComboBox* cboList() const { return m_combo; }
    ListDataSource* DataList() { return &m_data; }
    ListPicker& picker() { return m_picker; }

    // Empties the combo and fills it in name order from DataList, then selects the first list by
    // name (with FillingListCombo set, so the list shared between pages stays).
    void Popola_cboList();
    // The change of list: remembers the choice for the other pages (unless FillingListCombo),
    // makes it DataList's current record, emits listChanged, writes the details and gives the
    // focus to the page's focus control.
    void cboList_Click();
    // The picker's part of the page's activation: on the first one the lists are read, the combo
    // filled and the remembered list chosen; on every one the details are written and the list of
    // the other pages followed when list synchronisation is on.
    void activate();
    // Re-reads the lists; the chosen list stays chosen by its ID, a deleted one gives way to the
    // first list by name.
    void RefreshDb();
    // The list's name and number of contacts in the main window's details, while the page is the
    // page in front; nothing otherwise.
    void AggiornaDettaglioLista();
    // With list synchronisation on, chooses the list chosen last on any list page.
    void SynchroList();
    // Chooses the remembered list (or, with synchronisation on, the list of the other pages); a
    // list that is gone leaves the choice as it is.
    void GetLastList();
    // Stores the chosen list's ID; nothing when no list is chosen.
    void SaveLastList() const;

    // The chosen list's ID; 0 when there is none.
    int currentListId() const { return m_picker.selectedId(); }
    bool hasLists() const { return m_data.recordCount() > 0; }
    // A command's first step: the current list's ID, checked against the database. Empty when the
    // command must stop (another user deleted the list: the warning was shown and every picker
    // read again).
    std::optional<int> currentListIdForCommand() { return m_picker.currentListIdForCommand(); }
    // The contacts of the chosen list (0 without one, -1 when they cannot be counted).
    qint64 contactCount() const;

    void setFocusControl(QWidget* control) { m_focus = control; }
    // The page's layout: the combo keeps the panel's left margin on the right of the page too.
    void layoutForPageWidth(int innerWidth);
    bool activated() const { return m_activated; }

    // The marker stored beside a remembered list that holds an ID.
    static QString idMarkerKey(const QString& setting) { return setting + QStringLiteral("Kind"); }

Q_SIGNALS:
    // The chosen list changed (0: none); the page loads what it shows for the list.
    void listChanged(int listID);
    void detailsWritten(const QString& t1, const QString& t2);

private:
    IListPage* m_page;
    QString m_setting;
    QLabel* m_label;
    QComboBox* m_combo;
    ListDataSource m_data;
    ListPicker m_picker;
    QWidget* m_focus = nullptr;
    bool m_activated = false;
};
