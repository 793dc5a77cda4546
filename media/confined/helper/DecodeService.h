// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The decoder's work: it answers the player's sessions one at a time
// (DecoderProtocol.h), decoding each clip into the shared ring while the
// ring has room, until the player closes the session or its socket.

#include "SharedRing.h"

namespace mc::decoder {

// Says Ready, then serves sessions on kControlFd until the player's socket
// closes.
void serveSessions(const RingMapping& ring);

}  // namespace mc::decoder
