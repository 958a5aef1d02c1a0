#pragma once

// The server settings a set-up window hands back when it closes (a profile chosen with Use, the
// relay a port wizard found): the send page applies them through its own change handling, in
// this order: the route, the server, its port, the login, the direct retry, SSL. What a window
// leaves unset stays as the page has it. The windows never read or write the page.

#include <QString>

#include <optional>

struct ServerChoice
{
    std::optional<bool> relay;  // true: through the server
    QString server;
    QString port;
    bool authenticate = false;
    QString userName;
    QString password;
    std::optional<bool> retryDirect;
    std::optional<bool> ssl;
};
