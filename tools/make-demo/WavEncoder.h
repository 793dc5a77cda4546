// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Turns a signal into the bytes of a WAV file.
#pragma once

#include <QByteArray>

#include "Synth.h"

namespace makedemo {

// A mono WAV file of 16-bit PCM at kRate samples a second. Samples beyond ±1
// are clipped.
QByteArray encodeWav(const Signal& signal);

}  // namespace makedemo
