// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// parec on the sink's monitor, mono 16-bit 48 kHz, read as it comes: finds
// the runs of sound (|sample| >= 1000, -30 dBFS), runs closer than 1 ms
// merged, and stamps each run with when the read holding its first sample
// arrived.
//
// Why not the tests' SinkRecorder: that one records into a file and dates
// its first sample from the first data only (good to about +-15 ms), and
// finds sounds afterwards. Click to sound needs each sound dated as it
// arrives, to well under a millisecond, and the trials need to wait for a
// sound or a silence while the recording goes on.
//
// When a sample is "on the sink": the sink has rendered it by the time the
// read holding it arrives here. That is an upper bound, late by the delivery
// to the recorder (under a millisecond on a quiet machine), the same for
// every player. The null sink renders in 10 ms blocks and a new stream joins
// at the next block, which spreads every player's figures over 0-10 ms
// alike; medians of many runs even that out.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Process.h"

namespace mc::bench {

class LiveSinkRecorder {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kThreshold = 1000;
  static constexpr int64_t kMergeFrames = kRate / 1000;

  struct Run {
    int64_t begin = 0;
    int64_t end = 0;
    double heard = 0;  // when the read holding `begin` arrived (steady ms)
  };

  // Returns once data flows; throws std::runtime_error if none comes in 5 s.
  LiveSinkRecorder();
  ~LiveSinkRecorder();
  LiveSinkRecorder(const LiveSinkRecorder&) = delete;
  LiveSinkRecorder& operator=(const LiveSinkRecorder&) = delete;

  int64_t frames();
  // The runs that began at or after frame, closed or still open.
  std::vector<Run> runsFrom(int64_t frame);
  // Waits for the first run that begins at or after frame.
  std::optional<Run> waitRun(int64_t frame, double timeoutMs);
  // Waits until the sink has been silent for silentMs (after whatever
  // sounded), up to timeoutMs. Returns false on time-out.
  bool waitSilence(double silentMs, double timeoutMs);
  // Whether anything sounded in the last ms milliseconds recorded.
  bool soundedWithin(double ms);

 private:
  void readLoop();
  void stopReading();

  int fd_ = -1;
  std::unique_ptr<mc::test::ChildProcess> parec_;
  std::thread thread_;
  std::mutex mutex_;
  int64_t frames_ = 0;
  std::vector<Run> runs_;
  bool open_ = false;
  int64_t openBegin_ = 0;
  double openHeard_ = 0;
  int64_t lastSound_ = -1;
};

}  // namespace mc::bench
