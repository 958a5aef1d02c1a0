#pragma once

// The error dialog behind an interface, so tests can answer it. The real one is vbwFrmErrHandler.

#include <QString>

class ErrorDialogService
{
public:
    struct Request
    {
        QString shortErrorText;  // the text shown at the top
        bool reportPass = false;  // second showing, after the report was made
        QString reportPath;  // the finished report (folder or archive), when there is one
    };
    struct Result
    {
        int answer = 4;  // 3 Abort, 4 Retry (also closing), 8 Report Error
        QString circumstances;  // what the user typed before Report Error
    };

    virtual ~ErrorDialogService() = default;
    virtual Result showErrorDialog(const Request& request) = 0;

    // The service in use: the real dialog unless a test installed another one.
    static ErrorDialogService& instance();
    // Installs `service` (not owned); nullptr restores the real dialog.
    static void setInstance(ErrorDialogService* service);
};
