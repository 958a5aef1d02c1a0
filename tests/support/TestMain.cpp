// The main() of the test programs with windows: a QApplication that keeps track of which event
// it is handling, so that a box opened inside a timer's or a socket's callback is found.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstring>
#include <vector>

#include "CallbackProbe.h"
#include "TestRun.h"

namespace {

struct Delivery
{
    QObject* receiver;
    QEvent::Type type;
};

thread_local std::vector<Delivery> t_deliveries;

class WatchingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        t_deliveries.push_back({receiver, event->type()});
        struct Pop
        {
            ~Pop() { t_deliveries.pop_back(); }
        } pop;
        return QApplication::notify(receiver, event);
    }
};

QString ownerOf(const QObject* o)
{
    const QObject* parent = o->parent();
    return parent ? QString::fromLatin1(parent->metaObject()->className()) : QStringLiteral("no owner");
}

// Read while the event is being handled, so its receiver is still there.
QString currentCallback()
{
    if (t_deliveries.empty()) {
        return QString();
    }
    const Delivery& d = t_deliveries.back();
    if (d.type == QEvent::Timer) {
        const bool singleShot = std::strcmp(d.receiver->metaObject()->className(), "QSingleShotTimer") == 0;
        // The scripted hand of the tests acts from a timer of its own, as a person's hand comes
        // from outside the program.
        if ((qobject_cast<QTimer*>(d.receiver) && d.receiver->objectName() != QLatin1String("scripted hand"))
            || singleShot) {
            return QStringLiteral("a timer's timeout (%1 of %2)")
                .arg(singleShot ? QStringLiteral("a single shot") : d.receiver->objectName(), ownerOf(d.receiver));
        }
    } else if ((d.type == QEvent::SockAct || d.type == QEvent::SockClose) && qobject_cast<QSocketNotifier*>(d.receiver)) {
        return QStringLiteral("a socket's notification (of %1)").arg(ownerOf(d.receiver));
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
