#pragma once

// The one way pages reach each other: every page of the main window is registered here under its
// name, and findWindow finds any window of the program by its name (the pages first).
//
// Pages of other subsystems are made by factories registered before the main window loads:
//
//     PageRegistry::registerFactory("frmLists_mdi", [](QWidget* parent) {
//         return new frmLists_mdi(parent);
//     });
//
// A key without a factory gets a placeholder page that implements the protocol.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

#include "PageProtocol.h"

class PageRegistry
{
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static PageRegistry& instance();

    // Registers `page` under its objectName; a page already registered under that name is
    // replaced (not deleted). Pages are kept in the order of registration.
    void add(QWidget* page);
    void remove(const QString& name);
    void clear();

    // nullptr when no page of that name is registered (or it was deleted).
    QWidget* find(const QString& name) const;
    // The page of that name, else a top-level window of that name, else a widget of that name
    // below one; nullptr when the program has none.
    QWidget* findWindow(const QString& name) const;
    IPage* page(const QString& name) const;
    IListPage* listPage(const QString& name) const;
    // Registered page names, in order.
    QStringList names() const;

    // The factory of a page key, or an empty function.
    static void registerFactory(const QString& key, Factory factory);
    // The factory of the page class `Page`, made from its parent alone, under `key`.
    template <class Page> static void registerPage(const char* key)
    {
        registerFactory(
            QString::fromLatin1(key), [](QWidget* parent) -> QWidget* { return new Page(parent); });
    }
    static void unregisterFactory(const QString& key);
    static Factory factory(const QString& key);

    // The protocol side of a page widget (nullptr when it lacks it).
    static IPage* asPage(QWidget* w);
    static IListPage* asListPage(QWidget* w);

private:
    PageRegistry();
    std::vector<QPointer<QWidget>> m_pages;
};
