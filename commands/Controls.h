// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// What the commands see of the window: the members of its controls they use,
// and nothing more. The window implements these; tests put recording
// stand-ins in their place.
//
// Every read and write of a File1 or Timer1 member can fail. A failure throws
// ControlFailure, which stops the command at that step: commands never catch
// it, the window's event dispatcher reports it.

#include <cstdint>
#include <stdexcept>

#include "MediaServices.h"

namespace mc {

class ControlFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// File1, the clip list.
class ClipListControl {
 public:
  virtual ~ClipListControl() = default;
  // The selected entry's clip name, or empty text while none is selected.
  virtual WideText FileName() = 0;
  // The selected position, 0 for the first entry, -1 for none.
  virtual std::int16_t ListIndex() = 0;
  // Selects position (and scrolls to it), or with -1 removes the selection.
  // Any position outside -1..ListCount()-1 is refused with ControlFailure.
  virtual void setListIndex(std::int16_t position) = 0;
  virtual std::int16_t ListCount() = 0;
};

// Timer1, the autoplay poll.
class TimerControl {
 public:
  virtual ~TimerControl() = default;
  virtual void setInterval(std::int32_t milliseconds) = 0;
  // Ticks come while enabled, the first one Interval after enabling.
  virtual void setEnabled(bool enabled) = 0;
};

// The program itself.
class ProgramControl {
 public:
  virtual ~ProgramControl() = default;
  // Ends the program at once: no further event is handled.
  virtual void End() = 0;
};

// Everything the commands reach, by the names the window gives it.
struct PlayerControls {
  ClipListControl& File1;
  TimerControl& Timer1;
  MciControl& MMControl1;
  SoundCall& sound;
  ProgramLauncher& launcher;
  ProgramControl& program;
};

}  // namespace mc
