// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SinkRecorder.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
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

size_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// The environment scripts/test-services.sh gives a test: which server runs,
// and where its parts log.
std::string serviceEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The PipeWire graph's cycle in frames at `rate`, from the server's
// settings (the rig pins the quantum; see scripts/pipewire-server.sh); 0 if
// they cannot be read or the cycle is no whole number of frames. Asked once.
size_t graphCycleFrames(int rate) {
  static std::mutex mutex;
  static long quantum = 0;
  static long graphRate = 0;
  const std::lock_guard<std::mutex> lock(mutex);
  if (quantum == 0) {
    try {
      const RunResult r = runCommand({"pw-metadata", "-n", "settings"});
      // update: id:0 key:'clock.quantum' value:'480' type:''
      const auto value = [&](std::string_view key) -> long {
        const std::string needle = "key:'" + std::string(key) + "' value:'";
        const size_t at = r.output.find(needle);
        return at == std::string::npos ? 0 : std::atol(r.output.c_str() + at + needle.size());
      };
      const long forced = value("clock.force-quantum");
      quantum = forced > 0 ? forced : value("clock.quantum");
      graphRate = value("clock.rate");
    } catch (const std::exception&) {
      quantum = 0;
    }
  }
  if (quantum <= 0 || graphRate <= 0 || quantum * rate % graphRate != 0) return 0;
  return static_cast<size_t>(quantum * rate / graphRate);
}

// PipeWire stamps its log lines with CLOCK_MONOTONIC_RAW, which drifts from
// the steady clock (CLOCK_MONOTONIC) by a few hundred milliseconds an hour.
Clock::duration rawToSteady() {
  timespec raw{};
  ::clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
  const auto steadyNow = Clock::now().time_since_epoch();
  return steadyNow - std::chrono::duration_cast<Clock::duration>(
                         std::chrono::seconds(raw.tv_sec) + std::chrono::nanoseconds(raw.tv_nsec));
}

// "[I][04023.192674] pw.node | [ impl-node.c: 1203 node_on_fd_events()] ..."
bool lineTime(std::string_view line, Clock::duration rawOffset, Clock::time_point& at) {
  if (line.size() < 8 || line[0] != '[' || line[2] != ']' || line[3] != '[') return false;
  char* end = nullptr;
  const std::string stamp(line.substr(4, line.find(']', 4) - 4));
  const double seconds = std::strtod(stamp.c_str(), &end);
  if (end == stamp.c_str()) return false;
  at = Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) +
      rawOffset);
  return true;
}

// The word that ends just before `pos` in line (a stream's 0x... address).
std::string wordBefore(std::string_view line, size_t pos) {
  const size_t begin = line.rfind(' ', pos - 1);
  return std::string(line.substr(begin == std::string_view::npos ? 0 : begin + 1,
                                 pos - (begin == std::string_view::npos ? 0 : begin + 1)));
}

std::string wordAfter(std::string_view line, size_t pos) {
  const size_t end = line.find_first_of(" :", pos);
  return std::string(line.substr(pos, end == std::string_view::npos ? end : end - pos));
}

// "(mc_null-22) graph not finished": the node's name, without its number.
std::string nodeBefore(std::string_view line, size_t close) {
  const size_t open = line.rfind('(', close);
  if (open == std::string_view::npos) return {};
  std::string node(line.substr(open + 1, close - open - 1));
  const size_t dash = node.rfind('-');
  if (dash != std::string::npos &&
      node.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    node.resize(dash);
  return node;
}

// What PipeWire 0.3.65's logs say of skipped cycles and streams that ran
// dry (scripts/pipewire-server.sh sets the levels):
//   ... (mc_null-22) client missed 2 wakeups       a node woke 2 cycles late
//   ... (mc_null-22) graph not finished: ...       a cycle began before the last ended
//   ... (parec-33) client too slow! ...            a node had not ended its cycle then
//   ... 0x55...d0: [parec] pending read:1516 ...   a recorder not keeping up
//   ... new stream 0x55...f0 channel:0 passthrough:0
//   ... 0x55...f0: [mumblecrates] underrun read:88266 avail:0 max:960
//   ... client 0x55...e0 [mumblecrates]: stream 0x55...f0 STARTED channel:0
//   ... stream_free()] client 0x55...e0: stream 0x55...f0 channel:0
// A stream that ran dry at read index 0 had not begun; one that ran dry
// and was freed without starting again drained at its end. STARTED after
// neither is a stream's beginning.
void readServerLog(const std::string& text, Clock::duration rawOffset,
                   std::map<std::string, Clock::time_point>& dryFrom, ServerReport& report) {
  constexpr std::string_view kMissed = ") client missed ";
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line still being written
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    Clock::time_point when;
    if (!lineTime(line, rawOffset, when)) continue;
    if (const size_t missed = line.find(kMissed); missed != std::string_view::npos) {
      const std::string count(line.substr(missed + kMissed.size()));
      report.skips.push_back(
          {when, nodeBefore(line, missed), std::strtoull(count.c_str(), nullptr, 10)});
    } else if (const size_t late = line.find(") graph not finished");
               late != std::string_view::npos) {
      report.skips.push_back({when, nodeBefore(line, late), 1});
    } else if (const size_t slow = line.find(") client too slow"); slow != std::string_view::npos) {
      report.skips.push_back({when, nodeBefore(line, slow), 1});
    } else if (const size_t behind = line.find("] pending read:");
               behind != std::string_view::npos) {
      const size_t open = line.rfind('[', behind);
      if (open != std::string_view::npos)
        report.skips.push_back({when, std::string(line.substr(open + 1, behind - open - 1)), 1});
    } else if (const size_t dry = line.find(" underrun read:"); dry != std::string_view::npos) {
      const size_t colon = line.rfind(": [", dry);
      const std::string index(line.substr(dry + std::strlen(" underrun read:")));
      if (colon == std::string_view::npos || std::strtoull(index.c_str(), nullptr, 10) == 0)
        continue;
      dryFrom.emplace(wordBefore(line, colon), when);  // the first of a run
    } else if (const size_t started = line.find(" STARTED"); started != std::string_view::npos) {
      const auto it = dryFrom.find(wordBefore(line, started));
      if (it == dryFrom.end()) {
        report.streamStarts.push_back(when);
      } else {
        report.dryStreams.push_back(it->second);
        dryFrom.erase(it);
      }
    } else if (const size_t made = line.find("new stream "); made != std::string_view::npos) {
      dryFrom.erase(wordAfter(line, made + std::strlen("new stream ")));
    } else if (line.find("stream_free()") != std::string_view::npos) {
      const size_t stream = line.find(": stream ");
      if (stream != std::string_view::npos)
        dryFrom.erase(wordAfter(line, stream + std::strlen(": stream ")));
    }
  }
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

Recording::Clock::time_point Recording::arrivedAt(size_t frame) const {
  const auto it = std::upper_bound(arrivals.begin(), arrivals.end(), frame,
                                   [](size_t f, const auto& a) { return f < a.first; });
  if (it != arrivals.end()) return it->second;
  return arrivals.empty() ? start : arrivals.back().second;
}

Recording::Clock::time_point Recording::playedAt(size_t frame) const {
  if (cycleFrames == 0 || arrivals.empty()) return timeAt(frame);
  auto it = std::upper_bound(arrivals.begin(), arrivals.end(), frame,
                             [](size_t f, const auto& a) { return f < a.first; });
  if (it == arrivals.end()) return timeAt(frame);
  std::optional<Clock::time_point> played;
  for (bool first = true; it != arrivals.end() && (first || it->first - frame <= kDatingFrames);
       ++it, first = false) {
    const Clock::time_point bound = it->second - framesToDuration(it->first - frame, rate);
    if (!played || bound < *played) played = bound;
  }
  return *played;
}

Recording::ServerWord Recording::serverWordBetween(Clock::time_point from,
                                                   Clock::time_point to) const {
  const auto within = [&](Clock::time_point t) { return t >= from && t <= to; };
  std::vector<const ServerReport::Skip*> said;
  for (const ServerReport::Skip& s : server.skips)
    if (within(s.at)) said.push_back(&s);
  std::sort(said.begin(), said.end(), [](const auto* a, const auto* b) { return a->at < b->at; });
  ServerWord word;
  std::uint64_t stallCycles = 0;
  for (size_t i = 0; i < said.size(); ++i) {
    if (i == 0 || said[i]->at - said[i - 1]->at >= kStallGap) {
      ++word.stalls;
      word.lostCycles += stallCycles;
      stallCycles = 0;
    }
    stallCycles = std::max(stallCycles, said[i]->cycles);
  }
  word.lostCycles += stallCycles;
  word.dryStreams = static_cast<size_t>(
      std::count_if(server.dryStreams.begin(), server.dryStreams.end(), within));
  return word;
}

Recording::ServerWord Recording::serverWord(size_t begin, size_t end) const {
  const Clock::time_point from = std::min(timeAt(begin), playedAt(begin)) - kServerWordWindow;
  return serverWordBetween(from, arrivedAt(end > begin ? end - 1 : begin) + kServerWordWindow);
}

Recording::Clock::duration Recording::lostTime(const ServerWord& word) const {
  return framesToDuration(word.lostCycles * cycleFrames, rate);
}

bool Recording::serverSkipped(const Segment& gap) const {
  if (!isWholeCycles(gap, cycleFrames, kCycleEdgeFrames)) return false;
  const ServerWord word = serverWord(gap.begin, gap.end + 1);
  return word.stalls > 0 && word.dryStreams == 0;
}

SinkRecorder::SinkRecorder() : SinkRecorder(Options{}) {}

SinkRecorder::SinkRecorder(Options options) : options_(std::move(options)) {
  if (options_.source.empty()) options_.source = testSink() + ".monitor";
  // What the server logs from now on (PipeWire; see the header).
  if (serviceEnv("MC_TEST_SOUND_SERVER") == "pipewire" &&
      !serviceEnv("MC_TEST_RUNTIME_DIR").empty()) {
    for (const char* part : {"pipewire.log", "pipewire-pulse.log"}) {
      const std::string path = serviceEnv("MC_TEST_RUNTIME_DIR") + "/" + part;
      serverLogs_.push_back({path, fileSize(path)});
    }
    cycleFrames_ = graphCycleFrames(options_.rate);
  }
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
        arrivals_.emplace_back(bytes / frameBytes, now);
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
  watcher_ = std::thread([this] { watchArrivals(); });
}

SinkRecorder::~SinkRecorder() {
  endWatch();
  parec_.reset();  // kills parec if still running
  close(dataFd_);
  close(logFd_);
}

// Notes when each part of the recording came, every few milliseconds:
// precise enough to match it with the server's log.
void SinkRecorder::watchArrivals() {
  const size_t frameBytes = 2 * static_cast<size_t>(recordedChannels());
  for (;;) {
    std::this_thread::sleep_for(milliseconds(2));
    const size_t frames = bytesSoFar() / frameBytes;
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> lock(arrivalsMutex_);
    if (!watching_) return;
    if (frames > arrivals_.back().first) arrivals_.emplace_back(frames, now);
  }
}

void SinkRecorder::endWatch() {
  {
    const std::lock_guard<std::mutex> lock(arrivalsMutex_);
    watching_ = false;
  }
  if (watcher_.joinable()) watcher_.join();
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
  r.cycleFrames = cycleFrames_;
  r.server = report_;
  {
    const std::lock_guard<std::mutex> lock(arrivalsMutex_);
    r.arrivals = arrivals_;
  }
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
  endWatch();
  // What the server logged meanwhile: every line up to the last it ended.
  const Clock::duration rawOffset = rawToSteady();
  std::map<std::string, Clock::time_point> dryFrom;
  for (const ServerLog& log : serverLogs_) {
    std::ifstream in(log.path, std::ios::binary);
    if (!in) continue;
    in.seekg(static_cast<std::streamoff>(std::min(log.offset, fileSize(log.path))));
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    readServerLog(text, rawOffset, dryFrom, report_);
  }
  return read(interrupted_);
}

}  // namespace mc::test
