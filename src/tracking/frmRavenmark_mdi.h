#pragma once

// The Ravenmark service page of the main window (see ServiceBrowserPage).

#include "ServiceBrowserPage.h"

class frmRavenmark_mdi : public ServicePageOf<frmRavenmark_mdi>
{
    Q_OBJECT
public:
    using ServicePageOf::ServicePageOf;

    static Setup setup();
};
