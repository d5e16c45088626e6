// The program's log: every category it logs through, all under "varnok.*" and quiet below the
// level each names unless switched on (QT_LOGGING_RULES="varnok.*=true"), and the texts its lines
// are made of: the system's error text and the program's 8-bit texts.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <string_view>

namespace varnok {

// "varnok.serial": opening, setting up and losing the ports.
Q_DECLARE_LOGGING_CATEGORY(LogSerial)
// "varnok.cat": the CAT question and what its answers mean.
Q_DECLARE_LOGGING_CATEGORY(LogCat)
// "varnok.net": connecting to and losing a network server.
Q_DECLARE_LOGGING_CATEGORY(LogNet)
// "varnok.ports": what each look for the port boxes' lists found, and what went wrong in one.
Q_DECLARE_LOGGING_CATEGORY(LogPorts)
// "varnok.settings": where the settings were read from and written to, and what of them was not
// used.
Q_DECLARE_LOGGING_CATEGORY(LogSettings)
// "varnok.look": the font the window is drawn in.
Q_DECLARE_LOGGING_CATEGORY(LogLook)
// "varnok.window": what a box would have said once the program is ending. On by default for
// warnings, as nobody is left to read a box.
Q_DECLARE_LOGGING_CATEGORY(LogWindow)

// The system's text for an error code (errno here, GetLastError() on Windows), with the code.
QString SystemErrorText(int code);

// The program's 8-bit texts (answers of the radio, numbers) are in the Windows Cyrillic code page.
QString FromText(std::string_view text);

// The same for bytes a peer sent, as one log line: control characters written as escapes (\n,
// \r, \t, \x01), and a backslash doubled, so that a line end in an answer shows as such.
QString EscapedText(std::string_view text);

} // namespace varnok
