#pragma once

// What the history and the schedule pages are alike in as pages of the main window: the page
// protocol's re-read and layout, the current mailing taken from the grid's current row, the start
// of a single-mailing command, their connection (given, or one of their own) and the state the
// tests read. Each page adds its grid, its commands, its re-read (reload), its layout
// (Form_Resize) and how it reads a mailing afresh (RecordDeleted); the commands' buttons, menu
// and warnings are the shared part MailingPageCore.

#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>

#include "MailingPageCore.h"
#include "PageProtocol.h"

class GroupingGrid;
class QAction;
class QTimer;
class QToolButton;

namespace vdb {
class Database;
}

class MailingPage : public QWidget, public IPage
{
    Q_OBJECT

public:
    ~MailingPage() override;

    // ---- page protocol
    void RefreshDb() override;
    void Redraw() override;

    // Makes the grid's current row the current mailing.
    Q_INVOKABLE void Sincronizza();
    qint64 currentMailingId() const { return m_currentId; }

    // ---- state read by tests
    vdb::Database* db() const { return m_db; }
    QTimer* tmrRefresh() const { return m_core.refreshTimer(); }
    QToolButton* button(const QString& name) const { return m_core.button(name); }
    QAction* menuItem(const QString& name) const { return m_core.menuItem(name); }

    // A page's names and its own texts.
    struct Names
    {
        const char* key;  // the page's key, also its name in the error trap's call stack
        QString title;  // the title's text reference, also the window title
        QString tag;  // minimum height in twips
        const char* menu;  // the context menu's name
        QString menuTitle;
        int readFailed;  // the text that says a read failed ("%1": the failure)
    };

protected:
    // `db` (not owned) when given, else the page opens its own.
    MailingPage(QWidget* parent, vdb::Database* db, const Names& names);

    // The page's frame: the head band with `title` and `picture`, the toolbar strip at `strip`
    // twips (its caption and the panel at `panel` inside it) and the commands of `table` on it.
    // The strip.
    template <class Page, std::size_t N>
    QWidget* buildHead(const QString& title, const QIcon& picture, const QRect& strip, const QRect& panel,
        const MailingPageCore::Command<Page> (&table)[N])
    {
        QWidget* toolbar = buildFrame(title, picture, strip, panel);
        m_core.addCommands(static_cast<Page*>(this), toolbar, table);
        return toolbar;
    }
    // The grid's re-read by `gridReload` (MailingPageCore::reload), then the current mailing
    // taken from it.
    void reread(const std::function<void()>& gridReload);

    // The page's re-read, its layout while it is in front (the head band already spans the page)
    // and its check that the mailing `id` is still there.
    virtual void reload() { }
    virtual void Form_Resize() { }
    virtual bool RecordDeleted(qint64 id)
    {
        Q_UNUSED(id);
        return false;
    }
    // The common start of the single-mailing commands: the current mailing's ID, or 0 after the
    // message that says why not.
    qint64 commonStart();
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildFrame(const QString& title, const QIcon& picture, const QRect& strip, const QRect& panel);
    // A page in the back is laid out when it comes to the front.
    void layOut();

protected:
    const char* m_object;
    std::unique_ptr<vdb::Database> m_ownDb;
    vdb::Database* m_db = nullptr;
    MailingPageCore m_core;
    // The page's grid of mailings, made by the page; it goes before the connection, as its model
    // reads through m_db.
    GroupingGrid* m_mailings = nullptr;
    QWidget* m_imgBack = nullptr;
    qint64 m_currentId = 0;
};
