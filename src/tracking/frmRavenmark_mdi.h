#pragma once

// The Ravenmark service page of the main window (see ServiceBrowserPage).

#include "ServiceBrowserPage.h"

class frmRavenmark_mdi : public ServiceBrowserPage
{
    Q_OBJECT
public:
    explicit frmRavenmark_mdi(QWidget* parent = nullptr);

    // Registers the page's factory with the shell's page registry (before the main window loads).
    static void registerPage();
    static Spec spec();
};
