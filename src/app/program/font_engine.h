// Which font rasteriser draws the window. On Windows Qt draws text through GDI unless told
// otherwise; we ask it for FreeType there, the rasteriser of the Linux program, so that the window
// looks and measures alike on both. Elsewhere there is nothing to choose.
#pragma once

namespace varnok {

// Before the QApplication exists. A platform chosen by the user (QT_QPA_PLATFORM, -platform) wins.
void ChooseFontEngine();

} // namespace varnok
