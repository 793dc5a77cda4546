// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "LiveSinkRecorder.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SteadyClock.h"

namespace mc::bench {

// Records the monitor of the sink named by MC_TEST_SINK, or "mc_null" when that is unset. parec
// writes into a pipe, and readLoop reads it on its own thread.
LiveSinkRecorder::LiveSinkRecorder() {
  const char* sink = std::getenv("MC_TEST_SINK");
  const std::string source = std::string(sink != nullptr ? sink : "mc_null") + ".monitor";
  int fds[2];
  // With O_CLOEXEC, both ends are closed on exec in any other process this program starts.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe for parec failed: ") + std::strerror(errno));
  // If the spawn throws, both pipe ends are closed before rethrowing, so no descriptor is left
  // open.
  try {
    parec_ = std::make_unique<mc::test::ChildProcess>(
        std::vector<std::string>{"parec", "--latency-msec=10", "-d", source, "--format=s16le",
                                 "--rate=48000", "--channels=1", "--raw",
                                 "--client-name=mc-bench-recorder"},
        fds[1], -1);
  } catch (...) {
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  // The parent's write end is closed so that, once parec exits, read returns 0 and readLoop ends.
  close(fds[1]);
  fd_ = fds[0];
  thread_ = std::thread([this] { readLoop(); });
  const double deadline = nowMs() + 5000;
  // Waits for half a second of frames (24000 at 48 kHz) as proof that data flows before any trial
  // begins.
  while (frames() < kRate / 2) {
    if (nowMs() > deadline) {
      // A throwing constructor never runs the destructor, so parec and the thread are stopped
      // here.
      stopReading();
      throw std::runtime_error("the recorder got no sound data from " + source + " within 5 s");
    }
    sleepMs(10);
  }
}

LiveSinkRecorder::~LiveSinkRecorder() { stopReading(); }

// Order matters: stopping parec lets the blocked read in readLoop return so join can finish, and
// only then is fd_ closed.
void LiveSinkRecorder::stopReading() {
  parec_->stop(SIGTERM, std::chrono::seconds(5));
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

int64_t LiveSinkRecorder::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

// A still-open run is reported as ending just after its last loud sample so far.
std::vector<LiveSinkRecorder::Run> LiveSinkRecorder::runsFrom(int64_t frame) {
  std::lock_guard lock(mutex_);
  std::vector<Run> out;
  for (const Run& r : runs_)
    if (r.begin >= frame) out.push_back(r);
  if (open_ && openBegin_ >= frame) out.push_back({openBegin_, lastSound_ + 1, openHeard_});
  return out;
}

std::optional<LiveSinkRecorder::Run> LiveSinkRecorder::waitRun(int64_t frame, double timeoutMs) {
  const double deadline = nowMs() + timeoutMs;
  while (nowMs() < deadline) {
    auto r = runsFrom(frame);
    if (!r.empty()) return r.front();
    sleepMs(1);
  }
  return std::nullopt;
}

bool LiveSinkRecorder::waitSilence(double silentMs, double timeoutMs) {
  const double deadline = nowMs() + timeoutMs;
  // Silence is counted in frames: 300 ms is 14400 frames.
  const auto need = static_cast<int64_t>(silentMs * kRate / 1000);
  while (nowMs() < deadline) {
    {
      std::lock_guard lock(mutex_);
      // If nothing has ever sounded, the silence is counted from frame 0.
      const int64_t last = lastSound_ < 0 ? 0 : lastSound_ + 1;
      if (!open_ && frames_ - last >= need) return true;
      // An open run counts only once more than need frames have passed since its last loud sample.
      if (open_ && frames_ - lastSound_ > need) return true;
    }
    sleepMs(5);
  }
  return false;
}

bool LiveSinkRecorder::soundedWithin(double ms) {
  std::lock_guard lock(mutex_);
  // False until anything has sounded. For example, 10 ms allows at most 480 frames since the last
  // loud sample.
  return lastSound_ >= 0 && frames_ - lastSound_ <= static_cast<int64_t>(ms * kRate / 1000);
}

void LiveSinkRecorder::readLoop() {
  std::vector<char> buf(1 << 16);
  std::vector<char> carry;
  for (;;) {
    const ssize_t n = read(fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The stamp the latency figures rest on: taken before any work on the read.
    const double t = nowMs();
    // A read need not end on a sample boundary, so an odd trailing byte waits in carry for the
    // next read.
    carry.insert(carry.end(), buf.begin(), buf.begin() + n);
    const size_t whole = carry.size() / 2;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < whole; ++i) {
      int16_t s;
      std::memcpy(&s, carry.data() + 2 * i, 2);
      const int64_t f = frames_ + static_cast<int64_t>(i);
      // Each native-endian int16 is copied out with memcpy. A sample is loud when its magnitude is
      // at least kThreshold.
      if (std::abs(static_cast<int>(s)) >= kThreshold) {
        // A gap of more than kMergeFrames (48 frames, 1 ms) since the last loud sample closes the
        // open run, and a new one starts. A shorter gap extends the current run.
        if (open_ && f - lastSound_ > kMergeFrames) {
          runs_.push_back({openBegin_, lastSound_ + 1, openHeard_});
          open_ = false;
        }
        if (!open_) {
          open_ = true;
          openBegin_ = f;
          // Every run begun in this read gets the same stamp t, which is when the read arrived,
          // not when its sample did.
          openHeard_ = t;
        }
        lastSound_ = f;
      }
    }
    frames_ += static_cast<int64_t>(whole);
    carry.erase(carry.begin(), carry.begin() + static_cast<long>(whole * 2));
    // Closes a run whose trailing gap already exceeds the merge limit at the end of this read, so
    // it does not wait for the next loud sample to be closed.
    if (open_ && frames_ - lastSound_ > kMergeFrames) {
      runs_.push_back({openBegin_, lastSound_ + 1, openHeard_});
      open_ = false;
    }
  }
}

}  // namespace mc::bench
