#pragma once

// The plain page registered for a list page whose own page is not part of the program yet: its
// caption, and a working list picker over list.db with the list-page members.

#include <QWidget>

#include "ListDataSource.h"
#include "ListPicker.h"
#include "PageProtocol.h"

class QComboBox;

class PlaceholderListPage : public QWidget, public IListPage, public IListDetails
{
    Q_OBJECT
public:
    PlaceholderListPage(const QString& key, const QString& caption, const QString& tag,
        const QString& lastListSetting, QWidget* parent = nullptr);
    ~PlaceholderListPage() override;

    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override { return m_combo; }
    ListDataSource* DataList() override { return &m_data; }
    void Popola_cboList() override;
    void cboList_Click() override;

    // Writes the list's name and number of contacts to the status details while the page is in
    // front.
    void AggiornaDettaglioLista() override;
    // A page command's first step: the current list's ID, or nothing when the command must stop.
    std::optional<int> currentListIdForCommand() { return m_picker.currentListIdForCommand(); }

    ListPicker& picker() { return m_picker; }
    int clickCount() const { return m_clickCount; }

private:
    QComboBox* m_combo;
    ListDataSource m_data;
    ListPicker m_picker;
    int m_clickCount = 0;
};
