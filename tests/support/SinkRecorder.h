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
//
// On PipeWire (scripts/pipewire-server.sh) the graph runs in cycles of 480
// frames and never makes up for lost time: on a busy two-core machine,
// which stalls for 10 to 100 ms about once a second, a node that wakes up
// too late skips cycles, and the sink plays, or the recorder records,
// silence for them, or the cycles come late or not at all. A recording of a
// clean tone then holds silent stretches of whole cycles on the cycle grid
// (frame 0 of a recording is a cycle's start); it is longer by them, or
// shorter by what the recorder lost; and timeAt runs early by the cycles of
// silence the recorder lost before. The server says so, though: the
// recorder reads what its logs said while it recorded (Recording::server)
// and notes when each part of the recording arrived (Recording::arrivals),
// so that a test can tell the server's skipped cycles from a player's own
// dropout (serverSkipped), allow for the time the server lost (serverWord),
// and date what it heard (playedAt). On PulseAudio all of this is empty and
// playedAt is timeAt: its null sink makes up for lost time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Process.h"
#include "SignalAnalysis.h"

namespace mc::test {

// What the PipeWire server logged about its own timing while a recording ran.
struct ServerReport {
  using Clock = std::chrono::steady_clock;

  // A node of the graph (a stream's, the recorder's own, or the sink) that
  // "missed N wakeups" (it skipped N cycles, which ended just before `at`),
  // a cycle not finished in time, or a recorder that fell behind.
  struct Skip {
    Clock::time_point at;
    std::string node;
    std::uint64_t cycles = 0;
  };
  std::vector<Skip> skips;
  // When a stream the server played ran out of data while it played (not
  // at its start, nor as it drained at its end) and data came again later:
  // a dropout of the player's, which the server filled with whole cycles of
  // silence just as it fills its own skipped cycles.
  std::vector<Clock::time_point> dryStreams;
  // When a stream began to play: its first sound reaches the recorder a
  // cycle later (10 to 13 ms on the test machine). It begins on the cycle
  // grid too, so the silence before it may look like skipped cycles.
  std::vector<Clock::time_point> streamStarts;
};

struct Recording {
  using Clock = std::chrono::steady_clock;

  std::vector<int16_t> samples;  // interleaved when channels > 1
  int rate = 48000;
  int channels = 1;
  Clock::time_point start;   // wall time of frame 0, see above
  bool interrupted = false;  // the recorder ended before stop()
  // The PipeWire graph's cycle in this recording's frames (480 at 48 kHz);
  // 0 on PulseAudio, or when the recording's rate is not a whole multiple.
  size_t cycleFrames = 0;
  ServerReport server;
  // (frames received, when): the recording as it grew, in order.
  std::vector<std::pair<size_t, Clock::time_point>> arrivals;

  size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
  double seconds() const { return static_cast<double>(frames()) / rate; }
  // The samples of one channel (0-based).
  std::vector<int16_t> channel(int index) const;
  Clock::time_point timeAt(size_t frame) const;
  // The frame played at time t; may be past the end, 0 for times before start.
  size_t frameAt(Clock::time_point t) const;
  // When the recorder had received the frame; the last arrival for frames
  // past it, start for a recording without arrivals.
  Clock::time_point arrivedAt(size_t frame) const;
  // When the frame played. On PulseAudio timeAt. On PipeWire timeAt runs
  // early as the recorder loses cycles (a busy machine loses several a
  // second, mostly of silence): there a frame is dated by the parts of the
  // recording that came within kDatingFrames after it, each of which says
  // it played no later than it came less what came after it. Late by the
  // few milliseconds the server and parec take to hand a cycle on; early by
  // a cycle if the recorder got one twice just then.
  Clock::time_point playedAt(size_t frame) const;

  // What the server said from `from` to `to`: how many separate stalls
  // (what it said less than kStallGap apart is one: the nodes one stall
  // held up say so together), how many cycles they cost (each stall as many
  // as the node that skipped most in it), and how many times a stream ran
  // dry. All 0 on PulseAudio.
  struct ServerWord {
    size_t stalls = 0;
    std::uint64_t lostCycles = 0;
    size_t dryStreams = 0;
  };
  ServerWord serverWordBetween(Clock::time_point from, Clock::time_point to) const;
  // ... while frames [begin, end) played and reached the recorder: from when
  // the first played (by playedAt, or by timeAt, which runs early) to when
  // the last arrived, kServerWordWindow either side.
  ServerWord serverWord(size_t begin, size_t end) const;
  // The time those lost cycles took.
  Clock::duration lostTime(const ServerWord& word) const;
  // Whether a silent stretch may be cycles the server skipped, and no
  // dropout of whoever played: it is whole cycles on the cycle grid
  // (isWholeCycles, to kCycleEdgeFrames), the server said it stalled while
  // the stretch played and reached the recorder, and said no stream ran dry
  // meanwhile. The gap between two clips played one after the other fits
  // the grid too: which gaps to take for the server's is the test's to say
  // (how many sounds it played). Always false on PulseAudio.
  bool serverSkipped(const Segment& gap) const;

  // A threshold edge reaches into the sound beside a silent stretch: a few
  // frames of a tone near its zero crossing.
  static constexpr size_t kCycleEdgeFrames = 8;
  // How far from the skipped stretch the server's word about it comes: mostly
  // a few milliseconds before the stretch arrives, but on a busy two-core
  // machine up to half a second before it played or after it arrived.
  static constexpr std::chrono::milliseconds kServerWordWindow{600};
  // How long after what it delayed has reached the recorder the server
  // says so, mostly: its word on lost time is taken that much past a wait.
  static constexpr std::chrono::milliseconds kServerWordLag{100};
  static constexpr std::chrono::milliseconds kStallGap{20};
  // playedAt looks 0.1 s (at 48 kHz) past a frame.
  static constexpr size_t kDatingFrames = 4800;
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

  // What has been recorded so far; the recorder goes on. Without the
  // server's report, which stop() reads.
  Recording snapshot() const;
  // Ends the recorder (see the timing above) and returns everything.
  // Afterwards snapshot() returns the same and stop() again too.
  Recording stop();

 private:
  // Where a PipeWire server's parts log, and how far each log went when
  // the recording began.
  struct ServerLog {
    std::string path;
    size_t offset = 0;
  };

  size_t bytesSoFar() const;
  // What parec records: two channels for one (see above).
  int recordedChannels() const { return options_.channels == 1 ? 2 : options_.channels; }
  Recording read(bool interrupted) const;
  void watchArrivals();
  void endWatch();

  Options options_;
  int dataFd_ = -1;
  int logFd_ = -1;
  std::unique_ptr<ChildProcess> parec_;
  Recording::Clock::time_point start_;
  bool stopped_ = false;
  bool interrupted_ = false;
  std::vector<ServerLog> serverLogs_;
  size_t cycleFrames_ = 0;
  ServerReport report_;
  mutable std::mutex arrivalsMutex_;
  std::vector<std::pair<size_t, Recording::Clock::time_point>> arrivals_;
  bool watching_ = true;  // under arrivalsMutex_
  std::thread watcher_;
};

}  // namespace mc::test
