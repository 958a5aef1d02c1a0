#pragma once

#include <QTimer>
#include <QWidget>

// The waiting window shown while the default data folder is prepared for the first time. Timer1
// (2000 ms, off until switched on) switches itself off and sets PreparationWaitDone.
class PreparationWait : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MinimumMs = 2000;

    explicit PreparationWait(QWidget* parent = nullptr);
    QTimer* Timer1() { return &m_timer1; }

Q_SIGNALS:
    void done();

private:
    void Timer1_Timer();
    QTimer m_timer1;
};
