#include "GuardedApplication.h"

#include <QEvent>
#include <QMetaObject>
#include <QScopeGuard>

#include "ErrorTrap.h"
#include "TrapDesktop.h"

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    VBWPROTECTOR::installDesktop();
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    return deliverGuarded(receiver, event, [&]() { return QApplication::notify(receiver, event); });
}

namespace {

QString objectOf(QObject* receiver)
{
    if (!receiver) {
        return QStringLiteral("Application");
    }
    const QString name = receiver->objectName();
    return name.isEmpty() ? QString::fromLatin1(receiver->metaObject()->className()) : name;
}

}  // namespace

bool GuardedApplication::deliverGuarded(
    QObject* receiver, QEvent* event, const std::function<bool()>& deliver)
{
    const QEvent::Type type = event ? event->type() : QEvent::None;
    // The error box never opens inside a timer's or a socket's callback: the session or the timer
    // would go on under it, half way through its step. It comes from the event loop instead.
    const bool inCallback = type == QEvent::Timer || type == QEvent::SockAct || type == QEvent::SockClose;
    const auto report = [inCallback, type](int number, const QString& description, const QString& object) {
        const QString procedure = QStringLiteral("event %1").arg(int(type));
        const auto trap = [number, description, object, procedure] {
            try {
                vbwTrapError(number, description, QString::fromLatin1(vbwProjectName), object, procedure, 0);
            } catch (const vbwProgramEnded&) {
                QCoreApplication::exit(0);
            }
        };
        if (inCallback && QCoreApplication::instance()) {
            // One such box at a time: a handler that fails at every turn of its timer or socket
            // would otherwise put a box over the last one at each turn.
            static bool pending = false;
            if (pending) {
                return;
            }
            pending = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [trap] {
                    const auto done = qScopeGuard([] { pending = false; });
                    trap();
                },
                Qt::QueuedConnection);
        } else {
            trap();
        }
    };
    try {
        return deliver();
    } catch (const vbwProgramEnded&) {
        // The user chose End inside the handler: the event loop ends here.
        QCoreApplication::exit(0);
    } catch (const std::exception& e) {
        // Retry cannot run an event again: every answer but End goes on with the next event.
        const auto* runtime = dynamic_cast<const RuntimeError*>(&e);
        report(runtime ? runtime->number() : VBWPROTECTOR::numberOf(e),
            runtime ? runtime->description() : QString::fromLocal8Bit(e.what()), objectOf(receiver));
    } catch (...) {
        report(RuntimeError::ProcessorFault, QStringLiteral("Unknown exception"), objectOf(receiver));
    }
    return false;
}
