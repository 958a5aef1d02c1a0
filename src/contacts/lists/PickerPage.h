#pragma once

// A page built on the shared list picker (the import and export pages): the page frame with its
// head, the picker panel below it, the list.db connection of its own when none is given, and the
// list-page members, which all go to the picker. A page adds its own controls and reacts to the
// chosen list (listChosen).

#include <QString>
#include <QWidget>

#include <memory>

#include "PageProtocol.h"

class ListPickerPanel;
class PageFrame;

namespace vdb {
class Database;
}

class PickerPage : public QWidget, public IListPage, public IListDetails
{
    Q_OBJECT
public:
    struct Design
    {
        const char* key;          // the page's name (its key)
        QString title;            // the title's text reference, also the window title
        QString tag;              // minimum height in twips
        QString heading;          // the head's heading ("#n")
        QString lastListSetting;  // below Main: the remembered list
        QString pickerHeading;    // the picker's caption ("#n")
    };

    // Form_Load. The page reads list.db through `db` when given (not owned), else through a
    // connection of its own on <ServerPath>/data/list.db.
    PickerPage(const Design& design, const QIcon& picture, QWidget* parent, vdb::Database* db);
    // Form_Unload: remembers the chosen list.
    ~PickerPage() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    QComboBox* cboList() override;
    ListDataSource* DataList() override;
    void Popola_cboList() override;
    void cboList_Click() override;
    void AggiornaDettaglioLista() override;

    void Form_Resize();

    ListPickerPanel* picker() const { return m_picker; }
    vdb::Database* database() const { return m_db; }

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);

protected:
    // The list chosen in the picker (0: none).
    virtual void listChosen(int listId) { Q_UNUSED(listId); }
    // The frame's texts and the picker's caption take the size they need, once the page's texts
    // are loaded.
    void fitTexts();
    void resizeEvent(QResizeEvent* event) override;

private:
    const char* m_object;
    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    PageFrame* m_frame = nullptr;
    ListPickerPanel* m_picker = nullptr;
};
