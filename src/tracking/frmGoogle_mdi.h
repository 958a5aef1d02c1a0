#pragma once

// The Google service page of the main window (see ServiceBrowserPage).

#include "ServiceBrowserPage.h"

class frmGoogle_mdi : public ServicePageOf<frmGoogle_mdi>
{
    Q_OBJECT
public:
    using ServicePageOf::ServicePageOf;

    static Setup setup();
};
