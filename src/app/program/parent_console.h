// A windowed Windows program starts with no console, so whatever it prints is lost unless its
// output was redirected; this lets the command-line answers (--help, --version, a refused option)
// reach the console the program was typed into. Elsewhere there is nothing to do.
#pragma once

namespace varnok {

// Points standard output and error that lead nowhere at the parent process's console, if it has
// one. Streams already redirected to a file or a pipe are left as they are.
void UseParentConsole();

} // namespace varnok
