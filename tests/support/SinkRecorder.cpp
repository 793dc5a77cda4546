// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SinkRecorder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "TestServices.h"

namespace mc::test {
namespace {

static_assert(std::endian::native == std::endian::little, "parec writes s16le, read as is");

using Clock = Recording::Clock;
using std::chrono::milliseconds;

// An unlinked temp file: nothing is left behind, whatever happens.
int anonymousFile(const char* what) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/mc-rec-" + what + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    throw std::runtime_error("SinkRecorder: cannot create a temp file " + name + ": " +
                             std::strerror(errno));
  }
  unlink(name.c_str());
  return fd;
}

std::string readAll(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

Clock::duration framesToDuration(size_t frames, int rate) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate));
}

}  // namespace

std::vector<int16_t> Recording::channel(int index) const {
  std::vector<int16_t> out;
  out.reserve(frames());
  for (size_t i = static_cast<size_t>(index); i < samples.size();
       i += static_cast<size_t>(channels)) {
    out.push_back(samples[i]);
  }
  return out;
}

Recording::Clock::time_point Recording::timeAt(size_t frame) const {
  return start + framesToDuration(frame, rate);
}

size_t Recording::frameAt(Clock::time_point t) const {
  if (t <= start) return 0;
  const double s = std::chrono::duration<double>(t - start).count();
  return static_cast<size_t>(s * rate + 0.5);
}

SinkRecorder::SinkRecorder() : SinkRecorder(Options{}) {}

SinkRecorder::SinkRecorder(Options options) : options_(std::move(options)) {
  if (options_.source.empty()) options_.source = testSink() + ".monitor";
  dataFd_ = anonymousFile("data");
  try {
    logFd_ = anonymousFile("log");
    const std::vector<std::string> argv = {
        "parec",
        "--latency-msec=" + std::to_string(options_.latencyMs),
        "--device=" + options_.source,
        "--format=s16le",
        "--rate=" + std::to_string(options_.rate),
        "--channels=" + std::to_string(recordedChannels()),
        "--raw",
        "--client-name=mc-test-recorder",
    };
    parec_ = std::make_unique<ChildProcess>(argv, dataFd_, logFd_);
    // The first data dates the recording: it left the sink about when it
    // arrived, less the length of what arrived.
    const size_t frameBytes = 2 * static_cast<size_t>(recordedChannels());
    const auto deadline = Clock::now() + options_.startTimeout;
    for (;;) {
      const size_t bytes = bytesSoFar();
      const auto now = Clock::now();
      if (bytes >= frameBytes) {
        start_ = now - framesToDuration(bytes / frameBytes, options_.rate);
        break;
      }
      if (!parec_->running() || now > deadline) {
        parec_->stop(SIGKILL, milliseconds(0));
        throw std::runtime_error("SinkRecorder: no data from " + options_.source + " within " +
                                 std::to_string(options_.startTimeout.count()) +
                                 " ms (is the test sound server up? run under "
                                 "scripts/test-services.sh); parec said: " +
                                 readAll(logFd_));
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  } catch (...) {
    if (logFd_ >= 0) close(logFd_);
    close(dataFd_);
    throw;
  }
}

SinkRecorder::~SinkRecorder() {
  parec_.reset();  // kills parec if still running
  close(dataFd_);
  close(logFd_);
}

size_t SinkRecorder::bytesSoFar() const {
  struct stat st {};
  return fstat(dataFd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

Recording SinkRecorder::read(bool interrupted) const {
  Recording r;
  r.rate = options_.rate;
  r.channels = options_.channels;
  r.start = start_;
  r.interrupted = interrupted;
  const size_t frameBytes = 2 * static_cast<size_t>(recordedChannels());
  // Whole frames only: parec may be in the middle of a write.
  const size_t bytes = bytesSoFar() / frameBytes * frameBytes;
  r.samples.resize(bytes / 2);
  const ssize_t got = pread(dataFd_, r.samples.data(), bytes, 0);
  r.samples.resize(got > 0 ? static_cast<size_t>(got) / frameBytes * frameBytes / 2 : 0);
  if (options_.channels == 1) {
    // The mean of left and right, as PulseAudio mixes a stereo monitor down.
    for (size_t i = 0; i < r.samples.size() / 2; ++i)
      r.samples[i] = static_cast<int16_t>((r.samples[2 * i] + r.samples[2 * i + 1]) / 2);
    r.samples.resize(r.samples.size() / 2);
  }
  return r;
}

Recording SinkRecorder::snapshot() const { return read(interrupted_); }

Recording SinkRecorder::stop() {
  if (stopped_) return read(interrupted_);
  stopped_ = true;
  // Wait until the recording reaches the call time plus a sink latency and
  // a fragment, or the recorder dies, or half a second passes.
  const auto target = Clock::now() + milliseconds(2 * options_.latencyMs);
  const size_t frameBytes = 2 * static_cast<size_t>(recordedChannels());
  const auto deadline = Clock::now() + milliseconds(500);
  for (;;) {
    if (!parec_->running()) {
      interrupted_ = true;
      break;
    }
    const size_t frames = bytesSoFar() / frameBytes;
    if (start_ + framesToDuration(frames, options_.rate) >= target) break;
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(milliseconds(1));
  }
  if (!interrupted_) parec_->stop(SIGINT, milliseconds(2000));
  return read(interrupted_);
}

}  // namespace mc::test
