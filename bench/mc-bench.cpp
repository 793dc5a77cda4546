// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// mc-bench: the measuring half of bench/run-all.sh. It drives the player and
// the command-line peers on the private test services (scripts/
// test-services.sh), listens to the null sink through parec and writes one CSV
// row a trial. The shell scripts around it make the clips and sum up.
//
// Time base: CLOCK_MONOTONIC (std::chrono::steady_clock), the clock of the
// player's MUMBLECRATES_TRACE stamps.
//
// When a sample is "on the sink": parec records mc_null.monitor at 10 ms
// latency into a pipe, and each read is stamped as it arrives. A sound is on
// the sink when the read holding its first sample arrives: the sink has
// rendered it by then and handed it to its monitor. That is an upper bound,
// late by the delivery to the recorder (under a millisecond on a quiet
// machine), the same for every player. The null sink renders in 10 ms blocks
// and a new stream joins at the next block, which spreads every player's
// figures over 0-10 ms alike; medians of many runs even that out.
//
// Subcommands (options after the name, "--key value"):
//   latency  --runs N --players ours,paplay,aplay,play --clip F --player BIN
//            --dir D --csv OUT
//     Interleaved trials: a real double-click (XTest) on the player's first
//     entry, or the launch of a peer on clip F; the delay to the first sample.
//   play     --runs N --players ... --clip F --player BIN --dir D --csv OUT
//            [--seconds S]
//     Whole clips: the recorded length and gaps of each playing, and the CPU
//     time the player spent on it.
//   startup  --runs N --csv OUT --case NAME DIR BIN [--case ...]
//     Launch to first painted frame (the test-only paint stamp), and peak RSS.
//   window   --label L --player BIN --dir D --action none|autoplay|dblclick
//            --seconds S --csv OUT [--settle S] [--expect-sound 1]
//     One player window: its CPU time and memory over S seconds after the
//     action.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TraceLine.h"
#include "WindowPoints.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000)));
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// ---------------------------------------------------------------- processes

struct Launch {
  std::vector<std::string> argv;
  std::string cwd;                                       // empty: ours
  std::vector<std::pair<std::string, std::string>> env;  // set; "" unsets
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
  int stdoutFd = -1;  // instead of stdoutPath
};

pid_t spawn(const Launch& l) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : l.env) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = l.argv;
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (l.stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, l.stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, l.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_addopen(&fa, 2, l.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!l.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, l.cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) fail("cannot start " + l.argv[0] + ": " + std::strerror(rc));
  return pid;
}

struct Exit {
  int status = -1;
  double cpuMs = 0;   // user + system, from wait4
  long maxRssKb = 0;  // peak resident set
  double atMs = 0;    // when it was seen
  bool timedOut = false;
};

Exit waitExit(pid_t pid, double timeoutMs) {
  Exit out;
  const double deadline = nowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    rusage ru{};
    const pid_t r = wait4(pid, &status, WNOHANG, &ru);
    if (r == pid) {
      out.atMs = nowMs();
      out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      const auto us = static_cast<long long>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000 +
                      ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
      out.cpuMs = static_cast<double>(us) / 1000.0;
      out.maxRssKb = ru.ru_maxrss;
      return out;
    }
    if (r < 0 && errno != EINTR) fail("wait4 failed: " + std::string(std::strerror(errno)));
    if (nowMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      out.timedOut = true;
      out.atMs = nowMs();
      return out;
    }
    sleepMs(0.5);
  }
}

void terminate(pid_t pid) {
  kill(pid, SIGTERM);
  if (waitExit(pid, 5000).timedOut)
    std::fprintf(stderr, "mc-bench: PID %d ignored SIGTERM; killed\n", static_cast<int>(pid));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stamps "<program>: trace <ms> <event...>" in a stderr file whose event
// begins with `what` (e.g. "begin File1_DblClick" or "paint").
std::vector<double> traceStamps(const std::string& path, const std::string& what) {
  std::vector<double> out;
  std::istringstream lines(readFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    const std::optional<mc::TraceLine> trace = mc::parseTraceLine(line);
    if (trace && (trace->event + " " + trace->subject).rfind(what, 0) == 0)
      out.push_back(trace->milliseconds);
  }
  return out;
}

// CPU time of a whole process, threads gone included: the process CPU clock
// (nanoseconds), and utime + stime of /proc/PID/stat (clock ticks, in ms).
// The main thread's own time (the window's thread: timers, input, painting)
// is in mainMs, from /proc/PID/task/PID/schedstat (nanoseconds).
struct Cpu {
  double clockMs = 0;
  double ticksMs = 0;
  double mainMs = 0;
};

Cpu cpuOf(pid_t pid) {
  Cpu out;
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
    out.clockMs = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  const std::string sched =
      readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  out.mainMs = std::strtod(sched.c_str(), nullptr) / 1e6;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos) fail("cannot read /proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  out.ticksMs =
      static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return out;
}

struct Memory {
  long hwmKb = 0;
  long rssKb = 0;
};

Memory memoryOf(pid_t pid) {
  Memory out;
  std::istringstream lines(readFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("VmHWM:", 0) == 0) out.hwmKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmRSS:", 0) == 0) out.rssKb = std::atol(line.c_str() + 6);
  }
  return out;
}

// ----------------------------------------------------------------- recorder

// parec on the sink's monitor, mono 16-bit 48 kHz; finds the runs of sound
// (|sample| >= 1000, -30 dBFS) as they come, runs closer than 1 ms merged.
class Recorder {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kThreshold = 1000;
  static constexpr int64_t kMergeFrames = kRate / 1000;

  struct Run {
    int64_t begin = 0;
    int64_t end = 0;
    double heard = 0;  // when the read holding `begin` arrived
  };

  Recorder() {
    const char* sink = std::getenv("MC_TEST_SINK");
    const std::string source = std::string(sink != nullptr ? sink : "mc_null") + ".monitor";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe failed");
    Launch l;
    l.argv = {"parec",
              "--latency-msec=10",
              "-d",
              source,
              "--format=s16le",
              "--rate=48000",
              "--channels=1",
              "--raw",
              "--client-name=mc-bench-recorder"};
    l.stdoutFd = fds[1];
    l.stderrPath = "/dev/null";
    pid_ = spawn(l);
    close(fds[1]);
    fd_ = fds[0];
    thread_ = std::thread([this] { loop(); });
    // Wait for data to flow.
    const double deadline = nowMs() + 5000;
    while (frames() < kRate / 2) {
      if (nowMs() > deadline) fail("the recorder got no sound data within 5 s");
      sleepMs(10);
    }
  }

  ~Recorder() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    thread_.join();
    close(fd_);
  }

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  int64_t frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  // The runs that began at or after frame, closed or still open.
  std::vector<Run> runsFrom(int64_t frame) {
    std::lock_guard lock(mutex_);
    std::vector<Run> out;
    for (const Run& r : runs_)
      if (r.begin >= frame) out.push_back(r);
    if (open_ && openBegin_ >= frame) out.push_back({openBegin_, lastSound_ + 1, openHeard_});
    return out;
  }

  // Waits for the first run that begins at or after frame.
  std::optional<Run> waitRun(int64_t frame, double timeoutMs) {
    const double deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
      auto r = runsFrom(frame);
      if (!r.empty()) return r.front();
      sleepMs(1);
    }
    return std::nullopt;
  }

  // Waits until the sink has been silent for silentMs (after whatever
  // sounded), up to timeoutMs. Returns false on time-out.
  bool waitSilence(double silentMs, double timeoutMs) {
    const double deadline = nowMs() + timeoutMs;
    const auto need = static_cast<int64_t>(silentMs * kRate / 1000);
    while (nowMs() < deadline) {
      {
        std::lock_guard lock(mutex_);
        const int64_t last = lastSound_ < 0 ? 0 : lastSound_ + 1;
        if (!open_ && frames_ - last >= need) return true;
        if (open_ && frames_ - lastSound_ > need) return true;
      }
      sleepMs(5);
    }
    return false;
  }

  // Whether anything sounded in the last ms milliseconds recorded.
  bool soundedWithin(double ms) {
    std::lock_guard lock(mutex_);
    return lastSound_ >= 0 && frames_ - lastSound_ <= static_cast<int64_t>(ms * kRate / 1000);
  }

 private:
  void loop() {
    std::vector<char> buf(1 << 16);
    std::vector<char> carry;
    for (;;) {
      const ssize_t n = read(fd_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const double t = nowMs();
      carry.insert(carry.end(), buf.begin(), buf.begin() + n);
      const size_t whole = carry.size() / 2;
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < whole; ++i) {
        int16_t s;
        std::memcpy(&s, carry.data() + 2 * i, 2);
        const int64_t f = frames_ + static_cast<int64_t>(i);
        if (std::abs(static_cast<int>(s)) >= kThreshold) {
          if (open_ && f - lastSound_ > kMergeFrames) {
            runs_.push_back({openBegin_, lastSound_ + 1, openHeard_});
            open_ = false;
          }
          if (!open_) {
            open_ = true;
            openBegin_ = f;
            openHeard_ = t;
          }
          lastSound_ = f;
        }
      }
      frames_ += static_cast<int64_t>(whole);
      carry.erase(carry.begin(), carry.begin() + static_cast<long>(whole * 2));
      if (open_ && frames_ - lastSound_ > kMergeFrames) {
        runs_.push_back({openBegin_, lastSound_ + 1, openHeard_});
        open_ = false;
      }
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  int64_t frames_ = 0;
  std::vector<Run> runs_;
  bool open_ = false;
  int64_t openBegin_ = 0;
  double openHeard_ = 0;
  int64_t lastSound_ = -1;
};

// ---------------------------------------------------------------- X input

class Display {
 public:
  Display() {
    d_ = XOpenDisplay(nullptr);
    if (d_ == nullptr) fail("cannot open the X display");
    int ev, err, major, minor;
    if (!XTestQueryExtension(d_, &ev, &err, &major, &minor)) fail("the display has no XTEST");
    pidAtom_ = XInternAtom(d_, "_NET_WM_PID", False);
  }
  ~Display() { XCloseDisplay(d_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The viewable top-level window of process pid, waiting up to timeoutMs.
  Window windowOf(pid_t pid, double timeoutMs) {
    const double deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
      if (const Window w = find(DefaultRootWindow(d_), pid)) return w;
      sleepMs(10);
    }
    fail("no window of PID " + std::to_string(pid) + " appeared");
  }

  // Moves the pointer onto window w at (x, y) and waits a moment.
  void moveTo(Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d_, -1, rx, ry, CurrentTime);
    XSync(d_, False);
  }

  // Moves the pointer off every window (the screen's corner), so no tooltip
  // waits between trials.
  void moveAway() {
    XTestFakeMotionEvent(d_, -1, 1000, 760, CurrentTime);
    XSync(d_, False);
  }

  void press() {
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XFlush(d_);
  }
  void release() {
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
  }

  // A left click, or a double-click (60 ms apart, like xdotool's tests). Returns the
  // steady-clock time just before the (second) press was sent.
  double click(Window w, int x, int y, bool twice) {
    moveTo(w, x, y);
    sleepMs(30);
    if (twice) {
      press();
      sleepMs(10);
      release();
      sleepMs(50);
    }
    const double t = nowMs();
    press();
    sleepMs(10);
    release();
    return t;
  }

 private:
  Window find(Window w, pid_t pid) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
      const long value = count == 1 ? *reinterpret_cast<long*>(data) : -1;
      XFree(data);
      XWindowAttributes attrs{};
      if (value == pid && XGetWindowAttributes(d_, w, &attrs) && attrs.map_state == IsViewable)
        return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && found == 0; ++i) found = find(children[i], pid);
    if (children != nullptr) XFree(children);
    return found;
  }

  ::Display* d_ = nullptr;
  Atom pidAtom_;
};

// ---------------------------------------------------------------- options

struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::vector<std::string>> cases;

  Options(int argc, char** argv, int from) {
    for (int i = from; i < argc; ++i) {
      const std::string key = argv[i];
      if (key.rfind("--", 0) != 0) fail("unexpected argument " + key);
      if (key == "--case") {
        if (i + 3 >= argc) fail("--case takes NAME DIR BIN");
        cases.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
        i += 3;
        continue;
      }
      if (i + 1 >= argc) fail(key + " takes a value");
      values[key.substr(2)] = argv[++i];
    }
  }

  std::string str(const std::string& k, const std::string& dflt = "\x01") const {
    const auto it = values.find(k);
    if (it != values.end()) return it->second;
    if (dflt == "\x01") fail("--" + k + " is needed");
    return dflt;
  }
  double num(const std::string& k, double dflt = std::numeric_limits<double>::quiet_NaN()) const {
    const auto it = values.find(k);
    if (it != values.end()) return std::stod(it->second);
    if (std::isnan(dflt)) fail("--" + k + " is needed");
    return dflt;
  }
  std::vector<std::string> list(const std::string& k) const {
    std::vector<std::string> out;
    std::stringstream ss(str(k));
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
  }
};

class Csv {
 public:
  Csv(const std::string& path, const std::string& header) : path_(path) {
    const bool fresh = !fs::exists(path) || fs::file_size(path) == 0;
    out_.open(path, std::ios::app);
    if (!out_) fail("cannot write " + path);
    if (fresh) out_ << header << "\n";
  }
  template <typename... T>
  void row(const T&... fields) {
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(3);
    bool first = true;
    ((line << (first ? "" : ",") << fields, first = false), ...);
    out_ << line.str() << "\n";
    out_.flush();
    std::fprintf(stderr, "  %s\n", line.str().c_str());
  }

 private:
  std::string path_;
  std::ofstream out_;
};

// ---------------------------------------------------------- the player

// The player, started as a user would: in a folder of clips, on the test
// display and sound server.
class Player {
 public:
  Player(const std::string& binary, const std::string& dir, bool trace,
         const std::string& driveRoot = "") {
    stderrPath_ = (fs::temp_directory_path() / ("mc-bench-player-" + std::to_string(getpid()) +
                                                "-" + std::to_string(counter_++) + ".err"))
                      .string();
    Launch l;
    l.argv = {fs::absolute(binary).string()};
    l.cwd = dir;
    l.stderrPath = stderrPath_;
    l.env = {{"MUMBLECRATES_TRACE", trace ? "1" : ""},
             {"MUMBLECRATES_QUIT_AFTER_PAINT", ""},
             {"MUMBLECRATES_DRIVE_ROOT", driveRoot.empty() ? dir : driveRoot}};
    pid_ = spawn(l);
    window_ = display_.windowOf(pid_, 10000);
    sleepMs(300);  // let the first frame and the window manager settle
    display_.moveAway();
  }
  ~Player() {
    terminate(pid_);
    fs::remove(stderrPath_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  pid_t pid() const { return pid_; }
  Display& display() { return display_; }
  double doubleClickEntry() {
    return display_.click(window_, mc::test::kFirstEntry.x, mc::test::kFirstEntry.y, true);
  }
  double clickStart() {
    return display_.click(window_, mc::test::kStartButton.x, mc::test::kStartButton.y, false);
  }
  std::vector<double> stamps(const std::string& what) { return traceStamps(stderrPath_, what); }
  std::string errors() { return readFile(stderrPath_); }

 private:
  static inline int counter_ = 0;
  Display display_;
  std::string stderrPath_;
  pid_t pid_ = -1;
  Window window_ = 0;
};

Launch peerLaunch(const std::string& player, const std::string& clip) {
  Launch l;
  if (player == "paplay") {
    l.argv = {"paplay", clip};
  } else if (player == "aplay") {
    l.argv = {"aplay", "-q", "-D", "pulse", clip};
  } else if (player == "play") {
    l.argv = {"play", "-q", clip};
    l.env = {{"AUDIODRIVER", "pulseaudio"}};
  } else {
    fail("unknown player " + player);
  }
  l.stderrPath = "/dev/null";
  return l;
}

// ------------------------------------------------------------ subcommands

int latency(const Options& o) {
  const int runs = static_cast<int>(o.num("runs"));
  const auto players = o.list("players");
  const std::string clip = fs::absolute(o.str("clip")).string();
  Csv csv(o.str("csv"), "player,run,trigger_ms,sound_ms,latency_ms,handler_ms");
  Recorder rec;
  std::unique_ptr<Player> ours;
  if (std::find(players.begin(), players.end(), "ours") != players.end())
    ours = std::make_unique<Player>(o.str("player"), o.str("dir"), true);

  struct Trial {
    std::string player;
    int run;
    double trigger;
    Recorder::Run sound;
    int oursIndex;  // the nth double-click (0-based), or -1
  };
  std::vector<Trial> trials;
  int clicks = 0;
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < players.size(); ++k) {
      // A different player leads each run, so none always follows another.
      const std::string& player = players[(k + static_cast<size_t>(run)) % players.size()];
      if (!rec.waitSilence(300, 10000)) fail("the sink did not fall silent between trials");
      const int64_t from = rec.frames();
      double trigger = 0;
      pid_t pid = -1;
      if (player == "ours") {
        trigger = ours->doubleClickEntry();
        ours->display().moveAway();
      } else {
        const Launch l = peerLaunch(player, clip);
        trigger = nowMs();
        pid = spawn(l);
      }
      const auto sound = rec.waitRun(from, 5000);
      if (pid > 0) waitExit(pid, 15000);
      const int click = player == "ours" ? clicks++ : -1;  // each click stamps, sound or not
      if (!sound) {
        std::fprintf(stderr, "mc-bench: %s made no sound in run %d\n", player.c_str(), run);
        continue;
      }
      trials.push_back({player, run, trigger, *sound, click});
    }
  }
  rec.waitSilence(300, 10000);
  const auto handled = ours ? ours->stamps("begin File1_DblClick") : std::vector<double>{};
  for (const Trial& t : trials) {
    const double sound = t.sound.heard;
    double handler = std::numeric_limits<double>::quiet_NaN();
    if (t.oursIndex >= 0 && static_cast<size_t>(t.oursIndex) < handled.size())
      handler = handled[static_cast<size_t>(t.oursIndex)] - t.trigger;
    csv.row(t.player, t.run, t.trigger, sound, sound - t.trigger, handler);
  }
  return 0;
}

int playWhole(const Options& o) {
  const int runs = static_cast<int>(o.num("runs"));
  const auto players = o.list("players");
  const std::string clip = fs::absolute(o.str("clip")).string();
  const double seconds = o.num("seconds");
  Csv csv(o.str("csv"),
          "player,run,clip_s,recorded_s,error_ms,segments,longest_gap_ms,cpu_ms,cpu_ticks_ms");
  Recorder rec;
  std::unique_ptr<Player> ours;
  if (std::find(players.begin(), players.end(), "ours") != players.end())
    ours = std::make_unique<Player>(o.str("player"), o.str("dir"), false);

  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < players.size(); ++k) {
      const std::string& player = players[(k + static_cast<size_t>(run)) % players.size()];
      if (!rec.waitSilence(300, 10000)) fail("the sink did not fall silent between trials");
      const int64_t from = rec.frames();
      pid_t pid = -1;
      Cpu before;
      if (player == "ours") {
        before = cpuOf(ours->pid());
        ours->doubleClickEntry();
        ours->display().moveAway();
      } else {
        pid = spawn(peerLaunch(player, clip));
      }
      const auto first = rec.waitRun(from, 5000);
      // The end: half a second of silence after the sound (or a time-out).
      if (first) rec.waitSilence(500, seconds * 1000 + 10000);
      double cpu = 0, ticks = 0;
      if (player == "ours") {
        const Cpu after = cpuOf(ours->pid());
        cpu = after.clockMs - before.clockMs;
        ticks = after.ticksMs - before.ticksMs;
      } else {
        const Exit e = waitExit(pid, 15000);
        cpu = e.cpuMs;
        ticks = std::numeric_limits<double>::quiet_NaN();
      }
      const auto runsHeard = rec.runsFrom(from);
      if (runsHeard.empty()) {
        csv.row(player, run, seconds, 0.0, -seconds * 1000, 0, 0.0, cpu, ticks);
        continue;
      }
      double gap = 0;
      for (size_t i = 1; i < runsHeard.size(); ++i)
        gap = std::max(gap, static_cast<double>(runsHeard[i].begin - runsHeard[i - 1].end) *
                                1000.0 / Recorder::kRate);
      const double recorded =
          static_cast<double>(runsHeard.back().end - runsHeard.front().begin) / Recorder::kRate;
      csv.row(player, run, seconds, recorded, (recorded - seconds) * 1000.0, runsHeard.size(), gap,
              cpu, ticks);
    }
  }
  return 0;
}

int startup(const Options& o) {
  const int runs = static_cast<int>(o.num("runs"));
  if (o.cases.empty()) fail("startup needs at least one --case");
  Csv csv(o.str("csv"), "case,run,paint_ms,exit_ms,max_rss_kb");
  const std::string err =
      (fs::temp_directory_path() / ("mc-bench-startup-" + std::to_string(getpid()) + ".err"))
          .string();
  for (int run = 0; run < runs; ++run) {
    for (size_t k = 0; k < o.cases.size(); ++k) {
      const auto& c = o.cases[(k + static_cast<size_t>(run)) % o.cases.size()];
      Launch l;
      l.argv = {fs::absolute(c[2]).string()};
      l.cwd = c[1];
      l.stderrPath = err;
      l.env = {{"MUMBLECRATES_TRACE", "1"},
               {"MUMBLECRATES_QUIT_AFTER_PAINT", "0"},
               {"MUMBLECRATES_DRIVE_ROOT", c[1]}};
      const double t0 = nowMs();
      const pid_t pid = spawn(l);
      const Exit e = waitExit(pid, 60000);
      const auto paints = traceStamps(err, "paint");
      if (e.timedOut || paints.empty()) {
        std::fprintf(stderr, "mc-bench: %s did not paint and quit:\n%s\n", c[0].c_str(),
                     readFile(err).c_str());
        continue;
      }
      csv.row(c[0], run, paints.front() - t0, e.atMs - t0, e.maxRssKb);
      sleepMs(100);
    }
  }
  fs::remove(err);
  return 0;
}

int windowCost(const Options& o) {
  const std::string action = o.str("action");
  const double seconds = o.num("seconds");
  const bool expectSound = o.num("expect-sound", 0) != 0;
  Csv csv(o.str("csv"),
          "label,action,seconds,cpu_ms,cpu_ticks_ms,main_thread_ms,hwm_before_kb,rss_before_kb,"
          "hwm_after_kb,rss_after_kb,sounded");
  std::unique_ptr<Recorder> rec;
  if (expectSound) rec = std::make_unique<Recorder>();
  Player player(o.str("player"), o.str("dir"), false, o.str("drive-root", ""));
  sleepMs(o.num("settle", 2) * 1000);
  const Memory memBefore = memoryOf(player.pid());
  const int64_t from = rec ? rec->frames() : 0;
  if (action == "dblclick") {
    player.doubleClickEntry();
  } else if (action == "autoplay") {
    player.clickStart();
  } else if (action != "none") {
    fail("unknown action " + action);
  }
  player.display().moveAway();
  bool sounded = false;
  if (rec) sounded = rec->waitRun(from, 5000).has_value();
  sleepMs(1000);  // past the action's own work
  const Cpu before = cpuOf(player.pid());
  sleepMs(seconds * 1000);
  const Cpu after = cpuOf(player.pid());
  const Memory memAfter = memoryOf(player.pid());
  if (rec) sounded = sounded && rec->soundedWithin(1000);
  csv.row(o.str("label"), action, seconds, after.clockMs - before.clockMs,
          after.ticksMs - before.ticksMs, after.mainMs - before.mainMs, memBefore.hwmKb,
          memBefore.rssKb, memAfter.hwmKb, memAfter.rssKb,
          expectSound ? (sounded ? "yes" : "no") : "-");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr, "usage: mc-bench latency|play|startup|window --key value...\n");
    return 2;
  }
  try {
    const std::string cmd = argv[1];
    const Options o(argc, argv, 2);
    if (cmd == "latency") return latency(o);
    if (cmd == "play") return playWhole(o);
    if (cmd == "startup") return startup(o);
    if (cmd == "window") return windowCost(o);
    std::fprintf(stderr, "mc-bench: unknown subcommand %s\n", cmd.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mc-bench: %s\n", e.what());
    return 1;
  }
}
