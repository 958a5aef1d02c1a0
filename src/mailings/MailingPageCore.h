#pragma once

// What the history and the schedule pages share around their grid of mailings: the toolbar
// buttons and context menu built from one command table, the look-ups of both by name, the
// single warning that a shown mailing is gone, the guarded re-read and the grid's read failures,
// the common start of a single-mailing command and the question before a delete.
//
// A part of its page (not a window of its own): the page keeps its grid, its store and what each
// command does.

#include <QPoint>
#include <QStyle>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <functional>
#include <vector>

#include "ThemeIcons.h"

class GroupingGrid;
class QAction;
class QIcon;
class QMenu;
class QTimer;
class QToolButton;
class QWidget;

namespace vdb {
class DbError;
}

class MailingPageCore
{
public:
    // One command of a page's table: its button and, with `menu`, its context-menu item.
    template <class Page> struct Command
    {
        const char* button;
        const char* menu;  // nullptr: no menu item
        int x;  // twips in the toolbar
        int tip;  // tooltip text id
        int caption;  // menu caption text id
        ThemeIcons::Name icon;  // its picture, by its freedesktop name
        void (Page::*run)();
    };

    // `page` owns the buttons, the context menu `menuName` titled `menuTitle` and the re-read
    // timer.
    MailingPageCore(QWidget* page, const char* menuName, const QString& menuTitle);

    // The page's names: its key (the object name), its title's text reference and its minimum
    // height in twips (the "Tag" property).
    void name(const char* key, const QString& title, const QString& tag);
    // The grid of mailings at its place under the toolbar; its mouse releases go to `mouseUp`, its
    // read failures to `error`.
    void placeGrid(GroupingGrid* grid, const std::function<void(Qt::MouseButton, const QPoint&)>& mouseUp,
        const std::function<void(int, const QString&)>& error);
    // How the page says a failure of its own reads ("the schedule cannot be read: …").
    void setReadFailure(const std::function<void(const QString&)>& say) { m_sayReadFailure = say; }
    // The same as a warning: the text `textId` with the failure's text as "%1", numbered `textId`.
    void setReadFailure(int textId);
    void sayReadFailure(const QString& text) const { m_sayReadFailure(text); }

    // A toolbar button `name` at `x` twips in `strip`, with `icon` and the tooltip `tip` (a text
    // id the page's LoadIDE fills in); with `menuName`, also an item of the context menu captioned
    // by text `caption`. Both run `run`.
    QToolButton* addCommand(QWidget* strip, const char* name, int x, const QIcon& icon, int tip,
        const char* menuName, int caption, const std::function<void()>& run);
    // The commands of `table` in its order, which is also the order of the context menu.
    template <class Page, std::size_t N>
    void addCommands(Page* page, QWidget* strip, const Command<Page> (&table)[N])
    {
        for (const Command<Page>& c : table) {
            const auto run = c.run;
            addCommand(strip, c.button, c.x, ThemeIcons::get(c.icon), c.tip, c.menu, c.caption,
                [page, run] { (page->*run)(); });
        }
    }
    // A button the page adds itself, found by button() too.
    void keepButton(QToolButton* b) { m_buttons.push_back(b); }
    QToolButton* button(const QString& name) const;
    QAction* menuItem(const QString& name) const;
    QMenu* menu() const { return m_menu; }

    // Whether the page is the one in front (the shell's current page).
    bool isFront() const;

    // The 10 ms single-shot re-read timer "tmrRefresh"; the page runs its re-read on its timeout.
    QTimer* refreshTimer() const { return m_tmrRefresh; }

    // One warning that a shown mailing is gone, then one re-read. A re-read already due has said
    // so, and while the warning is up the grid's repaints find the same row gone again.
    void sayMissing();

    // The grid's re-read `reread`, in place of one still due; a failure of the re-read itself is
    // said once and asks for no other.
    void reload(const std::function<void()>& reread);
    bool reloading() const { return m_reloading; }
    // A read failure of the grid: another user's change is said by the shared warning, any other
    // failure by `sayOther`; a re-read follows, unless it was the re-read that failed again.
    void gridError(int number, const QString& text, const std::function<void(const QString&)>& sayOther);
    // The same, any other failure said as the page's read failure.
    void gridError(int number, const QString& text) { gridError(number, text, m_sayReadFailure); }

    // The current mailing `currentId` when a command may act on it, or 0 after the message that
    // says why not (none current, or `recordDeleted` found it gone).
    qint64 commonStart(qint64 currentId, const std::function<bool(qint64)>& recordDeleted) const;
    // Whether the mailing a command is about to act on is gone: `read` reads it afresh and answers
    // whether it is there. Gone is said once (sayMissing); a read failure goes to `failed`, which
    // answers whether the command stops, and a re-read follows.
    bool recordDeleted(
        const std::function<bool()>& read, const std::function<bool(const vdb::DbError&)>& failed);
    // Whether the selected mailings `ids` may be deleted: none selected is said, then the user is
    // asked.
    bool confirmDelete(const std::vector<qint64>& ids) const;
    // The delete command on the selected mailings `ids`: once confirmed, `remove` deletes them and
    // answers the ones it could not, the grid is read again by `reread` before anything is said
    // (while a box is up the grid repaints, and rows just deleted would read as deleted by another
    // user), then `sayFailures` says what was left, one per line.
    void deleteMailings(const std::vector<qint64>& ids, const std::function<QStringList()>& remove,
        const std::function<void()>& reread, const std::function<void(const QString&)>& sayFailures) const;
    // The message file at `path` shown in the preview window; message 42 when there is none.
    void preview(const QString& path) const;

    static void warn(QWidget* parent, int number, const QString& text);

private:
    QWidget* m_page;
    QVector<QToolButton*> m_buttons;
    QMenu* m_menu = nullptr;
    QTimer* m_tmrRefresh = nullptr;
    bool m_reloading = false;
    // A warning that a shown mailing is gone is up: the grid's repaints meanwhile say nothing more.
    bool m_sayingMissing = false;
    bool m_reloadAfterError = false;
    std::function<void(const QString&)> m_sayReadFailure = [](const QString&) {};
};
