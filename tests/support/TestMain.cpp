// The main() of the test programs: a QApplication that keeps track of which event it is
// handling, so that a box opened, or an event loop turned, inside a timer's or a socket's
// callback is found.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CallbackProbe.h"
#include "TestRun.h"

namespace {

enum class Callback { None, Timer, SingleShot, Socket };

struct Delivery
{
    QObject* receiver;
    QEvent::Type type;
    Callback callback;
    // Kept from the start of the delivery: the receiver may be gone by the time a loop inside
    // it is found.
    QString name;
    QString owner;
    bool waitReported = false;
};

thread_local std::vector<Delivery> t_deliveries;

QString ownerOf(const QObject* o)
{
    const QObject* parent = o->parent();
    return parent ? QString::fromLatin1(parent->metaObject()->className()) : QStringLiteral("no owner");
}

Callback callbackOf(QObject* receiver, QEvent::Type type)
{
    if (type == QEvent::Timer) {
        if (std::strcmp(receiver->metaObject()->className(), "QSingleShotTimer") == 0) {
            return Callback::SingleShot;
        }
        // The scripted hand of the tests acts from a timer of its own, as a person's hand comes
        // from outside the program.
        if (qobject_cast<QTimer*>(receiver) && receiver->objectName() != QLatin1String("scripted hand")) {
            return Callback::Timer;
        }
    } else if ((type == QEvent::SockAct || type == QEvent::SockClose)
        && qobject_cast<QSocketNotifier*>(receiver)) {
        return Callback::Socket;
    }
    return Callback::None;
}

QString describe(const Delivery& d)
{
    switch (d.callback) {
    case Callback::Timer:
        return QStringLiteral("a timer's timeout (%1 of %2)").arg(d.name, d.owner);
    case Callback::SingleShot:
        return QStringLiteral("a timer's timeout (a single shot of %1)").arg(d.owner);
    case Callback::Socket:
        return QStringLiteral("a socket's notification (of %1)").arg(d.owner);
    case Callback::None:
        break;
    }
    return QString();
}

class WatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const Callback callback = callbackOf(receiver, type);
        if (callback != Callback::None && !t_deliveries.empty() && CallbackProbe::waitsOnPurpose == 0) {
            reportLoopInsideACallback();
        }
        Delivery d{receiver, type, callback, QString(), QString()};
        if (callback != Callback::None) {
            d.name = receiver->objectName();
            d.owner = ownerOf(receiver);
        }
        t_deliveries.push_back(std::move(d));
        struct Pop
        {
            ~Pop() { t_deliveries.pop_back(); }
        } pop;
        return QApplication::notify(receiver, event);
    }

private:
    // A timer or a socket can only be handled while another event is still being handled when
    // an event loop turns inside that handling: a wait. Inside a timer's or a socket's callback
    // the program must never wait.
    static void reportLoopInsideACallback()
    {
        for (auto it = t_deliveries.rbegin(); it != t_deliveries.rend(); ++it) {
            if (it->callback == Callback::None) {
                continue;
            }
            if (!it->waitReported) {
                it->waitReported = true;
                ADD_FAILURE() << "an event loop turned (a wait) inside " << describe(*it).toStdString();
            }
            return;
        }
    }
};

// Read while the event is being handled, so its receiver is still there. Any callback under way
// counts, not only the innermost delivery: an event sent from inside a callback (a window closed,
// shown or focused there) is handled inside it too.
QString currentCallback()
{
    for (auto it = t_deliveries.rbegin(); it != t_deliveries.rend(); ++it) {
        if (it->callback != Callback::None) {
            return describe(*it);
        }
    }
    return QString();
}

}  // namespace

int main(int argc, char** argv)
{
    CallbackProbe::current = &currentCallback;
    return runTestProgram(argc, argv, [](int& c, char** v) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return std::unique_ptr<QCoreApplication>(new WatchingApplication(c, v));
    });
}
