// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The multimedia device: a WaveAudio player driven member by member.
//
// "Open" opens FileName (an "Open" while a clip is open closes that clip
// first), "play" plays it, "close" stops and closes; commands match without
// regard to case. Wait and Notify hold for the next command only. Mode reads
// 526 from an accepted "play" until the clip has played out, 525 once it has
// ended or stopped, 524 while nothing is open. Shareable has no meaning on
// Linux, where a sound server mixes every stream: it is taken and ignored.

#include <functional>
#include <memory>
#include <string>

#include "AudioEngine.h"
#include "ClipOpener.h"
#include "MediaServices.h"

namespace mc {

class MciDevice final : public MciControl {
 public:
  MciDevice(AudioEngine& engine, ClipOpener& clips);

  void put(MciMember member, const MciValue& value) override;
  MciValue get(MciMember member) override;

  // The completion signal a command asks for with Notify: the command's
  // name, once it is done (for a "play", once the clip has ended and the
  // device has noticed, at the next read of Mode or the next command).
  // Test-only: the commands never listen for it, and the window sets none.
  void setNotifyHandler(std::function<void(const WideText& command)> handler) {
    notifyHandler_ = std::move(handler);
  }

 private:
  void carryOut(const WideText& command);
  void open();
  void play(bool wait);
  void close();
  std::int32_t mode();
  void signalCompletion(const WideText& command);
  void checkPlayEnded();

  std::unique_ptr<Voice> voice_;
  WideText deviceType_;
  WideText fileName_;
  bool wait_ = false;
  bool notify_ = false;
  bool shareable_ = false;

  bool isOpen_ = false;
  std::string openPath_;  // what "Open" opened, for a replay
  ClipOpener& clips_;
  std::unique_ptr<Clip> clip_;  // opened, not yet handed to the voice
  bool playNotifyPending_ = false;
  std::function<void(const WideText&)> notifyHandler_;
};

}  // namespace mc
