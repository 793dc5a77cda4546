// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How much later than the engine's own bounds a wall-clock check of the
// sound and player tests lets a thing happen, how much earlier than a
// recording dates it (a sound server starved of the CPU for a while makes
// up the time by playing at full speed, so its null sink's recording runs
// ahead of the wall clock), and how much longer or shorter a recorded tone
// may be. The plain build on PulseAudio needs none; a sanitizer build slows
// the engine's threads and starves the server, and the rig's 10 ms PipeWire
// graph on a busy two-core machine now and then drops or doubles a cycle.
// Set once, by the test program's main, from --timing-slack-ms.

namespace test {

double timingSlackMs();

}  // namespace test
