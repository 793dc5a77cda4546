// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// What the sound tests share: the fixture with a real engine, the sound call
// and the device in a temporary working directory, and the helpers that
// find tones in a recording and drive the device. Needs the private services
// of scripts/test-services.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "MciDevice.h"
#include "Process.h"
#include "PulseEngine.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "Sox.h"
#include "TempDir.h"
#include "TestClips.h"
#include "TestServices.h"
#include "TimingSlack.h"
#include "WaveSound.h"

namespace mc {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Recording;
using test::Segment;
using test::SinkRecorder;
using test::WavFormat;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The run's slack on wall-clock bounds and recorded lengths (TimingSlack.h).
inline double slackMs() { return ::test::timingSlackMs(); }

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Measurements go to the log (and the XML report) for the record.
inline void measured(const std::string& what, double value, const char* unit) {
  std::printf("[ measured ] %s: %.1f %s\n", what.c_str(), value, unit);
  testing::Test::RecordProperty(what, std::to_string(value) + " " + unit);
}

inline std::span<const int16_t> slice(const Recording& r, size_t begin, size_t end) {
  end = std::min(end, r.samples.size());
  begin = std::min(begin, end);
  return std::span<const int16_t>(r.samples).subspan(begin, end - begin);
}

inline std::span<const int16_t> slice(const Recording& r, const Segment& s) {
  return slice(r, s.begin, s.end);
}

inline size_t framesIn(const Recording& r, double seconds) {
  return static_cast<size_t>(std::lround(seconds * r.rate));
}

// Where a tone of freqHz is heard at half of the given amplitude or more, in
// 10 ms windows every 1 ms: the centres of the first and last such window.
// A tone that starts or stops abruptly reaches half its amplitude in a Hann
// window centred on the edge, so the edges are found to about a millisecond.
struct ToneSpan {
  size_t first = 0;
  size_t last = 0;  // inclusive
  double seconds(int rate) const { return static_cast<double>(last - first) / rate; }
};

inline std::optional<ToneSpan> findTone(const Recording& r, double freqHz, double amplitude) {
  const size_t window = framesIn(r, 0.010);
  const size_t hop = framesIn(r, 0.001);
  std::optional<ToneSpan> span;
  for (size_t at = 0; at + window <= r.samples.size(); at += hop) {
    if (test::toneAmplitude(slice(r, at, at + window), r.rate, freqHz) < amplitude / 2) continue;
    const size_t centre = at + window / 2;
    if (!span) span = ToneSpan{centre, centre};
    span->last = centre;
  }
  return span;
}

// --- The device's members ------------------------------------------------------

inline void openClip(MciDevice& device, const std::string& name) {
  device.put(MciMember::DeviceType, WideText(u"WaveAudio"));
  device.put(MciMember::FileName, wideFromBytes(name));
  device.put(MciMember::Command, WideText(u"Open"));
}

inline void send(MciDevice& device, const char16_t* command) {
  device.put(MciMember::Command, WideText(command));
}

inline std::int32_t modeOf(MciDevice& device) {
  return std::get<std::int32_t>(device.get(MciMember::Mode));
}

// Polls Mode until it leaves 526 or the deadline passes; returns when it
// left (or the deadline).
inline Clock::time_point waitWhilePlaying(MciDevice& device, Clock::time_point deadline) {
  while (modeOf(device) == MCI_MODE_PLAY && Clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return Clock::now();
}

// --- The fixture -------------------------------------------------------------

class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    test::requireTestServices();
    if (test::pulseServerPid() < 0) test::startPulseServer();
    ASSERT_TRUE(test::decodersReady(clips_));
  }
  // Later tests need the server, whatever this one did to it.
  void TearDown() override {
    if (test::testServicesActive() && test::pulseServerPid() < 0) test::startPulseServer();
  }

  // A sine tone in the working directory; returns its name.
  std::string tone(const std::string& name, double freqHz, double seconds,
                   const WavFormat& format = {}, double amplitude = 0.5) {
    test::makeTone(dir_.path() / name, freqHz, seconds, format, amplitude);
    return name;
  }

  void openDevice(const std::string& name) { openClip(device_, name); }
  void command(const char16_t* name) { send(device_, name); }
  std::int32_t mode() { return modeOf(device_); }

  test::TempDir dir_;
  test::ScopedWorkingDirectory cwd_{dir_.path()};
  decoder::ConfinedClips clips_{test::testDecoders()};
  PulseEngine engine_;
  WaveSound sound_{engine_, clips_};
  MciDevice device_{engine_, clips_};
};

// The sink inputs the server holds: the streams that play (or wait to).
inline std::vector<std::string> serverStreams() {
  const std::string out = test::runChecked({"pactl", "list", "short", "sink-inputs"});
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at) lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A null sink that was stopped makes up for the time it missed by playing
// that long at full speed. A clip played meanwhile is over within
// milliseconds, before a recorder has read it, so nothing that plays then
// can be judged by ear. Waits (3 s at most) until 100 ms of recording take
// 100 ms again.
inline void waitUntilSinkKeepsTime() {
  test::SinkRecorder probe;
  const auto deadline = Clock::now() + 3s;
  size_t before = probe.snapshot().frames();
  auto from = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const Recording rec = probe.snapshot();
    const auto to = Clock::now();
    const double recordedMs = 1000.0 * static_cast<double>(rec.frames() - before) / rec.rate;
    if (recordedMs < msBetween(from, to) + 30) return;
    before = rec.frames();
    from = to;
  }
  ADD_FAILURE() << "the sink still runs ahead of the clock 3 s after the server went on";
}

}  // namespace mc
