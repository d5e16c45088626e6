// The texts the program's log lines are made of: the system's error text, and the program's
// 8-bit texts. The categories themselves are declared beside the code that logs through them
// (port_link: varnok.serial, varnok.cat, varnok.net; error_boxes; main_window), all under
// "varnok.*", quiet unless switched on, e.g. with
// QT_LOGGING_RULES="varnok.*=true".
#pragma once

#include <QString>

#include <string_view>

namespace varnok {

// The system's text for an error code (errno here, GetLastError() on Windows), with the code.
QString SystemErrorText(int code);

// The program's 8-bit texts (answers of the radio, numbers) are in the Windows Cyrillic code page.
QString FromText(std::string_view text);

// The same for bytes a peer sent, as one log line: control characters written as escapes (\n,
// \r, \t, \x01), and a backslash doubled, so that a line end in an answer shows as such.
QString EscapedText(std::string_view text);

} // namespace varnok
