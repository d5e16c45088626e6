// Puts what the tuning-frequency display shows into the log (varnok.cat, debug level): a run
// nobody watches, under wine in the end-to-end test or at an operator's desk for a bug report,
// still says what the operator would have seen. The display itself stays the window's.
#pragma once

class QWidget;

namespace varnok {

// Logs every new text of the form's OutFrequency box from now on; nothing when it has none.
void LogShownFrequency(const QWidget& form);

} // namespace varnok
