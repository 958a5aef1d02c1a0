#pragma once

// The error report: a folder "Error Report Files" in the user's data folder with the error, the
// call stack, the trace, version and system facts and a picture of the front window, handed to the
// user's mail program (a mailto: link) with the text on the clipboard.

#include <QString>

struct TrapContext;

namespace VBWPROTECTOR {

// The report folder with its trailing "/", or empty when the data folder is not an absolute path.
QString vbwReportFolder();
// The address reports go to: the setting Init\vbwReportAddress (no built-in address).
QString vbwReportAddress();
// "Error report for Velmora 2.0.0".
QString vbwReportSubject(const QString& project);

// After answer 8: empties the report folder and makes it anew.
void vbwPrepareReport(TrapContext& ctx);
// The report pass: writes the files, hands the report to the mail program and the clipboard, and
// shows the dialog again. Returns the dialog's answer (3 or 4).
int vbwReportPass(TrapContext& ctx);

}  // namespace VBWPROTECTOR
