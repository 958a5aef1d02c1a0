/*
 * Keeps the pages in the order they were added and finds them by their current objectName, beside
 * a separate table of factories shared by the whole process. Pages are held through QPointer, so a
 * deleted page reads as null and is passed over until remove erases its entry. The typed lookups
 * cast what find returns.
 */
#include "PageRegistry.h"

#include <QApplication>
#include <QHash>

#include "PageProtocol.h"

namespace {

QHash<QString, PageRegistry::Factory>& factories()
{
    // Built on the first call, so a factory can be registered during static initialisation in any
    // order.
    static QHash<QString, PageRegistry::Factory> f;
    return f;
}

// The windows that are not pages: top-level widgets by name, then any widget of that name below
// one.
QWidget* topLevelWindow(const QString& name)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->objectName() == name) {
            return top;
        }
    }
    // A second pass, so a top-level window of that name wins over a child of an earlier window.
    for (QWidget* top : tops) {
        if (auto* w = top->findChild<QWidget*>(name)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

PageRegistry::PageRegistry() = default;

QWidget* PageRegistry::findWindow(const QString& name) const
{
    if (QWidget* p = find(name)) {
        return p;
    }
    return name.isEmpty() ? nullptr : topLevelWindow(name);
}

PageRegistry& PageRegistry::instance()
{
    static PageRegistry registry;
    return registry;
}

void PageRegistry::add(QWidget* page)
{
    if (!page) {
        return;
    }
    // A page of the same name gives up its entry but is not deleted; entries of deleted pages go
    // too.
    remove(page->objectName());
    m_pages.emplace_back(page);
}

void PageRegistry::remove(const QString& name)
{
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (it->isNull() || (*it)->objectName() == name) {
            // erase returns the next entry, so only the other branch advances.
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}

void PageRegistry::clear()
{
    m_pages.clear();
}

QWidget* PageRegistry::find(const QString& name) const
{
    if (name.isEmpty()) {
        return nullptr;
    }
    for (const QPointer<QWidget>& p : m_pages) {
        if (p && p->objectName() == name) {
            return p;
        }
    }
    return nullptr;
}

IPage* PageRegistry::page(const QString& name) const
{
    return asPage(find(name));
}

IListPage* PageRegistry::listPage(const QString& name) const
{
    return asListPage(find(name));
}

QStringList PageRegistry::names() const
{
    QStringList out;
    for (const QPointer<QWidget>& p : m_pages) {
        if (p) {
            out.append(p->objectName());
        }
    }
    return out;
}

void PageRegistry::registerFactory(const QString& key, Factory factory)
{
    factories().insert(key, std::move(factory));
}

void PageRegistry::unregisterFactory(const QString& key)
{
    factories().remove(key);
}

PageRegistry::Factory PageRegistry::factory(const QString& key)
{
    // An unknown key gives a default-constructed Factory, not an error.
    return factories().value(key);
}

IPage* PageRegistry::asPage(QWidget* w)
{
    // A null widget, as find gives for an unknown name, stays null through the cast.
    return dynamic_cast<IPage*>(w);
}

IListPage* PageRegistry::asListPage(QWidget* w)
{
    return dynamic_cast<IListPage*>(w);
}
