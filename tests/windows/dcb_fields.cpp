// The DCB's flow-control fields, read and written through a copy so that the byte buffer's
// alignment does not matter.
#include "dcb_fields.h"

#include <cstring>

#include <windows.h>

namespace varnok::smoke {

void AskForHandshakes(unsigned char* platformState) {
    DCB dcb;
    std::memcpy(&dcb, platformState, sizeof dcb);
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    std::memcpy(platformState, &dcb, sizeof dcb);
}

bool LinesUnderProgramControl(const unsigned char* platformState) {
    DCB dcb;
    std::memcpy(&dcb, platformState, sizeof dcb);
    return dcb.fRtsControl != RTS_CONTROL_HANDSHAKE && dcb.fRtsControl != RTS_CONTROL_TOGGLE &&
           dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && !dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow &&
           !dcb.fOutX && !dcb.fInX && dcb.fBinary;
}

} // namespace varnok::smoke
