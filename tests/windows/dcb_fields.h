// Reaching into the DCB that LineSettings carries, for the smoke program's flow-control check;
// kept behind plain bytes because windows.h turns the serial layer's names into macros.
#pragma once

namespace varnok::smoke {

// Sets every mode that would take RTS or DTR away from the program or let the driver hold the
// flow.
void AskForHandshakes(unsigned char* platformState);

// Whether none of those modes is on and the port is in binary mode.
bool LinesUnderProgramControl(const unsigned char* platformState);

} // namespace varnok::smoke
