#pragma once

// A page built on the shared list picker (the import and export pages): the page frame with its
// head, the picker panel below it, the list.db connection of its own when none is given, and the
// list-page members, which all go to the picker. A page adds its own controls and reacts to the
// chosen list (listChosen).

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PageProtocol.h"
#include "PickerListPage.h"

class ListPickerPanel;
class PageFrame;
class QButtonGroup;
class QPushButton;
class QRadioButton;
class QRect;

namespace vdb {
class Database;
}

class PickerPage : public QWidget, public PickerListPage, public IListDetails
{
    Q_OBJECT
public:
    struct Design
    {
        const char* key;  // the page's name (its key)
        QString title;  // the title's text reference, also the window title
        QString tag;  // minimum height in twips
        QString heading;  // the head's heading ("#n")
        QString lastListSetting;  // below Main: the remembered list
        QString pickerHeading;  // the picker's caption ("#n")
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
    void AggiornaDettaglioLista() override;

    void Form_Resize();

    ListPickerPanel* picker() const { return m_picker; }
    vdb::Database* database() const { return m_db; }

Q_SIGNALS:
    void detailsWritten(const QString& t1, const QString& t2);

protected:
    // Option buttons named `name` on `parent`, one for each text id of `texts`, each with its
    // index (property "index") and in `group` when given; one below the other, 300 twips apart,
    // from `left`, `top` twips.
    static std::vector<QRadioButton*> addOptions(QWidget* parent, const char* name,
        const std::vector<int>& texts, int left, int top, QButtonGroup* group = nullptr);
    // The page's command button `name` captioned `caption` at `twips`; a click runs `click`.
    QPushButton* addCommandButton(
        const char* name, const QString& caption, const QRect& twips, const std::function<void()>& click);
    // The list a command acts on: none chosen is said (message 0); the chosen one is read again,
    // as another user may have deleted it (then every picker is read again). Nothing when the
    // command does not go on.
    std::optional<int> listForCommand();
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
