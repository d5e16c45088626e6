// Checks of the TCP layer's Winsock backend, run on Windows or under wine against a radio served
// on 127.0.0.1 from a thread of the same program: connecting and its refusal, both protocols'
// questions, a silent server and a closed connection; a name whose first address never answers,
// and urgent data pending; and the program's own listener.
#pragma once

namespace varnok::smoke {

// Prints each failed check on stderr; true when all passed.
bool RunNetChecks();

} // namespace varnok::smoke
