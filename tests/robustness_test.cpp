// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The real player in hostile folders, among changing files, beside a sound
// server that comes and goes, and over long runs: it must never crash, hang,
// leak or stop answering.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineOptions.h"
#include "PipeFill.h"
#include "PlayerProcess.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "Sox.h"
#include "TempDir.h"
#include "TestServices.h"
#include "TimingSlack.h"
#include "WindowPing.h"

namespace mc::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// How long the nth run of a command took, per its own stamps.
std::chrono::duration<double, std::milli> took(PlayerProcess& p, const std::string& command,
                                               int nth) {
  const auto begin = p.traced("begin", command, nth);
  const auto end = p.traced("end", command, nth);
  if (!begin || !end) return std::chrono::hours(1);
  return *end - *begin;
}

// Whether a tone of hz sounds anywhere in the recording.
bool heardTone(const Recording& r, double hz) {
  const std::vector<int16_t> mono = r.channel(0);
  const size_t window = static_cast<size_t>(r.rate / 20);
  for (size_t at = 0; at + window <= mono.size(); at += window / 2)
    if (toneAmplitude(std::span<const int16_t>(mono.data() + at, window), r.rate, hz) > 0.1)
      return true;
  return false;
}

long statusField(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

long openDescriptors(pid_t pid) {
  long n = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++n;
  return n;
}

long serverStreams() {
  const std::string out = runChecked({"pactl", "list", "short", "sink-inputs"});
  return std::count(out.begin(), out.end(), '\n');
}

class RobustnessTest : public testing::Test {
 protected:
  void SetUp() override {
    requireTestServices();
    fs::create_directories(clips());
  }
  void TearDown() override {
    if (pulseServerPid() < 0) startPulseServer();  // later tests need the server
  }
  fs::path clips() const { return dir_.path() / "clips"; }
  // stderrFd: where the player's stderr goes (-1: a file the test reads).
  std::unique_ptr<PlayerProcess> start(std::map<std::string, std::string> env = {},
                                       int stderrFd = -1) {
    env.emplace("MUMBLECRATES_DRIVE_ROOT", (dir_.path() / "no-drive").string());
    PlayerProcess::Options options{clips(), env, true, MUMBLECRATES_BINARY};
    options.stderrFd = stderrFd;
    options.trace = stderrFd < 0;  // the stamps would wait on the caller's stderr
    return std::make_unique<PlayerProcess>(options);
  }
  TempDir dir_;
};

TEST_F(RobustnessTest, AHostileFolderIsListedSafelyAndAutoplaySkipsWhatCannotPlay) {
  // Clips that must play, each with its own tone, under awkward names.
  const std::pair<std::string, double> good[] = {
      {"new\nline.wav", 400}, {"back\\slash.wav", 500}, {"-dash.wav", 600},
      {"quote'\".wav", 700},  {"caf\xE9.wav", 800},     {std::string(251, 'z') + ".wav", 900},
  };
  for (const auto& [name, hz] : good) makeTone(clips() / name, hz, 0.25);
  // Things named like clips that must be left out or refused without harm.
  const fs::path c = clips();
  ASSERT_EQ(::mkfifo((c / "fifo.wav").c_str(), 0644), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (c / "socket.wav").string();
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  sock.copy(addr.sun_path, sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/zero", c / "zero-device.wav");
  fs::create_directory_symlink("/tmp", c / "dir-link.wav");
  fs::create_symlink(c / "nothing-here", c / "broken.wav");
  std::ofstream(c / "empty.wav");
  std::ofstream(c / "text.wav") << "not a sound at all\n";
  std::ofstream(c / "image.wav", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(512, '\x42');
  makeTone(c / "whole.wav", 1000, 0.2);
  {
    // A header cut short, and one promising 2 GiB of data it does not hold.
    std::ifstream in(c / "whole.wav", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(c / "truncated.wav", std::ios::binary) << bytes.substr(0, 30);
    std::string liar = bytes.substr(0, 44 + 2000);
    const uint32_t huge = 0x7FFFFFF0;
    liar.replace(40, 4, reinterpret_cast<const char*>(&huge), 4);
    std::ofstream(c / "liar.wav", std::ios::binary) << liar;
  }
  fs::remove(c / "whole.wav");

  auto player = start({{"MUMBLECRATES_TEST_POLL_DIVISOR", "4"}});
  SinkRecorder recorder;
  player->click(kStartButton.x, kStartButton.y);
  // 6 good clips (two ticks each: one starts it, one or two find it still
  // sounding) and 5 harmless bad ones (empty, text, image, truncated, liar):
  // 24 ticks make a whole pass through the list, on a slow machine too.
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 24, 20s)) << player->errors();
  player->click(kStopButton.x, kStopButton.y);
  ASSERT_TRUE(player->traced("end", "Image5_Click")) << "the window stopped answering";
  const Recording r = recorder.stop();
  for (const auto& [name, hz] : good) EXPECT_TRUE(heardTone(r, hz)) << name;
  for (int n = 1; n <= 24; ++n) EXPECT_LT(took(*player, "Timer1_Timer", n), 100ms) << "tick " << n;
  // A double-click on a bad entry is harmless too.
  player->doubleClick(kFirstEntry.x, kFirstEntry.y);
  EXPECT_TRUE(player->traced("end", "File1_DblClick"));
  EXPECT_TRUE(player->running());
  ::close(s);
}

TEST_F(RobustnessTest, FortyThousandClipsStartQuicklyAndTheWindowAnswers) {
  for (int i = 0; i < 40000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "clip%05d.wav", i);
    const int fd = ::creat((clips() / name).c_str(), 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const auto launched = Clock::now();
  auto player = start();
  EXPECT_LT(Clock::now() - launched, 3s) << "until the window showed";
  EXPECT_NE(player->errors().find("the folder holds 40000 clips; the list shows the first 32767"),
            std::string::npos)
      << player->errors();
  const auto clicked = Clock::now();
  player->click(kStopButton.x, kStopButton.y);
  const auto handled = player->traced("begin", "Image5_Click");
  ASSERT_TRUE(handled);
  EXPECT_LT(*handled - clicked, 300ms);
}

TEST_F(RobustnessTest, FilesChangingUnderThePlayerDoNotHangIt) {
  makeTone(clips() / "a.wav", 500, 1.5);
  makeTone(clips() / "b.wav", 700, 0.3);
  makeTone(clips() / "c.wav", 900, 4);
  auto player = start();
  SinkRecorder recorder;
  player->click(kStartButton.x, kStartButton.y);
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 1, 3s));
  // a.wav sounds: delete it, and put a FIFO where b.wav was.
  std::this_thread::sleep_for(200ms);
  fs::remove(clips() / "a.wav");
  fs::remove(clips() / "b.wav");
  ASSERT_EQ(::mkfifo((clips() / "b.wav").c_str(), 0644), 0);
  // b is skipped without blocking; c starts, and is cut short on disk.
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 4, 6s)) << player->errors();
  std::this_thread::sleep_for(300ms);
  fs::resize_file(clips() / "c.wav", 1000);
  // The step goes on past c without waiting for its four seconds.
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 8, 8s)) << player->errors();
  for (int n = 1; n <= 8; ++n) EXPECT_LT(took(*player, "Timer1_Timer", n), 100ms) << "tick " << n;
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
  const Recording r = recorder.stop();
  EXPECT_TRUE(heardTone(r, 500)) << "a deleted clip that was playing plays on";
  EXPECT_TRUE(player->running());
}

TEST_F(RobustnessTest, AVanishedWorkingDirectoryChangesNothingElse) {
  makeTone(clips() / "a.wav", 500, 0.3);
  auto player = start();
  fs::remove_all(clips());
  player->doubleClick(kFirstEntry.x, kFirstEntry.y);
  ASSERT_TRUE(player->traced("end", "File1_DblClick"));
  player->click(kStartButton.x, kStartButton.y);
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 2, 4s));
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
  EXPECT_TRUE(player->running());
}

TEST_F(RobustnessTest, AutoplayKeepsSteppingWhileTheSoundServerComesAndGoes) {
  makeTone(clips() / "a.wav", 500, 0.5);
  makeTone(clips() / "b.wav", 700, 3);
  killPulseServer();
  auto player = start();
  player->click(kStartButton.x, kStartButton.y);
  // No server: every clip counts as ended, and no tick waits for one.
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 3, 5s)) << player->errors();
  for (int n = 1; n <= 3; ++n) EXPECT_LT(took(*player, "Timer1_Timer", n), 200ms) << "tick " << n;
  EXPECT_NE(player->errors().find("mumblecrates: no sound server"), std::string::npos);

  // The server comes back: sound returns with the next clip.
  startPulseServer();
  {
    SinkRecorder recorder;
    ASSERT_TRUE(player->traced("end", "Timer1_Timer", 6, 8s));
    std::this_thread::sleep_for(500ms);
    const Recording r = recorder.stop();
    EXPECT_TRUE(heardTone(r, 500) || heardTone(r, 700)) << player->errors();
  }
  // Killed in the middle of a clip: the clip ends and autoplay moves on.
  killPulseServer();
  const auto killed = Clock::now();
  int ticks = 6;
  while (player->traced("end", "Timer1_Timer", ticks + 1, 10ms)) ++ticks;
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", ticks + 2, 4s)) << player->errors();
  EXPECT_LT(Clock::now() - killed, 4s);
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
  EXPECT_TRUE(player->running());
}

// The slowest _NET_WM_PING answer over a stretch of time, pinging every
// 50 ms while act() runs between pings.
template <typename Act>
double slowestAnswerMs(WindowPing& pinger, std::chrono::milliseconds stretch, Act act) {
  double slowest = 0;
  const auto until = Clock::now() + stretch;
  while (Clock::now() < until) {
    const auto answer = pinger.ping(3s);
    slowest = std::max(slowest, answer ? answer->count() : 3000.0);
    act();
    std::this_thread::sleep_for(50ms);
  }
  return slowest;
}

// The slowest ping answer that keeps a desktop from calling the window not
// responding, as the tests above hold it.
constexpr double kSlowestPingMs = 300;

// A pipe filled until it takes no more, its write end the player's stderr:
// a reader that went away without closing it, or a terminal paused with
// Ctrl+S. Nobody reads it until the test drains it.
class FullPipe {
 public:
  FullPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    mc::test::fillPipe(fds_[1]);  // the player's writes then wait, as on any full pipe
  }
  ~FullPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  int writeEnd() const { return fds_[1]; }

  // Reads the pipe until nothing has come for `quiet`: the lines the player
  // wrote, the filler's empty ones left out.
  std::vector<std::string> drain(std::chrono::milliseconds quiet) {
    std::string text;
    char buffer[4096];
    for (pollfd in{fds_[0], POLLIN, 0}; ::poll(&in, 1, static_cast<int>(quiet.count())) == 1;) {
      const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

 private:
  int fds_[2] = {-1, -1};
};

// How many dropped messages a "<program>: N messages dropped" line counts;
// nothing for any other line.
std::optional<long> droppedCount(const std::string& line) {
  static const std::regex kDropped("mumblecrates: ([0-9]+) messages? dropped");
  std::smatch m;
  if (!std::regex_match(line, m, kDropped)) return std::nullopt;
  return std::stol(m[1].str());
}

// With its stderr a full pipe that nobody reads, every report the player
// makes (here, a file that is not a sound) finds no room, and none holds it
// up: the window answers, the next clip sounds, and the stop sign ends it
// in its time.
TEST_F(RobustnessTest, AStderrNobodyReadsHoldsNeitherTheWindowNorTheNextClipNorTheExit) {
  std::ofstream(clips() / "a-not-sound.wav") << "not a sound at all\n";
  makeTone(clips() / "b.wav", 700, 0.5);
  const fs::path drive = dir_.path() / "drive";
  fs::create_directories(drive / "mumblecrates");
  constexpr auto kFarewell = 600ms;
  makeTone(drive / "mumblecrates" / "b.wav", 1200, 0.6);
  FullPipe stderrPipe;
  auto player = start({{"MUMBLECRATES_DRIVE_ROOT", drive.string()}}, stderrPipe.writeEnd());
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";

  SinkRecorder recorder;
  int step = 0;
  const double slowest = slowestAnswerMs(pinger, 3s, [&] {
    if (++step == 1) player->doubleClick(kFirstEntry.x, kFirstEntry.y);     // a-not-sound.wav
    if (step == 6) player->doubleClick(kFirstEntry.x, kFirstEntry.y + 15);  // b.wav
  });
  const double slack = ::test::timingSlackMs();
  EXPECT_LT(slowest, kSlowestPingMs + slack) << "ms, while stderr takes nothing";
  std::printf("[ measured ] slowest ping with stderr full: %.1f ms\n", slowest);
  EXPECT_TRUE(heardTone(recorder.stop(), 700)) << "the clip after the file that is not a sound";

  const auto clicked = Clock::now();
  player->click(kExitButton.x, kExitButton.y);
  const auto bound = kFarewell + EngineOptions{}.longestExitPastFarewell() +
                     std::chrono::duration<double, std::milli>(slack);
  const std::optional<int> status = player->waitForExit(10s);
  ASSERT_TRUE(status.has_value()) << "the stop sign did not end it";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(player->exitTime() - clicked, bound) << "from the stop sign's click to the end";
  std::printf("[ measured ] from the stop sign to the end: %.0f ms\n",
              std::chrono::duration<double, std::milli>(player->exitTime() - clicked).count());
}

// Once a full stderr is read again, the player says how many messages it
// had to drop, and its lines come whole; with stderr read all along it drops
// nothing. Each press of Return on a file that is not a sound reports it.
TEST_F(RobustnessTest, OnceAFullStderrIsReadAgainItSaysHowManyMessagesWereDropped) {
  std::ofstream(clips() / "a-not-sound.wav") << "not a sound at all\n";
  constexpr int kPresses = 100;  // more reports than wait to be written
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "stderr a full pipe" : "stderr read");
    std::optional<FullPipe> stderrPipe;
    if (full) stderrPipe.emplace();
    auto player = start({}, full ? stderrPipe->writeEnd() : -1);
    WindowPing pinger(player->window());
    ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";
    player->doubleClick(kFirstEntry.x, kFirstEntry.y);  // selects the file, and plays it
    ChildProcess keys(
        {"xdotool", "key", "--delay", "20", "--repeat", std::to_string(kPresses), "Return"}, -1,
        -1);
    const double slowest = slowestAnswerMs(pinger, 2s, [] {});
    for (const auto giveUp = Clock::now() + 10s; keys.running() && Clock::now() < giveUp;)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(keys.stop(SIGKILL, 0ms), 0) << "xdotool";
    EXPECT_LT(slowest, kSlowestPingMs + ::test::timingSlackMs()) << "ms, while it reports";

    std::vector<std::string> lines;
    const auto named = [&lines] {
      return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("a-not-sound.wav") != std::string::npos;
      });
    };
    if (full) {
      lines = stderrPipe->drain(1s);
      EXPECT_TRUE(player->running());
    } else {
      for (const auto giveUp = Clock::now() + 5s; named() <= kPresses && Clock::now() < giveUp;) {
        std::this_thread::sleep_for(50ms);
        std::istringstream in(player->errors());
        lines.clear();
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
    }
    long dropped = 0;
    int counts = 0;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.rfind("mumblecrates: ", 0), 0u) << "a line whole: " << line;
      if (const std::optional<long> n = droppedCount(line)) {
        dropped += *n;
        ++counts;
      }
    }
    std::string said;
    for (const std::string& line : lines) said += line + "\n";
    std::printf("[ measured ] %s: %zu lines, %ld messages dropped\n",
                full ? "stderr full, then read" : "stderr read", lines.size(), dropped);
    if (full) {
      // Said once, near the start: after the line the writer held, if any.
      ASSERT_EQ(counts, 1) << said;
      EXPECT_TRUE(droppedCount(lines.at(0)) || droppedCount(lines.at(1))) << said;
      // Every play is written or counted.
      EXPECT_GE(named() + dropped, kPresses + 1) << said;
    } else {
      EXPECT_EQ(counts, 0) << said;
      EXPECT_GE(named(), kPresses + 1) << said;
    }
  }
}

// Qt's own messages go out as the player's reports, as Qt's logging rules
// say: with its platform's debug messages turned on they come, named by
// their category; by default they stay away.
TEST_F(RobustnessTest, QtsOwnMessagesAreReportedAsItsLoggingRulesSay) {
  const struct {
    const char* rules;
    bool said;
  } cases[] = {{"", false}, {"qt.qpa.*=true", true}};
  for (const auto& c : cases) {
    PlayerProcess player({clips(),
                          {{"QT_LOGGING_RULES", c.rules},
                           {"MUMBLECRATES_QUIT_AFTER_PAINT", "0"},
                           {"MUMBLECRATES_DRIVE_ROOT", (dir_.path() / "no-drive").string()}},
                          false,
                          MUMBLECRATES_BINARY,
                          false});
    ASSERT_TRUE(player.waitForExit(10s)) << c.rules;
    const std::string said = player.errors();
    EXPECT_EQ(said.find("mumblecrates: qt.qpa."), c.said ? 0 : std::string::npos)
        << c.rules << ": " << said;
    EXPECT_EQ(said.find("\nqt.qpa."), std::string::npos) << c.rules << ": " << said;
  }
}

// Neither a disk that stalls under a clip nor a frozen sound server holds
// the window: the desktop never sees it as not responding.
TEST_F(RobustnessTest, TheWindowAnswersWhileAClipsReadsStallAndWhileTheServerIsFrozen) {
  makeTone(clips() / "a-slow.wav", 500, 3);
  makeTone(clips() / "b.wav", 700, 0.5);
  std::map<std::string, std::string> env = {
      {"LD_PRELOAD", MC_SLOW_READ_SHIM},
      {"MC_SLOW_READ_MATCH", "-slow."},
      {"MC_SLOW_READ_MS", "2000"},
      {"MC_SLOW_READ_AFTER", "8192"},  // the header opens at once
      // A preloaded library goes before a sanitizer's runtime.
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  };
  auto player = start(env);
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";

  player->doubleClick(kFirstEntry.x, kFirstEntry.y);  // a-slow.wav
  ASSERT_TRUE(player->traced("end", "File1_DblClick"));
  int clicks = 0;
  const double whileStalled = slowestAnswerMs(pinger, 4s, [&] {
    if (++clicks % 10 == 0) player->click(kStopButton.x, kStopButton.y);
  });
  EXPECT_LT(whileStalled, 300) << "ms, while the clip's reads stall";
  std::printf("[ measured ] slowest ping while reads stall: %.1f ms\n", whileStalled);

  player->click(kStartButton.x, kStartButton.y);
  ASSERT_TRUE(player->traced("end", "Image3_Click"));
  const pid_t server = pulseServerPid();
  ASSERT_GT(server, 0);
  ::kill(server, SIGSTOP);
  clicks = 0;
  const double whileFrozen = slowestAnswerMs(pinger, 5s, [&] {
    if (++clicks % 8 == 0) player->doubleClick(kFirstEntry.x, kFirstEntry.y + 15);  // b.wav
  });
  ::kill(server, SIGCONT);
  EXPECT_LT(whileFrozen, 300) << "ms, while autoplay and double-clicks meet a frozen server";
  std::printf("[ measured ] slowest ping while the server is frozen: %.1f ms\n", whileFrozen);
  EXPECT_GT(clicks, 20);
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
  EXPECT_TRUE(player->running()) << player->errors();
  // However many plays met it, the frozen server was one outage: said once,
  // and its end once, after the thaw.
  const auto thawed = Clock::now();
  while (player->errors().find("sound server is back") == std::string::npos &&
         Clock::now() < thawed + 3s)
    std::this_thread::sleep_for(50ms);
  const std::string said = player->errors();
  const size_t outage = said.find("stopped answering");
  EXPECT_NE(outage, std::string::npos) << said;
  EXPECT_EQ(outage, said.rfind("stopped answering")) << said;
  const size_t back = said.find("sound server is back");
  EXPECT_GT(back, outage) << said;
  EXPECT_EQ(back, said.rfind("sound server is back")) << said;
  EXPECT_EQ(said.find("no sound stream came up"), std::string::npos) << said;
}

// The stop sign while the server is frozen: the farewell's stream cannot
// come up, and nothing at exit waits on the server past the exit's bound.
TEST_F(RobustnessTest, TheStopSignEndsItInItsTimeWhileTheServerIsFrozen) {
  makeTone(clips() / "b.wav", 700, 0.5);
  const fs::path drive = dir_.path() / "drive";
  fs::create_directories(drive / "mumblecrates");
  constexpr auto kFarewell = 600ms;
  makeTone(drive / "mumblecrates" / "b.wav", 1200, 0.6);
  auto player = start({{"MUMBLECRATES_DRIVE_ROOT", drive.string()}});
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";
  SinkRecorder recorder;
  player->doubleClick(kFirstEntry.x, kFirstEntry.y);  // connected, before the freeze
  ASSERT_TRUE(player->traced("end", "File1_DblClick"));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(heardTone(recorder.stop(), 700)) << player->errors();
  const pid_t server = pulseServerPid();
  ASSERT_GT(server, 0);
  ::kill(server, SIGSTOP);
  const auto clicked = Clock::now();
  player->click(kExitButton.x, kExitButton.y);
  const std::optional<int> status = player->waitForExit(15s);
  ::kill(server, SIGCONT);
  ASSERT_TRUE(status.has_value()) << "the stop sign did not end it";
  EXPECT_EQ(*status, 0);
  const auto bound = kFarewell + EngineOptions{}.longestExitPastFarewell() +
                     std::chrono::duration<double, std::milli>(::test::timingSlackMs());
  EXPECT_LT(player->exitTime() - clicked, bound) << player->errors();
  std::printf("[ measured ] stop sign to exit, the server frozen: %.0f ms\n",
              std::chrono::duration<double, std::milli>(player->exitTime() - clicked).count());
}

// A file whose reads hang costs only the decoder that reads it, however often
// it is played: each is killed once it cannot close the file in time, forty
// double-clicks on it leave the threads and descriptors where they were, the
// window answering, and the next healthy clip plays itself.
TEST_F(RobustnessTest, ManyPlaysOfAClipWhoseReadsHangKeepThreadsAndDescriptorsFlat) {
  makeTone(clips() / "a-slow.wav", 500, 3);
  makeTone(clips() / "b.wav", 700, 0.5);
  auto player = start({
      {"LD_PRELOAD", MC_SLOW_READ_SHIM},
      {"MC_SLOW_READ_MATCH", "-slow."},
      {"MC_SLOW_READ_MS", "60000"},
      {"MC_SLOW_READ_AFTER", "8192"},  // the header opens at once
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  });
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";
  player->doubleClick(kFirstEntry.x, kFirstEntry.y + 15);  // b.wav: every thread is up
  ASSERT_TRUE(player->traced("end", "File1_DblClick"));
  std::this_thread::sleep_for(1s);
  const long threadsBefore = statusField(player->pid(), "Threads");
  const long fdsBefore = openDescriptors(player->pid());

  int clicks = 0;
  const double slowest = slowestAnswerMs(pinger, 10s, [&] {
    if (clicks < 40 && player->traced("end", "File1_DblClick", clicks + 1, 1ms)) {
      ++clicks;
      player->doubleClick(kFirstEntry.x, kFirstEntry.y);  // a-slow.wav
    }
  });
  ASSERT_TRUE(player->traced("end", "File1_DblClick", 41, 5s)) << player->errors();
  EXPECT_LT(slowest, 300) << "ms, while plays of a hanging file pile up";
  EXPECT_LE(statusField(player->pid(), "Threads"), threadsBefore);
  EXPECT_LE(openDescriptors(player->pid()), fdsBefore + 2);

  SinkRecorder recorder;
  player->doubleClick(kFirstEntry.x, kFirstEntry.y + 15);  // b.wav
  ASSERT_TRUE(player->traced("end", "File1_DblClick", 42));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(heardTone(recorder.stop(), 700)) << player->errors();
  EXPECT_NE(player->errors().find("a-slow.wav took longer than 1.0 s; its decoder was stopped"),
            std::string::npos)
      << player->errors();
}

// The CPU the player and its children have spent: its own and that of the
// children it reaped, and the live ones' (the decoders).
std::chrono::duration<double> playerFamilyCpu(pid_t pid) {
  const auto ticksOf = [](pid_t p, bool withReaped) {
    std::ifstream in("/proc/" + std::to_string(p) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0L;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    // utime and stime are fields 14 and 15, cutime and cstime 16 and 17.
    for (int i = 3; i <= 17 && fields >> field; ++i)
      if (i == 14 || i == 15 || (withReaped && i >= 16)) ticks += std::stol(field);
    return ticks;
  };
  long ticks = ticksOf(pid, true);
  // Each thread's children: the decoders are started by a thread of their own.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) ticks += ticksOf(child, true);
  }
  return std::chrono::duration<double>(static_cast<double>(ticks) /
                                       static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// A 52-byte WAV that sends the library round for ever inside its open (an
// INFO sub-chunk whose padded size wraps) costs only a decoder: autoplay
// passes it and plays on, a double-click on it costs little CPU, the window
// answers throughout, and the stop sign plays the farewell and quits.
TEST_F(RobustnessTest, AFileThatHangsTheLibraryIsPassedByAutoplayAndCostsOnlyADecoder) {
  makeTone(clips() / "a.wav", 500, 0.3);
  fs::copy_file(MC_FUZZ_DIR "/hangs/info-subchunk-wraps.wav", clips() / "b.wav");
  makeTone(clips() / "c.wav", 900, 0.3);
  const fs::path drive = dir_.path() / "drive";
  fs::create_directories(drive / "mumblecrates");
  makeTone(drive / "mumblecrates" / "b.wav", 700, 0.5);  // the farewell
  auto player =
      start({{"MUMBLECRATES_TEST_POLL_DIVISOR", "4"}, {"MUMBLECRATES_DRIVE_ROOT", drive.string()}});
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";

  SinkRecorder autoplay;
  player->click(kStartButton.x, kStartButton.y);
  // a, b (refused), c: a tick or two each; then stop.
  const double whileAutoplay = slowestAnswerMs(pinger, 4s, [] {});
  player->click(kStopButton.x, kStopButton.y);
  ASSERT_TRUE(player->traced("end", "Image5_Click")) << player->errors();
  const Recording played = autoplay.stop();
  EXPECT_TRUE(heardTone(played, 500)) << player->errors();
  EXPECT_TRUE(heardTone(played, 900)) << "autoplay went on past b.wav: " << player->errors();
  EXPECT_LT(whileAutoplay, 1000) << "ms, while autoplay meets the file";

  const auto before = playerFamilyCpu(player->pid());
  player->doubleClick(kFirstEntry.x, kFirstEntry.y + 15);  // b.wav
  const double whileDoubleClicked = slowestAnswerMs(pinger, 5s, [] {});
  const auto spent = playerFamilyCpu(player->pid()) - before;
  EXPECT_LT(spent.count(), 0.5) << "s of CPU in the 5 s after a double-click on the file";
  std::printf("[ measured ] CPU of the player and its decoders after the double-click: %.2f s\n",
              spent.count());
  EXPECT_LT(whileDoubleClicked, 1000) << "ms, after the double-click";
  EXPECT_NE(player->errors().find("b.wav: its header was not read within"), std::string::npos)
      << player->errors();

  SinkRecorder farewell;
  player->click(kExitButton.x, kExitButton.y);
  EXPECT_TRUE(player->waitForExit(10s)) << player->errors();
  EXPECT_TRUE(heardTone(farewell.stop(), 700)) << "the farewell: " << player->errors();
}

// The sound library reads its cookie on the sound thread; a home folder
// that hangs under it (a stuck network share) holds neither the window nor
// the clip, which plays once the read returns, with no back-off.
TEST_F(RobustnessTest, ACookieReadThatHangsLeavesTheWindowAnsweringAndTheClipPlays) {
  makeTone(clips() / "b.wav", 700, 0.5);
  auto player = start({
      {"LD_PRELOAD", MC_SLOW_READ_SHIM},
      {"MC_SLOW_READ_MATCH", "cookie"},
      {"MC_SLOW_READ_MS", "3000"},
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  });
  WindowPing pinger(player->window());
  ASSERT_TRUE(pinger.ping(3s)) << "the window answers pings at all";
  SinkRecorder recorder;
  player->doubleClick(kFirstEntry.x, kFirstEntry.y);  // the first play connects
  ASSERT_TRUE(player->traced("end", "File1_DblClick"));
  const double slowest = slowestAnswerMs(pinger, 4s, [] {});
  EXPECT_LT(slowest, 300) << "ms, while the cookie's read hangs";
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(heardTone(recorder.stop(), 700)) << player->errors();
  EXPECT_EQ(player->errors().find("does not answer"), std::string::npos) << player->errors();
}

TEST_F(RobustnessTest, ALongAutoplayRunKeepsMemoryDescriptorsAndStreamsFlat) {
  for (int i = 0; i < 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "clip%03d.wav", i);
    makeTone(clips() / name, 300 + i, 0.1);
  }
  // Ticks every 50 ms instead of every second: about one clip in 0.15 s.
  auto player = start({{"MUMBLECRATES_TEST_POLL_DIVISOR", "20"}});
  player->click(kStartButton.x, kStartButton.y);
  std::this_thread::sleep_for(20s);  // past the first allocations and caches
  [[maybe_unused]] const long rssBefore = statusField(player->pid(), "VmRSS");
  const long fdsBefore = openDescriptors(player->pid());
  std::this_thread::sleep_for(100s);  // most of a pass through 500 clips
  [[maybe_unused]] const long rssAfter = statusField(player->pid(), "VmRSS");
  const long fdsAfter = openDescriptors(player->pid());
  const long streams = serverStreams();
  int ticks = 0;
  while (player->traced("end", "Timer1_Timer", ticks + 100, 1ms)) ticks += 100;
  EXPECT_GT(ticks, 600) << player->errors();
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer holds freed memory back on purpose
  EXPECT_LT(rssAfter - rssBefore, 1024) << "kB grown over the run";
#endif
  EXPECT_LE(fdsAfter, fdsBefore + 1);
  EXPECT_LE(streams, 2) << "one stream a voice at most";
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
}

}  // namespace
}  // namespace mc::test
