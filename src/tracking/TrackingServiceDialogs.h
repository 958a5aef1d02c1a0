#pragma once

// The tracking command's windows as the tracking service's side shows them: the own tracking
// script dialog and the mailing-code wizard (which learns from the message whether it is
// tracked already).

#include "TrackingDialogs.h"

class TrackingServiceDialogs : public TrackingDialogs
{
public:
    QString insertTollimar(QWidget* parent) override;
    QString insertTracking(QWidget* parent, const std::function<QString()>& document) override;
};
