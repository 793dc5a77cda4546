// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The real player under a window manager on a virtual display, playing to
// the private sound server's null sink, driven by real pointer input.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "PlayerProcess.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "Sox.h"
#include "TempDir.h"
#include "TestServices.h"
#include "TimingSlack.h"
#include "TraceLine.h"
#include "WindowManagerRequest.h"

namespace mc::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The run's slack on wall-clock bounds and recorded lengths, in seconds
// (TimingSlack.h).
double slack() { return ::test::timingSlackMs() / 1000; }

class PlayerTest : public testing::Test {
 protected:
  void SetUp() override { requireTestServices(); }

  // A clip folder with the opening and farewell clips, and a list folder.
  void makeClipFolder(double openingHz = 300, double farewellHz = 1200,
                      double farewellSeconds = 0.6) {
    std::filesystem::create_directories(drive() / "mumblecrates");
    makeTone(drive() / "mumblecrates" / "zorp.wav", openingHz, 0.4);
    makeTone(drive() / "mumblecrates" / "b.wav", farewellHz, farewellSeconds);
  }
  void makeClip(const std::string& name, double hz, double seconds) {
    std::filesystem::create_directories(clips());
    makeTone(clips() / name, hz, seconds);
  }

  std::filesystem::path drive() const { return dir_.path() / "drive"; }
  std::filesystem::path clips() const { return dir_.path() / "clips"; }

  std::unique_ptr<PlayerProcess> start(std::map<std::string, std::string> env = {}) {
    std::filesystem::create_directories(clips());
    env.emplace("MUMBLECRATES_DRIVE_ROOT", drive().string());
    return std::make_unique<PlayerProcess>(
        PlayerProcess::Options{clips(), env, true, MUMBLECRATES_BINARY});
  }

  // The segments of a recording with their frequencies.
  struct Heard {
    double startS, endS, hz;
  };
  static std::vector<Heard> heard(const Recording& r) {
    std::vector<Heard> out;
    const std::vector<int16_t> mono = r.channel(0);
    for (const Segment& s : findSegments(mono, r.rate)) {
      const std::span<const int16_t> part(mono.data() + s.begin, s.length());
      out.push_back({static_cast<double>(s.begin) / r.rate, static_cast<double>(s.end) / r.rate,
                     dominantFrequency(part, r.rate)});
    }
    return out;
  }
  // When a tone of hz sounds in a recording, to 10 ms: the first and last
  // 10 ms windows in which it is clearly present (clips may follow each
  // other with no silence between, so silence cannot tell them apart).
  struct Span {
    double startS = -1, endS = -1;
    double length() const { return endS - startS; }
  };
  static Span toneSpan(const Recording& r, double hz) {
    const std::vector<int16_t> mono = r.channel(0);
    const size_t window = static_cast<size_t>(r.rate / 100);
    Span span;
    for (size_t at = 0; at + window <= mono.size(); at += window) {
      const std::span<const int16_t> part(mono.data() + at, window);
      if (toneAmplitude(part, r.rate, hz) > 0.1) {
        if (span.startS < 0) span.startS = static_cast<double>(at) / r.rate;
        span.endS = static_cast<double>(at + window) / r.rate;
      }
    }
    return span;
  }
  // Runs xdotool with the words of a command line, e.g. "key alt+F4".
  static void xdotool(const std::string& words) {
    std::vector<std::string> argv{"xdotool"};
    std::istringstream in(words);
    for (std::string word; in >> word;) argv.push_back(word);
    runChecked(argv);
  }
  // The commands the player's trace stamps say began, in order.
  static std::vector<std::string> commandsRun(const std::string& errors) {
    std::vector<std::string> out;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
      if (const auto stamp = parseTraceLine(line); stamp && stamp->event == kTraceBegin)
        out.push_back(stamp->subject);
    return out;
  }
  // "x,y wxh": where a window is on the screen, as xwininfo says.
  static std::string placeOf(const std::string& window) {
    const std::string info = runChecked({"xwininfo", "-id", window});
    const auto field = [&](const char* name) {
      const size_t at = info.find(name);
      return at == std::string::npos
                 ? std::string("?")
                 : std::to_string(std::stoi(info.substr(at + std::strlen(name))));
    };
    return field("Absolute upper-left X:") + "," + field("Absolute upper-left Y:") + " " +
           field("Width:") + "x" + field("Height:");
  }
  static std::string describe(const std::vector<Heard>& h) {
    std::string out;
    for (const Heard& x : h)
      out += std::to_string(x.startS) + "-" + std::to_string(x.endS) + "s " + std::to_string(x.hz) +
             " Hz\n";
    return out;
  }
  static ::testing::AssertionResult near(double hz, double expected) {
    if (std::abs(hz - expected) <= expected * 0.02) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << hz << " Hz, expected " << expected;
  }

  TempDir dir_;
};

TEST_F(PlayerTest, TheWindowIsBorderlessFixedAtItsPlaceAndOffTheTaskbar) {
  auto player = start();
  const struct {
    const char* property;  // xprop's name for it; "" for all of them
    const char* text;
    bool shown;
  } properties[] = {
      {"_NET_WM_STATE", "_NET_WM_STATE(ATOM) = _NET_WM_STATE_SKIP_TASKBAR", true},
      {"", "program specified minimum size: 330 by 244", true},
      {"", "program specified maximum size: 330 by 244", true},
      {"WM_NAME", "WM_NAME(STRING) = \"Form1\"", true},
      // Motif hints: functions (0x1) and decorations (0x2) flagged; of the
      // functions only closing (0x20), and no decorations.
      {"_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x20, 0x0", true},
      // So the window manager offers neither moving nor resizing, but closing.
      {"_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE", false},
      {"_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", false},
      {"_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE", true},
      // It drew no frame.
      {"_NET_FRAME_EXTENTS", "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0", true},
  };
  for (const auto& p : properties) {
    std::vector<std::string> xprop{"xprop", "-id", player->window()};
    if (*p.property != '\0') xprop.emplace_back(p.property);
    const std::string seen = runChecked(xprop);
    EXPECT_EQ(seen.find(p.text) != std::string::npos, p.shown) << p.text << "\n" << seen;
  }
  // Where it asked to be.
  EXPECT_EQ(placeOf(player->window()), "88,100 330x244");
}

// What a user or a pager may try on the window; it stays where it is, as it
// is. A pager's request starts a move or resize that follows the pointer
// (or the arrow keys) until a click (or Return) ends it.
TEST_F(PlayerTest, NeitherAnAltDragNorAPagersMoveOrResizeRequestChangesTheWindow) {
  constexpr std::uint32_t kSizeBottomRight = 4, kMove = 8, kMoveByKeys = 10;
  const auto request = [](const std::string& window, std::uint32_t direction, int x, int y) {
    xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    askWindowManager(window, "_NET_WM_MOVERESIZE",
                     {static_cast<std::uint32_t>(88 + x), static_cast<std::uint32_t>(100 + y),
                      direction, direction == kMoveByKeys ? 0U : 1U, kFromPager});
  };
  const std::string by100 =
      " sleep 0.2 mousemove_relative 50 50 sleep 0.2 mousemove_relative 50 50 sleep 0.2 ";
  const struct {
    const char* attempt;
    std::function<void(const std::string& window)> act;
  } attempts[] = {
      {"Alt+drag",
       [&](const std::string& w) {
         xdotool("mousemove --window " + w + " 60 60 keydown alt mousedown 1" + by100 +
                 "mouseup 1 keyup alt");
       }},
      {"a pager's move by the pointer",
       [&](const std::string& w) {
         request(w, kMove, 60, 60);
         xdotool(by100 + "click 1");
       }},
      {"a pager's move by the keys",
       [&](const std::string& w) {
         request(w, kMoveByKeys, 60, 60);
         xdotool("sleep 0.2 key --delay 50 Right Right Down Down Return");
       }},
      {"a pager's resize by the pointer",
       [&](const std::string& w) {
         request(w, kSizeBottomRight, 328, 242);
         xdotool(by100 + "click 1");
       }},
  };
  for (const auto& a : attempts) {
    auto player = start();
    a.act(player->window());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(placeOf(player->window()), "88,100 330x244") << a.attempt;
    EXPECT_EQ(commandsRun(player->errors()), std::vector<std::string>{}) << a.attempt;
  }
}

// Closed by the window manager (Alt+F4, or a taskbar's close), the player
// ends with its window and runs no command: no farewell clip sounds.
TEST_F(PlayerTest, ClosedByTheWindowManagerItEndsWithoutACommand) {
  makeClipFolder(300, 1200, 0.6);
  const struct {
    const char* how;
    std::function<void(const std::string& window)> close;
  } closings[] = {
      {"Alt+F4",
       [](const std::string& w) { xdotool("windowactivate --sync " + w + " key alt+F4"); }},
      {"_NET_CLOSE_WINDOW",
       [](const std::string& w) {
         askWindowManager(w, "_NET_CLOSE_WINDOW", {0, kFromPager, 0, 0, 0});
       }},
  };
  for (const auto& c : closings) {
    auto player = start();
    SinkRecorder recorder;
    c.close(player->window());
    const std::optional<int> status = player->waitForExit(5s);
    std::this_thread::sleep_for(300ms);
    const Recording r = recorder.stop();
    ASSERT_TRUE(status.has_value()) << c.how << ": the player did not end";
    EXPECT_EQ(*status, 0) << c.how;
    EXPECT_EQ(commandsRun(player->errors()), std::vector<std::string>{}) << c.how;
    EXPECT_LT(rms(r.channel(0)), 0.001) << c.how << ": something sounded";
  }
}

TEST_F(PlayerTest, WithoutADisplayItSaysSoAndExitsCleanly) {
  std::filesystem::create_directories(clips());
  PlayerProcess player(
      {clips(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false, MUMBLECRATES_BINARY});
  const std::optional<int> status = player.waitForExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);  // an exit status, not a signal
  EXPECT_NE(player.errors().find("mumblecrates: no X display"), std::string::npos)
      << player.errors();
}

TEST_F(PlayerTest, ADoubleClickPlaysTheClipAtOnceWhileTheWindowAnswers) {
  makeClip("a.wav", 440, 1.5);
  makeClip("b.wav", 660, 1.5);
  auto player = start();
  SinkRecorder recorder;
  player->doubleClick(kFirstEntry.x, kFirstEntry.y);
  const auto played = player->traced("begin", "File1_DblClick");
  ASSERT_TRUE(played) << player->errors();
  std::this_thread::sleep_for(300ms);
  // A click on a button while the clip sounds is handled at once.
  const auto clicked = Clock::now();
  player->click(kStopButton.x, kStopButton.y);
  const auto stopped = player->traced("begin", "Image5_Click");
  ASSERT_TRUE(stopped);
  EXPECT_LT(secondsBetween(clicked, *stopped), 0.2 + slack());
  std::this_thread::sleep_for(1500ms);
  const Recording r = recorder.stop();

  const std::vector<Heard> h = heard(r);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_TRUE(near(h[0].hz, 440));
  // The stop button leaves this clip alone.
  EXPECT_NEAR(h[0].endS - h[0].startS, 1.5, 0.01 + slack());
  const double latency =
      secondsBetween(*played, r.timeAt(static_cast<size_t>(h[0].startS * r.rate)));
  EXPECT_LT(latency, 0.1 + slack()) << "from the double-click to the first sound";
}

TEST_F(PlayerTest, AutoplayPlaysTheOpeningClipThenTheListInTurnAndStopsAtOnce) {
  makeClipFolder(300);
  makeClip("A.wav", 500, 0.4);
  makeClip("b.wav", 700, 0.4);
  makeClip("C.wav", 900, 0.4);
  auto player = start();
  SinkRecorder recorder;
  player->click(kStartButton.x, kStartButton.y);
  // The opening clip, then A, B, C and A again.
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 4, 8s)) << player->errors();
  std::this_thread::sleep_for(200ms);
  const auto stopClick = Clock::now();
  player->click(kStopButton.x, kStopButton.y);
  std::this_thread::sleep_for(1500ms);
  const Recording r = recorder.stop();

  const std::vector<Heard> h = heard(r);
  ASSERT_EQ(h.size(), 5u) << player->errors();
  const double expected[] = {300, 500, 700, 900, 500};
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_TRUE(near(h[i].hz, expected[i])) << "clip " << i;
    if (i > 0) {
      EXPECT_LT(h[i].startS - h[i - 1].endS, 1.1 + slack()) << "gap before clip " << i;
    }
  }
  // The last clip was cut off by the stop, within a tenth of a second.
  const double stopAt = secondsBetween(r.start, stopClick);
  EXPECT_LT(h.back().endS - h.back().startS, 0.4);
  EXPECT_LT(h.back().endS - stopAt, 0.1 + slack());
}

TEST_F(PlayerTest, WithoutTheOpeningClipTheFirstListClipStartsOnePollLater) {
  makeClip("A.wav", 500, 0.4);
  auto player = start();
  SinkRecorder recorder;
  player->click(kStartButton.x, kStartButton.y);
  const auto clicked = player->traced("begin", "Image3_Click");
  ASSERT_TRUE(clicked);
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 1, 3s));
  std::this_thread::sleep_for(600ms);
  player->click(kStopButton.x, kStopButton.y);
  const Recording r = recorder.stop();
  const std::vector<Heard> h = heard(r);
  ASSERT_GE(h.size(), 1u);
  EXPECT_TRUE(near(h[0].hz, 500));
  const double after = h[0].startS - secondsBetween(r.start, *clicked);
  EXPECT_GT(after, 0.9 - slack());
  EXPECT_LT(after, 1.2 + slack());
}

TEST_F(PlayerTest, ExitDuringAutoplayCutsTheClipPlaysTheFarewellWholeAndEnds) {
  makeClipFolder(300, 1200, 0.6);
  makeClip("long.wav", 500, 5);
  auto player = start();
  SinkRecorder recorder;
  player->click(kStartButton.x, kStartButton.y);
  ASSERT_TRUE(player->traced("end", "Timer1_Timer", 1, 3s));
  std::this_thread::sleep_for(500ms);  // long.wav sounds now
  const auto exitClick = Clock::now();
  player->click(kExitButton.x, kExitButton.y);
  const std::optional<int> status = player->waitForExit(5s);
  ASSERT_TRUE(status.has_value()) << "the player did not end";
  EXPECT_EQ(*status, 0);
  const Recording r = recorder.stop();

  // long.wav stops at the click; the farewell follows whole; the player ends.
  const Span clip = toneSpan(r, 500);
  const Span farewell = toneSpan(r, 1200);
  ASSERT_GT(clip.length(), 0.3) << describe(heard(r)) << player->errors();
  EXPECT_LT(clip.endS - secondsBetween(r.start, exitClick), 0.1 + slack());
  EXPECT_GE(farewell.startS, clip.endS - 0.01 - slack());
  EXPECT_NEAR(farewell.length(), 0.6, 0.02 + slack());
  EXPECT_LT(
      secondsBetween(r.timeAt(static_cast<size_t>(farewell.endS * r.rate)), player->exitTime()),
      0.5 + slack());
}

TEST_F(PlayerTest, ExitWithoutAClipFolderEndsPromptly) {
  auto player = start();
  const auto exitClick = Clock::now();
  player->click(kExitButton.x, kExitButton.y);
  const std::optional<int> status = player->waitForExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // At most the desktop's short alert plays in the farewell's place.
  EXPECT_LT(secondsBetween(exitClick, player->exitTime()), 3.0 + slack());
}

// A stand-in for the desktop's opener that logs its arguments.
class FakeOpenerDir {
 public:
  FakeOpenerDir() {
    const std::string script = dir_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << log() << "\"\n";
    ::chmod(script.c_str(), 0755);
  }
  std::string path() const { return dir_.path().string() + ":/usr/bin:/bin"; }
  std::string log() const { return dir_ / "calls.log"; }
  std::vector<std::string> calls() const {
    std::ifstream in(log());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  TempDir dir_;
};

TEST_F(PlayerTest, HelpOpensTheVideoEachTimeWhileAutoplayGoesOn) {
  makeClipFolder();
  std::ofstream(drive() / "mumblecrates" / "HELP.AVI") << "RIFF";
  makeClip("A.wav", 500, 0.3);
  FakeOpenerDir opener;
  auto player = start({{"PATH", opener.path()}});
  player->click(kStartButton.x, kStartButton.y);
  for (int i = 0; i < 3; ++i) {
    // Apart by more than the double-click time: two quick clicks are one
    // double-click, which runs the button's command once.
    std::this_thread::sleep_for(500ms);
    player->click(kHelpButton.x, kHelpButton.y);
    ASSERT_TRUE(player->traced("end", "Image2_Click", i + 1)) << player->errors();
  }
  // Autoplay went on: it steps past the opening clip and plays A.
  EXPECT_TRUE(player->traced("end", "Timer1_Timer", 2, 4s));
  for (int i = 0; i < 50 && opener.calls().size() < 3; ++i) std::this_thread::sleep_for(20ms);
  const std::string video = (drive() / "mumblecrates" / "HELP.AVI").string();
  EXPECT_EQ(opener.calls(), (std::vector<std::string>{video, video, video}));
  EXPECT_TRUE(player->running());
}

TEST_F(PlayerTest, HelpWithoutAnOpenerSaysWhyAndThePlayerGoesOn) {
  TempDir emptyBin;
  auto player = start({{"PATH", emptyBin.path().string()}});
  player->click(kHelpButton.x, kHelpButton.y);
  ASSERT_TRUE(player->traced("end", "Image2_Click"));
  EXPECT_NE(player->errors().find("mumblecrates: Image2_Click: cannot start the media player: "
                                  "xdg-open is not on PATH"),
            std::string::npos)
      << player->errors();
  // The notice shows in a window of its own, and the player still answers.
  const RunResult notice = searchWindows(player->pid(), "^mumblecrates$", 5s);
  EXPECT_EQ(notice.status, 0) << notice.output;
  player->click(kStopButton.x, kStopButton.y);
  EXPECT_TRUE(player->traced("end", "Image5_Click"));
  EXPECT_TRUE(player->running());
}

}  // namespace
}  // namespace mc::test
