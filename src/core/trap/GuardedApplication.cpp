#include "GuardedApplication.h"

#include <QEvent>
#include <QMetaObject>

#include "ErrorTrap.h"
#include "TrapDesktop.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv)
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

bool GuardedApplication::deliverGuarded(QObject* receiver, QEvent* event, const std::function<bool()>& deliver)
{
    const QString procedure = QStringLiteral("event %1").arg(event ? int(event->type()) : 0);
    try {
        return deliver();
    } catch (const vbwProgramEnded&) {
        // The user chose End inside the handler: the event loop ends here.
        QCoreApplication::exit(0);
    } catch (const std::exception& e) {
        // Retry cannot run an event again: every answer but End goes on with the next event.
        try {
            const auto* runtime = dynamic_cast<const RuntimeError*>(&e);
            vbwTrapError(runtime ? runtime->number() : VBWPROTECTOR::numberOf(e),
                         runtime ? runtime->description() : QString::fromLocal8Bit(e.what()),
                         QString::fromLatin1(vbwProjectName),
                         objectOf(receiver), procedure, 0);
        } catch (const vbwProgramEnded&) {
            QCoreApplication::exit(0);
        }
    } catch (...) {
        try {
            vbwTrapError(RuntimeError::ProcessorFault, QStringLiteral("Unknown exception"), QString::fromLatin1(vbwProjectName),
                         objectOf(receiver), procedure, 0);
        } catch (const vbwProgramEnded&) {
            QCoreApplication::exit(0);
        }
    }
    return false;
}
