#pragma once

// The flat header band of the tracking service's dialogs: light grey, lighter under the mouse;
// a click opens the service's home page in the user's browser.

#include <QPushButton>

class ServiceBanner : public QPushButton
{
    Q_OBJECT
public:
    ServiceBanner(int widthPx, int heightPx, QWidget* parent);

    // cmdRavenmark_Click
    void cmdRavenmark_Click();
};
