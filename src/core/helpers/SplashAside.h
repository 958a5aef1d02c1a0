#pragma once

// The windows that stay above every other while the program starts (the splash, the wait of a first
// start) must never cover a question. A watched window steps aside whenever a box, prompt or dialog
// of the program opens: it hides before the box is mapped, so the box is the window on top, active,
// with its title bar; it comes back once the last such box has closed (a moment later, so that the
// next question of a sequence finds it still aside rather than flickering over it).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class SplashAside : public QObject
{
    Q_OBJECT
public:
    // Watches `window` for as long as it lives.
    static void watch(QWidget* window);
    // True for a window a person has to read or answer: a dialog, a box, a modal window.
    static bool asks(const QWidget* window);
    // How long after the last box closed the watched window comes back.
    static constexpr int ComeBackMs = 250;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SplashAside(QWidget* window);
    bool boxesUp();
    void comeBack();

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_boxes;
    bool m_aside = false;
    QTimer m_back;
};
