// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The three media services the player's commands call: the waveform-sound
// call, the multimedia device and the program launch. The commands see only
// these interfaces; WaveSound, MciDevice and ProgramLaunch are the real ones.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include "WideText.h"

namespace mc {

// --- Waveform-sound call -------------------------------------------------

inline constexpr std::uint32_t SND_SYNC = 0x0000;   // return once the sound has played out
inline constexpr std::uint32_t SND_ASYNC = 0x0001;  // return at once; the sound plays on

class SoundCall {
 public:
  virtual ~SoundCall() = default;
  // Plays the sound file name (8-bit text), cutting off this call's previous
  // sound. Returns 1 if a sound was started, 0 if not.
  virtual std::int32_t sndPlaySoundA(const std::string& name, std::uint32_t flags) = 0;
};

// --- Multimedia device ----------------------------------------------------

// The device's members, reached by number.
enum class MciMember : int {
  DeviceType = 21,
  FileName = 22,
  Command = 23,
  Notify = 24,
  Wait = 25,
  Shareable = 26,
  Mode = 35,
};

// A member's name, for messages.
inline const char* mciMemberName(MciMember member) {
  switch (member) {
    case MciMember::DeviceType:
      return "DeviceType";
    case MciMember::FileName:
      return "FileName";
    case MciMember::Command:
      return "Command";
    case MciMember::Notify:
      return "Notify";
    case MciMember::Wait:
      return "Wait";
    case MciMember::Shareable:
      return "Shareable";
    case MciMember::Mode:
      return "Mode";
  }
  return "?";
}

// Truth values as the device takes them: 16-bit, true is -1.
using MciTruth = std::int16_t;
inline constexpr MciTruth MCI_TRUE = -1;
inline constexpr MciTruth MCI_FALSE = 0;

// What a member holds: a truth value, a 32-bit number (Mode) or wide text.
using MciValue = std::variant<MciTruth, std::int32_t, WideText>;

inline constexpr std::int32_t MCI_MODE_NOT_OPEN = 524;
inline constexpr std::int32_t MCI_MODE_STOP = 525;
inline constexpr std::int32_t MCI_MODE_PLAY = 526;

// A member written with a value of the wrong kind, or read where it cannot
// be read: the call fails as a whole.
class MciTypeMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MciControl {
 public:
  virtual ~MciControl() = default;
  // One member a call. Writing Command carries the command out; a command
  // the device cannot carry out returns normally and leaves it not playing.
  virtual void put(MciMember member, const MciValue& value) = 0;
  virtual MciValue get(MciMember member) = 0;
};

// --- Program launch -------------------------------------------------------

// The launch could not start the program.
class LaunchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts the program that commandLine names (its path, a blank, its
  // argument) without waiting for it; returns its process id. Throws
  // LaunchFailure if it cannot be started.
  virtual double Shell(const WideText& commandLine, std::int16_t windowStyle) = 0;
};

}  // namespace mc
