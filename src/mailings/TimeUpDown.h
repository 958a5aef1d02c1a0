#pragma once

// The up-down arrows of the picker's hour and minute: a value from 0 to 100000 in steps of 1,
// moved by its two arrows; Change fires whenever the value changes. The picker keeps the hour and
// the minute as the value modulo 24 and 60, so the arrows wrap.

#include <QWidget>

class QToolButton;

class TimeUpDown : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 100000;

    explicit TimeUpDown(QWidget* parent = nullptr);

    int value() const { return m_value; }
    // Held within the range; Change fires when the value moves.
    void setValue(int value);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

Q_SIGNALS:
    void Change();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_value = 0;
};
