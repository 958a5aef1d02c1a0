#include "PreparationWait.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ErrorTrap.h"
#include "SplashAside.h"
#include "StartUpTexts.h"
#include "StoreGlobals.h"

PreparationWait::PreparationWait(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmBlank"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(StartUp::text(StartUp::TextId::PreparationWait), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    setMinimumSize(360, 120);
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(MinimumMs);
    m_timer1.setSingleShot(true);
    // A coarse timer may fire a little early; the wait is a promised minimum.
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, &PreparationWait::Timer1_Timer);
    // The questions of a first start (the older data to take over) open while it is up.
    SplashAside::watch(this);
}

void PreparationWait::Timer1_Timer()
{
    VBW_PROC("PreparationWait", "Timer1_Timer");
    m_timer1.stop();
    PreparationWaitDone = true;
    Q_EMIT done();
}
