/*
 * Keeps one integer that two auto-repeating arrow buttons move by one. Both arrows go through
 * setValue(), which clamps, stores and then signals, so a listener that reads value() in its slot
 * sees the new number.
 */
#include "TimeUpDown.h"

#include <QToolButton>

#include <algorithm>

#include "ErrorTrap.h"

TimeUpDown::TimeUpDown(QWidget* parent)
    : QWidget(parent)
{
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setArrowType(Qt::UpArrow);
    m_up->setAutoRepeat(true);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("down"));
    m_down->setArrowType(Qt::DownArrow);
    m_down->setAutoRepeat(true);
    connect(m_up, &QToolButton::clicked, this, [this] { setValue(m_value + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { setValue(m_value - 1); });
}

void TimeUpDown::setValue(int value)
{
    VBW_PROC("TimeUpDown", "setValue");
    value = std::clamp(value, Minimum, Maximum);
    // At the ends of the range a further click clamps to the same value and stays silent.
    if (value == m_value) {
        return;
    }
    m_value = value;
    Q_EMIT Change();
}

void TimeUpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 19 gives 9 and 10.
    m_down->setGeometry(0, half, width(), height() - half);
}
