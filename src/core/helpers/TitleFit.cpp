#include "TitleFit.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace TitleFit {

namespace {

QFont titleFont()
{
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

// Widens its window once, when the window is first shown: the title is in the window's language
// by then, which it is not yet while the window is being made.
class FirstShow : public QObject
{
public:
    explicit FirstShow(QWidget* window)
        : QObject(window)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window && window->isWindow()) {
            window->removeEventFilter(this);
            const int wanted = std::min(needed(window), window->maximumWidth());
            if (window->width() < wanted) {
                window->resize(wanted, window->height());
            }
            deleteLater();
        }
        return false;
    }
};

}  // namespace

QString shownTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    // The placeholder of a modified document's mark: "*" while modified, else nothing.
    title.replace(QLatin1String("[*]"), window->isWindowModified() ? QStringLiteral("*") : QString());
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !title.endsWith(program)) {
        title = title.isEmpty() ? program : title + QStringLiteral(" \u2014 ") + program;
    }
    return title;
}

int frameAllowance(const QFont& font)
{
    const int button = QFontMetrics(font).height() + 4;
    return 4 * button + 16;
}

int needed(const QWidget* window)
{
    const QFont font = titleFont();
    return QFontMetrics(font).horizontalAdvance(shownTitle(window)) + frameAllowance(font);
}

bool fits(const QWidget* window)
{
    return window->width() >= needed(window);
}

void keepWhole(QWidget* window)
{
    if (!window) {
        return;
    }
    for (const QObject* child : window->children()) {
        if (dynamic_cast<const FirstShow*>(child)) {
            return;
        }
    }
    window->installEventFilter(new FirstShow(window));
}

}  // namespace TitleFit
