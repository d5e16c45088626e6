// The program's log: one category per concern, quiet unless switched on, e.g. with
// QT_LOGGING_RULES="varnok.*=true". It records causes (which port, which call, which error) so
// that a bug report can carry them; what the operator must know is still shown in the window.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace varnok {

Q_DECLARE_LOGGING_CATEGORY(LogCat)      // "varnok.cat": the CAT link to Pow.SDR
Q_DECLARE_LOGGING_CATEGORY(LogSerial)   // "varnok.serial": opening and setting up the ports
Q_DECLARE_LOGGING_CATEGORY(LogSettings) // "varnok.settings": the settings file

// The system's text for an error code (errno here, GetLastError() on Windows), with the code.
QString SystemErrorText(int code);

} // namespace varnok
