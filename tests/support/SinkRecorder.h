// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Records what reaches the test sink: parec on the sink's monitor, 10 ms
// latency, raw s16le into an unlinked temp file. One channel is recorded as
// two and mixed down here, as their mean: PipeWire's own stereo-to-mono mix
// adds 3 dB where PulseAudio's does not, and the tests run on both.
//
// Timing, with the server of scripts/test-services.sh (null sink kept at
// 10 ms latency by its anchor, rewinds off):
// - A tone recorded this way keeps its length: a 1 s 440 Hz tone from
//   paplay records as 0.99979 s (44.1 kHz file) or 0.99994 s (48 kHz), the
//   same every run; 0.3 s tones in every encoding of support_selftest come
//   out within 1.1 ms (8 kHz u-law is the worst). The few samples short are
//   the threshold of findSegments, not lost audio.
// - Recording::start, the wall time of the first sample, is estimated from
//   when the first data arrived; it is good to about +-15 ms (monitor data
//   runs up to 10 ms ahead of the clock and arrives in 10 ms fragments).
// - stop() first waits until the recording covers the moment it was called
//   plus 20 ms, so whatever played before the call is in it.
// - A sound server killed during the recording ends the recorder; stop()
//   then returns what it had, with Recording::interrupted set. Record again
//   after restarting the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace mc::test {

struct Recording {
  using Clock = std::chrono::steady_clock;

  std::vector<int16_t> samples;  // interleaved when channels > 1
  int rate = 48000;
  int channels = 1;
  Clock::time_point start;   // wall time of frame 0, see above
  bool interrupted = false;  // the recorder ended before stop()

  size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
  double seconds() const { return static_cast<double>(frames()) / rate; }
  // The samples of one channel (0-based).
  std::vector<int16_t> channel(int index) const;
  Clock::time_point timeAt(size_t frame) const;
  // The frame played at time t; may be past the end, 0 for times before start.
  size_t frameAt(Clock::time_point t) const;
};

class SinkRecorder {
 public:
  struct Options {
    // Empty: the monitor of $MC_TEST_SINK (mc_null when unset).
    std::string source;
    int rate = 48000;
    int channels = 1;
    int latencyMs = 10;
    // How long the constructor waits for the first data.
    std::chrono::milliseconds startTimeout{3000};
  };

  // Starts recording and returns once the first data has arrived, so that
  // anything played after construction is recorded. Throws
  // std::runtime_error (with parec's messages) if no data comes.
  SinkRecorder();
  explicit SinkRecorder(Options options);
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  // What has been recorded so far; the recorder goes on.
  Recording snapshot() const;
  // Ends the recorder (see the timing above) and returns everything.
  // Afterwards snapshot() returns the same and stop() again too.
  Recording stop();

 private:
  size_t bytesSoFar() const;
  // What parec records: two channels for one (see above).
  int recordedChannels() const { return options_.channels == 1 ? 2 : options_.channels; }
  Recording read(bool interrupted) const;

  Options options_;
  int dataFd_ = -1;
  int logFd_ = -1;
  std::unique_ptr<ChildProcess> parec_;
  Recording::Clock::time_point start_;
  bool stopped_ = false;
  bool interrupted_ = false;
};

}  // namespace mc::test
