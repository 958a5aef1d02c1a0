/*
 * Hides a watched window while any dialog of the program is open and shows it again afterwards. An
 * application-wide event filter collects the dialogs as they show and drops them as they hide.
 * When none is left visible, a single-shot timer starts, and comeBack checks once more before
 * showing the window.
 */
#include "SplashAside.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

void SplashAside::watch(QWidget* window)
{
    if (window) {
        // The watched window is the parent and deletes this object with itself.
        new SplashAside(window);
    }
}

bool SplashAside::asks(const QWidget* window)
{
    return qobject_cast<const QDialog*>(window) || window->isModal() || window->windowType() == Qt::Dialog;
}

SplashAside::SplashAside(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    m_back.setSingleShot(true);
    m_back.setInterval(ComeBackMs);
    connect(&m_back, &QTimer::timeout, this, &SplashAside::comeBack);
    qApp->installEventFilter(this);
}

bool SplashAside::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the program itself shows or hides; a window the desktop unmaps (minimised, another
    // desktop) changes nothing here.
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || event->spontaneous()
        || !watched->isWidgetType()) {
        return false;
    }
    auto* w = static_cast<QWidget*>(watched);
    if (w == m_window || !w->isWindow()) {
        return false;
    }
    if (event->type() == QEvent::Show) {
        if (!asks(w)) {
            return false;
        }
        if (!m_boxes.contains(w)) {
            m_boxes.append(w);
        }
        // A dialog that opens during the delay cancels the pending return.
        m_back.stop();
        // The show event comes before the window is mapped: the box maps with nothing above it.
        if (m_window && m_window->isVisible()) {
            m_window->hide();
            // Set only when the window was hidden here, so one that was already hidden is not
            // brought up by comeBack.
            m_aside = true;
        }
    } else if (m_boxes.removeAll(w) > 0 && m_aside && !boxesUp()) {
        m_back.start();
    }
    return false;
}

bool SplashAside::boxesUp()
{
    // A destroyed box leaves a null QPointer behind, which must go before the loop dereferences
    // the entries.
    m_boxes.removeAll(nullptr);
    for (const QPointer<QWidget>& b : std::as_const(m_boxes)) {
        if (b->isVisible()) {
            return true;
        }
    }
    return false;
}

void SplashAside::comeBack()
{
    if (!m_aside || boxesUp()) {
        return;
    }
    m_aside = false;
    if (m_window) {
        m_window->show();
    }
}
