#pragma once

// What the history and the schedule pages share around their grid of mailings: the toolbar
// buttons and context menu built from one command table, the look-ups of both by name, the
// single warning that a shown mailing is gone, the guarded re-read and the grid's read failures,
// the common start of a single-mailing command and the question before a delete.
//
// A part of its page (not a window of its own): the page keeps its grid, its store and what each
// command does.

#include <QString>
#include <QVector>

#include <functional>
#include <vector>

class QAction;
class QIcon;
class QMenu;
class QTimer;
class QToolButton;
class QWidget;

class MailingPageCore
{
public:
    // `page` owns the buttons, the context menu `menuName` titled `menuTitle` and the re-read
    // timer.
    MailingPageCore(QWidget* page, const char* menuName, const QString& menuTitle);

    // A toolbar button `name` at `x` twips in `strip`, with `icon` and the tooltip `tip` (a text
    // id the page's LoadIDE fills in); with `menuName`, also an item of the context menu captioned
    // by text `caption`. Both run `run`.
    QToolButton* addCommand(QWidget* strip, const char* name, int x, const QIcon& icon, int tip, const char* menuName,
                            int caption, const std::function<void()>& run);
    // A button the page adds itself, found by button() too.
    void keepButton(QToolButton* b) { m_buttons.push_back(b); }
    QToolButton* button(const QString& name) const;
    QAction* menuItem(const QString& name) const;
    QMenu* menu() const { return m_menu; }

    // The 10 ms single-shot re-read timer "tmrRefresh"; the page runs its re-read on its timeout.
    QTimer* refreshTimer() const { return m_tmrRefresh; }

    // One warning that a shown mailing is gone, then one re-read. A re-read already due has said
    // so, and while the warning is up the grid's repaints find the same row gone again.
    void sayMissing();

    // The grid's re-read `reread`; a failure of the re-read itself is said once and asks for no
    // other.
    void reload(const std::function<void()>& reread);
    bool reloading() const { return m_reloading; }
    // A read failure of the grid: another user's change is said by the shared warning, any other
    // failure by `sayOther`; a re-read follows, unless it was the re-read that failed again.
    void gridError(int number, const QString& text, const std::function<void(const QString&)>& sayOther);

    // The current mailing `currentId` when a command may act on it, or 0 after the message that
    // says why not (none current, or `recordDeleted` found it gone).
    qint64 commonStart(qint64 currentId, const std::function<bool(qint64)>& recordDeleted) const;
    // Whether the selected mailings `ids` may be deleted: none selected is said, then the user is
    // asked.
    bool confirmDelete(const std::vector<qint64>& ids) const;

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
};
