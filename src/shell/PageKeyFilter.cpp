#include "PageKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "MDIForm1.h"
#include "Module1Keys.h"
#include "PageProtocol.h"
#include "PageRegistry.h"
#include "ShellGlobals.h"

namespace {

bool isStrictAncestor(const QObject* maybeAncestor, const QObject* o)
{
    for (const QObject* p = o ? o->parent() : nullptr; p; p = p->parent()) {
        if (p == maybeAncestor) {
            return true;
        }
    }
    return false;
}

}  // namespace

void PageKeyFilter::install()
{
    static PageKeyFilter* filter = nullptr;
    if (!filter && qApp) {
        filter = new PageKeyFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

bool PageKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke == m_lastEvent && m_lastReceiver && ke->timestamp() == m_lastTimestamp && ke->key() == m_lastKey
        && ke->modifiers() == m_lastModifiers && isStrictAncestor(watched, m_lastReceiver)) {
        return false;  // the same press on its way up
    }
    // The page the receiving widget belongs to; the page's own top widget is a registered page.
    QWidget* w = static_cast<QWidget*>(watched);
    QWidget* page = nullptr;
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (PageRegistry::asPage(p) && PageRegistry::instance().find(p->objectName()) == p) {
            page = p;
            break;
        }
        if (p->isWindow()) {
            break;  // a dialog's keys are its own
        }
    }
    QWidget* form = page;
    if (!page) {
        // Anywhere else in the main window (the side bar or the ribbon after a click on one of
        // their entries, the frame around the pages, or no focus at all, when the key goes to the
        // window itself) the key is the shown page's, or the main window's when no page is shown.
        MDIForm1* main = MDIForm1::instance();
        if (!main || w->window() != main) {
            return false;
        }
        QWidget* shown = PageRegistry::instance().find(CurrentPageName);
        form = shown ? shown : main;
    }
    m_lastEvent = ke;
    m_lastReceiver = watched;
    m_lastTimestamp = ke->timestamp();
    m_lastKey = ke->key();
    m_lastModifiers = ke->modifiers();
    Module1::ProcessKey(form, ke->key(), ke->modifiers());
    // A key the shell took is not typed into the box that had the focus as well.
    return Shell::takesKey(ke->key(), ke->modifiers());
}
