#pragma once

// The up-down arrows beside a number box of the send page. The box stays a plain text box that
// keeps whatever is typed, out of range or not; only the arrows stop at the range: a step reads
// the box's number, adds or takes one and writes the result, held within minimum and maximum.

#include <QWidget>

class QLineEdit;
class QToolButton;

class UpDown : public QWidget
{
    Q_OBJECT

public:
    UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent = nullptr);

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    void setMaximum(int maximum) { m_max = maximum; }
    QLineEdit* buddy() const { return m_buddy; }

    // One arrow click: +1 or -1.
    void stepBy(int steps);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_min;
    int m_max;
};
