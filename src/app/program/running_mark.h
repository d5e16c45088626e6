// Makes the running program known to its Windows installer and uninstaller, which must not replace
// or remove its files while it runs: a named mutex held for the life of the process. Elsewhere
// packages are replaced by the system's own means, and there is nothing to do.
#pragma once

namespace varnok {

// Takes the mark, once, as early in the start-up as possible; it goes when the process ends,
// however it ends. A mark that cannot be taken is logged (varnok.window) and the program runs on.
void MarkProgramRunning();

} // namespace varnok
