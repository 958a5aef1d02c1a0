/*
 * Arrow clicks and the Up and Down keys of the box both end in stepBy, which keeps no number of
 * its own: each step parses the box's text afresh and writes a whole number back.
 */
#include "UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "NumberText.h"

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent)
    , m_buddy(buddy)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
    , m_min(minimum)
    , m_max(maximum)
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    m_up->setFocusPolicy(Qt::NoFocus);
    m_down->setFocusPolicy(Qt::NoFocus);
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    // The arrow keys in the box step as the arrows do.
    if (m_buddy) {
        m_buddy->installEventFilter(this);
    }
}

void UpDown::stepBy(int steps)
{
    // The keys arrive through the box's event filter, so a disabled widget has to refuse them
    // here.
    if (!m_buddy || !isEnabled()) {
        return;
    }
    const double current = NumberText::read(m_buddy->text());
    double next = std::floor(current) + steps;
    // A fraction steps to its neighbouring whole number: 2.5 goes up to 3 and down to 2, where
    // floor minus one would give 1.
    if (steps < 0 && current != std::floor(current)) {
        next = std::floor(current);
    }
    // Clamping while still a double keeps a huge typed number from overflowing the integer
    // conversion.
    next = std::clamp(next, double(m_min), double(m_max));
    m_buddy->setText(QString::number(qint64(next)));
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height() / 2;
    m_up->setGeometry(0, 0, width(), h);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    m_down->setGeometry(0, h, width(), height() - h);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
