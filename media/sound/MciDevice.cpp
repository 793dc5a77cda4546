// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "MciDevice.h"

#include <utility>

#include "AsciiCase.h"
#include "DrivePath.h"
#include "Report.h"

namespace mc {
namespace {

template <typename T>
const T& expect(MciMember member, const MciValue& value) {
  if (const T* v = std::get_if<T>(&value)) return *v;
  throw MciTypeMismatch(std::string("MMControl1.") + mciMemberName(member) +
                        ": value of the wrong type");
}

}  // namespace

// Makes one voice for this device, taken from the engine once and kept for its whole life.
MciDevice::MciDevice(AudioEngine& engine, ClipOpener& clips)
    : voice_(engine.newVoice("device")), clips_(clips) {}

// A truth member stores any nonzero value as on, so 1 counts as true just like -1; a value of the
// wrong kind throws from expect before anything is stored.
void MciDevice::put(MciMember member, const MciValue& value) {
  switch (member) {
    case MciMember::DeviceType:
      deviceType_ = expect<WideText>(member, value);
      return;
    case MciMember::FileName:
      fileName_ = expect<WideText>(member, value);
      return;
    case MciMember::Command:
      carryOut(expect<WideText>(member, value));
      return;
    case MciMember::Notify:
      notify_ = expect<MciTruth>(member, value) != MCI_FALSE;
      return;
    case MciMember::Wait:
      wait_ = expect<MciTruth>(member, value) != MCI_FALSE;
      return;
    case MciMember::Shareable:
      shareable_ = expect<MciTruth>(member, value) != MCI_FALSE;
      return;
    case MciMember::Mode:
      break;
  }
  throw MciTypeMismatch(std::string("MMControl1.") + mciMemberName(member) + " cannot be written");
}

MciValue MciDevice::get(MciMember member) {
  switch (member) {
    case MciMember::DeviceType:
      return deviceType_;
    case MciMember::FileName:
      return fileName_;
    case MciMember::Notify:
      // Reads back the canonical truth value, so a Notify written as 1 reads -1.
      return notify_ ? MCI_TRUE : MCI_FALSE;
    case MciMember::Wait:
      return wait_ ? MCI_TRUE : MCI_FALSE;
    case MciMember::Shareable:
      return shareable_ ? MCI_TRUE : MCI_FALSE;
    case MciMember::Mode:
      return mode();
    case MciMember::Command:
      break;
  }
  throw MciTypeMismatch(std::string("MMControl1.") + mciMemberName(member) + " cannot be read");
}

void MciDevice::carryOut(const WideText& command) {
  // Runs first so a pending play's completion is signalled before this command acts, for instance
  // before close clears the pending flag.
  checkPlayEnded();
  // Wait and Notify govern this command only.
  const bool wait = std::exchange(wait_, false);
  const bool notify = std::exchange(notify_, false);
  const WideText name = lowerAscii(command);
  if (name == u"open") {
    open();
  } else if (name == u"play") {
    play(wait);
    // A play that is still sounding defers its signal until checkPlayEnded sees the voice stop; a
    // play that waited it out or never started signals at once below.
    if (notify && voice_->playing()) {
      playNotifyPending_ = true;
      return;
    }
  } else if (name == u"close") {
    close();
  } else {
    report("MMControl1: unknown command \"%s\"", toSystemCodePage(command).c_str());
    return;
  }
  if (notify) signalCompletion(name);
}

void MciDevice::open() {
  // The old clip is closed even when the new device type is refused, leaving the device closed.
  if (isOpen_) close();
  if (lowerAscii(deviceType_) != u"waveaudio") {
    report("MMControl1: cannot open a \"%s\" device", toSystemCodePage(deviceType_).c_str());
    return;
  }
  const std::string path = resolveMediaPath(toSystemCodePage(fileName_));
  clip_ = clips_.open(path, "open");
  // A clip that fails to open leaves isOpen_ false and openPath_ untouched.
  if (!clip_) return;
  openPath_ = path;
  isOpen_ = true;
}

void MciDevice::play(bool wait) {
  // A play while the voice still sounds is ignored; clip_ is empty after any earlier play because
  // the clip was moved into the voice.
  if (!isOpen_ || voice_->playing()) return;
  if (!clip_) {  // played before: play it again from the start
    clip_ = clips_.open(openPath_, "open");
    if (!clip_) return;
  }
  if (voice_->play(std::move(clip_)) && wait) voice_->waitUntilEnded();
}

void MciDevice::close() {
  voice_->stop();
  clip_.reset();
  openPath_.clear();
  isOpen_ = false;
  // Closing drops a pending play notification without signalling it.
  playNotifyPending_ = false;
}

std::int32_t MciDevice::mode() {
  checkPlayEnded();
  // Checks for a finished play before reading, so Mode is also where a deferred play signal fires.
  if (!isOpen_) return MCI_MODE_NOT_OPEN;
  return voice_->playing() ? MCI_MODE_PLAY : MCI_MODE_STOP;
}

void MciDevice::checkPlayEnded() {
  if (playNotifyPending_ && !voice_->playing()) {
    playNotifyPending_ = false;
    signalCompletion(u"play");
  }
}

void MciDevice::signalCompletion(const WideText& command) {
  if (notifyHandler_) notifyHandler_(command);
}

}  // namespace mc
