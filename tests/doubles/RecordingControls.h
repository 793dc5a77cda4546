// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Recording stand-ins for the window's controls and the media services.
//
// Every member access of every stand-in goes, in order, into one shared
// journal, so a test can check the exact interleaving across controls. The
// stand-ins also keep the state the commands rely on (the list's selection,
// the timer, the device's open clip and Mode) and refuse what the real ones
// refuse: the clip list a position outside -1..ListCount-1, the device a
// value of the wrong kind. A test can make any chosen File1 or Timer1 access
// fail, which stops the command at that step.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AsciiCase.h"
#include "Controls.h"
#include "MediaServices.h"

namespace mc::test {

// --- The journal ----------------------------------------------------------

enum class Op { Read, Write, Call };

struct SoundArgs {
  std::string name;  // 8-bit text, byte for byte as handed over
  std::uint32_t flags = 0;
  bool operator==(const SoundArgs&) const = default;
};

struct ShellArgs {
  WideText commandLine;
  std::int16_t windowStyle = 0;
  bool operator==(const ShellArgs&) const = default;
};

// A value as the journal keeps it, with its exact type: a truth value handed
// to the device is std::int16_t, Mode and Interval std::int32_t, Enabled bool.
using Logged =
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, WideText, SoundArgs, ShellArgs>;

// One member access: control.member, read (value read), written (value
// written) or called (its arguments). A failed access is journaled with the
// value it tried to write, or none for a read, and then throws.
struct Access {
  std::string control;
  std::string member;
  Op op = Op::Read;
  Logged value;
  bool failed = false;
  bool operator==(const Access&) const = default;
};

using Journal = std::vector<Access>;

inline Access read(std::string control, std::string member, Logged value) {
  return {std::move(control), std::move(member), Op::Read, std::move(value)};
}
inline Access write(std::string control, std::string member, Logged value) {
  return {std::move(control), std::move(member), Op::Write, std::move(value)};
}
inline Access call(std::string control, std::string member, Logged args = {}) {
  return {std::move(control), std::move(member), Op::Call, std::move(args)};
}
// The same access, failed: a read that failed has read nothing.
inline Access failed(Access access) {
  if (access.op == Op::Read) access.value = std::monostate{};
  access.failed = true;
  return access;
}

inline Logged logged(const MciValue& value) {
  return std::visit([](const auto& v) { return Logged(v); }, value);
}

// Device accesses, as the journal holds them.
inline Access devicePut(MciMember member, const MciValue& value) {
  return write("MMControl1", mciMemberName(member), logged(value));
}
inline Access deviceGet(MciMember member, const MciValue& value) {
  return read("MMControl1", mciMemberName(member), logged(value));
}

// --- Printing, for readable test failures --------------------------------

inline void printText(std::ostream& out, const WideText& text) {
  out << "u\"";
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
      out << static_cast<char>(c);
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
      out << code;
    }
  }
  out << '"';
}

inline void printBytes(std::ostream& out, const std::string& bytes) {
  out << '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out << c;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(b));
      out << code;
    }
  }
  out << '"';
}

inline std::ostream& operator<<(std::ostream& out, const Logged& value) {
  struct Printer {
    std::ostream& out;
    void operator()(std::monostate) const { out << "nothing"; }
    void operator()(bool v) const { out << (v ? "true" : "false"); }
    void operator()(std::int16_t v) const { out << v << " (int16)"; }
    void operator()(std::int32_t v) const { out << v << " (int32)"; }
    void operator()(const WideText& v) const { printText(out, v); }
    void operator()(const SoundArgs& v) const {
      out << '(';
      printBytes(out, v.name);
      out << ", " << v.flags << ')';
    }
    void operator()(const ShellArgs& v) const {
      out << '(';
      printText(out, v.commandLine);
      out << ", " << v.windowStyle << ')';
    }
  };
  std::visit(Printer{out}, value);
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const Access& access) {
  out << access.control << '.' << access.member;
  switch (access.op) {
    case Op::Read:
      out << " -> " << access.value;
      break;
    case Op::Write:
      out << " = " << access.value;
      break;
    case Op::Call:
      if (std::holds_alternative<std::monostate>(access.value))
        out << "()";
      else
        out << access.value;
      break;
  }
  if (access.failed) out << "  FAILED";
  return out;
}

// --- Planned failures -----------------------------------------------------

// Makes chosen member accesses of a control throw ControlFailure, as a
// failing control does. Each planned failure fires once.
class FailurePlan {
 public:
  // The nth access, from now on, of member by op fails.
  void failOn(Op op, std::string member, int nth = 1) {
    if (nth < 1) throw std::invalid_argument("failOn: nth counts from 1");
    points_.push_back({op, std::move(member), nth});
  }

 protected:
  FailurePlan(Journal& journal, std::string control)
      : journal_(journal), control_(std::move(control)) {}

  // Journals the access, or, if it is planned to fail, journals it as failed
  // and throws ControlFailure.
  void record(Op op, const std::string& member, Logged value) {
    failIfPlanned(op, member, value);
    log(op, member, std::move(value));
  }

  void log(Op op, const std::string& member, Logged value) {
    journal_.push_back({control_, member, op, std::move(value)});
  }

  void failIfPlanned(Op op, const std::string& member, const Logged& value) {
    if (takeFailure(op, member))
      refuse({control_, member, op, value}, "failure planned by the test");
  }

  // Journals the access as failed and throws ControlFailure.
  [[noreturn]] void refuse(Access access, const std::string& why) {
    const std::string what = control_ + "." + access.member + ": " + why;
    journal_.push_back(failed(std::move(access)));
    throw ControlFailure(what);
  }

  Journal& journal_;
  const std::string control_;

 private:
  bool takeFailure(Op op, const std::string& member) {
    bool fires = false;
    for (Point& point : points_)
      if (point.op == op && point.member == member && --point.remaining == 0) fires = true;
    std::erase_if(points_, [](const Point& point) { return point.remaining == 0; });
    return fires;
  }

  struct Point {
    Op op;
    std::string member;
    int remaining;
  };
  std::vector<Point> points_;
};

// --- File1 ----------------------------------------------------------------

class FakeClipList final : public ClipListControl, public FailurePlan {
 public:
  explicit FakeClipList(Journal& journal, std::vector<WideText> names = {},
                        std::int16_t selected = -1)
      : FailurePlan(journal, "File1"), names_(std::move(names)) {
    if (names_.size() > 32767) throw std::invalid_argument("FakeClipList: more than 32767 names");
    select(selected);
  }

  WideText FileName() override {
    WideText name = selected_ < 0 ? WideText() : names_[static_cast<std::size_t>(selected_)];
    record(Op::Read, "FileName", name);
    return name;
  }

  std::int16_t ListIndex() override {
    record(Op::Read, "ListIndex", selected_);
    return selected_;
  }

  // Refuses, as the real list does, any position outside -1..ListCount-1.
  void setListIndex(std::int16_t position) override {
    failIfPlanned(Op::Write, "ListIndex", position);
    if (!inRange(position)) {
      const std::string why =
          "no entry " + std::to_string(position) + " in a list of " + std::to_string(names_.size());
      refuse({control_, "ListIndex", Op::Write, position}, why);
    }
    log(Op::Write, "ListIndex", position);
    selected_ = position;
  }

  std::int16_t ListCount() override {
    record(Op::Read, "ListCount", count());
    return count();
  }

  // The user's own click on an entry (or -1 for none): no command made it,
  // so it is not journaled.
  void select(std::int16_t position) {
    if (!inRange(position)) throw std::out_of_range("FakeClipList::select: no such entry");
    selected_ = position;
  }

  std::int16_t selected() const { return selected_; }
  const std::vector<WideText>& names() const { return names_; }

 private:
  std::int16_t count() const { return static_cast<std::int16_t>(names_.size()); }
  bool inRange(std::int16_t position) const { return position >= -1 && position < count(); }

  std::vector<WideText> names_;
  std::int16_t selected_ = -1;
};

// --- Timer1 ---------------------------------------------------------------

class FakeTimer final : public TimerControl, public FailurePlan {
 public:
  explicit FakeTimer(Journal& journal) : FailurePlan(journal, "Timer1") {}

  void setInterval(std::int32_t milliseconds) override {
    record(Op::Write, "Interval", milliseconds);
    interval_ = milliseconds;
  }

  void setEnabled(bool enabled) override {
    record(Op::Write, "Enabled", enabled);
    enabled_ = enabled;
  }

  std::int32_t interval() const { return interval_; }
  bool enabled() const { return enabled_; }

 private:
  std::int32_t interval_ = 0;
  bool enabled_ = false;
};

// --- MMControl1 -----------------------------------------------------------

// Records every put and get and keeps the last value written to each member.
// Mode reads, in this order of precedence: the next queued value, the held
// value, or what a small model of the device says: "Open" opens FileName (a
// WaveAudio file not marked unopenable; an "Open" while a clip is open closes
// that clip first), "play" plays the open clip until the test ends it,
// "close" closes. 526 while playing, 525 once ended, 524 while nothing is open.
class FakeDevice final : public MciControl {
 public:
  explicit FakeDevice(Journal& journal) : journal_(journal) {}

  void put(MciMember member, const MciValue& value) override {
    if (!acceptsKind(member, value)) {
      journal_.push_back(failed(devicePut(member, value)));
      throw MciTypeMismatch(std::string("MMControl1.") + mciMemberName(member) +
                            ": value of the wrong kind");
    }
    journal_.push_back(devicePut(member, value));
    written_[member] = value;
    if (member == MciMember::Command) carryOut(std::get<WideText>(value));
  }

  // Mode as scripted or modelled; the other members give back what was last
  // written (empty text or false before that); Command cannot be read.
  MciValue get(MciMember member) override {
    MciValue value;
    switch (member) {
      case MciMember::Mode:
        value = nextMode();
        break;
      case MciMember::Command:
        journal_.push_back(failed(deviceGet(member, {})));
        throw MciTypeMismatch("MMControl1.Command cannot be read");
      case MciMember::DeviceType:
      case MciMember::FileName:
        value = writtenText(member);
        break;
      case MciMember::Notify:
      case MciMember::Wait:
      case MciMember::Shareable:
        value = written_.contains(member) ? written_.at(member) : MciValue(MCI_FALSE);
        break;
    }
    journal_.push_back(deviceGet(member, value));
    return value;
  }

  // Scripting what Mode reads.
  void queueModes(std::initializer_list<std::int32_t> modes) {
    queued_.insert(queued_.end(), modes.begin(), modes.end());
  }
  void holdMode(std::int32_t mode) { held_ = mode; }
  void releaseMode() { held_.reset(); }

  // Steering the model.
  void refuseToOpen(WideText fileName) { unopenable_.insert(std::move(fileName)); }
  void endClip() {
    if (state_ == State::Playing) state_ = State::Ended;
  }

  // The clip the model plays now, if any.
  std::optional<WideText> playing() const {
    if (state_ != State::Playing) return std::nullopt;
    return openClip_;
  }
  std::int32_t modelMode() const {
    switch (state_) {
      case State::Closed:
        return MCI_MODE_NOT_OPEN;
      case State::Ended:
        return MCI_MODE_STOP;
      case State::Playing:
        return MCI_MODE_PLAY;
    }
    return MCI_MODE_NOT_OPEN;
  }
  std::optional<MciValue> lastWritten(MciMember member) const {
    const auto it = written_.find(member);
    return it == written_.end() ? std::nullopt : std::optional<MciValue>(it->second);
  }

 private:
  enum class State { Closed, Ended, Playing };  // Ended also stands for open, not yet played

  static bool acceptsKind(MciMember member, const MciValue& value) {
    switch (member) {
      case MciMember::DeviceType:
      case MciMember::FileName:
      case MciMember::Command:
        return std::holds_alternative<WideText>(value);
      case MciMember::Notify:
      case MciMember::Wait:
      case MciMember::Shareable:
        return std::holds_alternative<MciTruth>(value);
      case MciMember::Mode:
        return false;
    }
    return false;
  }

  WideText writtenText(MciMember member) const {
    const auto it = written_.find(member);
    return it == written_.end() ? WideText() : std::get<WideText>(it->second);
  }

  void carryOut(const WideText& command) {
    const WideText name = lowerAscii(command);
    if (name == u"open") {
      state_ = State::Closed;
      openClip_.clear();
      const WideText file = writtenText(MciMember::FileName);
      if (lowerAscii(writtenText(MciMember::DeviceType)) == u"waveaudio" &&
          !unopenable_.contains(file)) {
        openClip_ = file;
        state_ = State::Ended;
      }
    } else if (name == u"play") {
      if (state_ != State::Closed) state_ = State::Playing;
    } else if (name == u"close") {
      state_ = State::Closed;
      openClip_.clear();
    }
  }

  std::int32_t nextMode() {
    if (!queued_.empty()) {
      const std::int32_t mode = queued_.front();
      queued_.pop_front();
      return mode;
    }
    return held_ ? *held_ : modelMode();
  }

  Journal& journal_;
  std::map<MciMember, MciValue> written_;
  std::deque<std::int32_t> queued_;
  std::optional<std::int32_t> held_;
  std::set<WideText> unopenable_;
  State state_ = State::Closed;
  WideText openClip_;
};

// --- The services ---------------------------------------------------------

class FakeSound final : public SoundCall {
 public:
  explicit FakeSound(Journal& journal) : journal_(journal) {}

  std::int32_t sndPlaySoundA(const std::string& name, std::uint32_t flags) override {
    journal_.push_back(call("sound", "sndPlaySoundA", SoundArgs{name, flags}));
    return result;
  }

  std::int32_t result = 1;  // what the call answers: 1 started, 0 not

 private:
  Journal& journal_;
};

class FakeLauncher final : public ProgramLauncher {
 public:
  explicit FakeLauncher(Journal& journal) : journal_(journal) {}

  double Shell(const WideText& commandLine, std::int16_t windowStyle) override {
    Access access = call("launcher", "Shell", ShellArgs{commandLine, windowStyle});
    if (failing) {
      journal_.push_back(failed(std::move(access)));
      throw LaunchFailure("cannot start the program (planned by the test)");
    }
    journal_.push_back(std::move(access));
    return ++lastProcessId_;
  }

  bool failing = false;  // every launch throws LaunchFailure while set

 private:
  Journal& journal_;
  double lastProcessId_ = 4000;
};

class FakeProgram final : public ProgramControl {
 public:
  explicit FakeProgram(Journal& journal) : journal_(journal) {}

  void End() override {
    journal_.push_back(call("program", "End"));
    ++ends_;
  }

  int ends() const { return ends_; }

 private:
  Journal& journal_;
  int ends_ = 0;
};

// --- Everything together --------------------------------------------------

// The stand-ins, named as the window names its controls, and the controls
// handed to the commands. Not copyable: form refers to the members.
struct Rig {
  explicit Rig(std::vector<WideText> names = {}, std::int16_t selected = -1)
      : File1(journal, std::move(names), selected) {}
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // The journal so far, leaving it empty.
  Journal take() { return std::exchange(journal, {}); }

  Journal journal;
  FakeClipList File1;
  FakeTimer Timer1{journal};
  FakeDevice MMControl1{journal};
  FakeSound sound{journal};
  FakeLauncher launcher{journal};
  FakeProgram program{journal};
  PlayerControls form{File1, Timer1, MMControl1, sound, launcher, program};
};

}  // namespace mc::test
