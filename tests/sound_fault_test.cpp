// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The sound call and the multimedia device when things go wrong: a server
// that is missing, killed, frozen, slow to make a stream, or that corks the
// clip; a sink suspended; a file cut short or whose reads hang. Every call
// of the window's thread returns at once, every wait ends within its bound,
// and what plays after the trouble is heard whole. Run on PulseAudio and
// again on PipeWire (the cork rows need PulseAudio's module-role-cork).

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include "SharedRing.h"
#include "SoundFixture.h"
#include "StreamBuffer.h"

namespace mc {
namespace {

// How far a recorded tone's length may be off, in seconds: 5 ms, and a
// recorded sample more, since PipeWire's pulse layer was seen to make a
// 0.5 s tone exactly 5 ms longer (0.505 s); and the run's slack.
double toneLengthSlack() { return 0.005 + 1.0 / 48000 + slackMs() / 1000; }

// A clip cut short on disk while it plays ends where its data ends (what
// was read ahead plays), says so with its name, and leaves no stream behind.
TEST_F(SoundTest, AClipCutShortWhilePlayingEndsCleanlyAndSaysSo) {
  const std::string name = tone("shrinking.wav", 440, 10.0);
  openDevice(name);
  testing::internal::CaptureStderr();
  const auto played = Clock::now();
  command(u"play");
  std::this_thread::sleep_for(200ms);
  std::filesystem::resize_file(dir_.path() / name, 44 + 44100 * 2 / 2);  // 0.5 s left
  waitWhilePlaying(device_, played + 12s);
  const double endedMs = msBetween(played, Clock::now());
  const std::string said = testing::internal::GetCapturedStderr();
  // Read ahead: the reader's ring and the stream's buffer on the server.
  const double readAheadMs =
      decoder::kReadAheadSeconds * 1000 + static_cast<double>(kServerStreamBuffer.count());
  EXPECT_LT(endedMs, readAheadMs + 1000)
      << "the clip ends where what was read ahead ends, not at ten seconds";
  measured("a 10 s clip cut to 0.5 s after 0.2 s: Mode leaving 526", endedMs, "ms");
  EXPECT_NE(said.find("shrinking.wav breaks off after"), std::string::npos) << said;
  EXPECT_EQ(serverStreams(), std::vector<std::string>{});
}

// --- Without a sound server -----------------------------------------------------

// Whether the player never reached the server or lost it while idle.
TEST_F(SoundTest, WithoutAServerCallsReturnPromptlyAndTheNextPlayAfterItsReturnSounds) {
  const std::string call = tone("call.wav", 440, 0.3);
  const std::string clip = tone("device.wav", 2000, 0.5);
  for (const bool connectedBefore : {false, true}) {
    SCOPED_TRACE(connectedBefore ? "lost while idle" : "never reached");
    PulseEngine engine;
    WaveSound sound(engine, clips_);
    MciDevice device(engine, clips_);
    openClip(device, clip);
    if (connectedBefore) {
      ASSERT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 1);
      send(device, u"play");
      waitWhilePlaying(device, Clock::now() + 2s);
    }
    test::killPulseServer();

    // The window's calls hand over and return; the loop finds no server at
    // once, so a call that waits returns at once too, and Mode leaves 526.
    for (const std::uint32_t flags : {SND_SYNC, SND_ASYNC}) {
      const auto called = Clock::now();
      const std::int32_t result = sound.sndPlaySoundA(call, flags);
      EXPECT_LT(msBetween(called, Clock::now()), 100 + slackMs());
      if (flags == SND_SYNC) {
        EXPECT_EQ(result, 0);
      }
    }
    const auto called = Clock::now();
    send(device, u"play");
    EXPECT_LT(msBetween(called, Clock::now()), 50 + slackMs());
    EXPECT_LT(msBetween(called, waitWhilePlaying(device, called + 1s)), 100 + slackMs());
    EXPECT_EQ(modeOf(device), MCI_MODE_STOP);

    test::startPulseServer();
    SinkRecorder recorder;
    EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 1);
    send(device, u"play");
    EXPECT_EQ(modeOf(device), MCI_MODE_PLAY);
    waitWhilePlaying(device, Clock::now() + 2s);
    const Recording rec = recorder.stop();
    const auto low = findTone(rec, 440, 0.5);
    const auto high = findTone(rec, 2000, 0.5);
    ASSERT_TRUE(low && high);
    EXPECT_NEAR(low->seconds(rec.rate), 0.3, toneLengthSlack());
    EXPECT_NEAR(high->seconds(rec.rate), 0.5, toneLengthSlack());
  }
}

// The bounds the fault tests hold the engine to: those of the player.
const EngineOptions kPlayerOptions{};
const double kConnectMs = static_cast<double>(kPlayerOptions.connectTimeout.count());
const double kStallMs = static_cast<double>(kPlayerOptions.stallLimit.count());
const double kAskAfterMs = static_cast<double>(kPlayerOptions.askAfter.count());
const double kPastEndMs = static_cast<double>(kPlayerOptions.longestWaitPastEnd().count());
const double kMarginMs = static_cast<double>(kPlayerOptions.margin.count());

// Runs fault after a delay on a thread of its own; undo() (also on the way
// out) takes it back. Should the engine hang, the test's own deadline
// undoes the fault, so that a regression fails instead of hanging.
class Fault {
 public:
  enum Kind { Freeze, Suspend };

  // The server is looked up now, not when the fault falls due: the look-up
  // runs a script, which on a busy machine can take longer than `after`.
  Fault(Kind kind, std::chrono::milliseconds after)
      : kind_(kind), pid_(kind == Freeze ? test::pulseServerPid() : -1) {
    if (kind == Freeze && pid_ <= 0) ADD_FAILURE() << "no test sound server to freeze";
    thread_ = std::thread([this, after] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, after, [&] { return undone_; })) return;
      apply(true);
      applied_ = Clock::now();
      // The rescue: no call is held longer than this by any engine.
      changed_.wait_for(lock, 15s, [&] { return undone_; });
      if (!undone_) ADD_FAILURE() << "the fault had to be lifted to end the test";
      apply(false);
    });
  }
  ~Fault() { undo(); }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

  // When the fault had taken hold (a sink's suspension is a server's round
  // trip): the stall is reckoned from here. Only after undo().
  Clock::time_point applied() const { return applied_; }

  void undo() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      undone_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void apply(bool on) {
    if (kind_ == Freeze) {
      if (pid_ > 0) ::kill(pid_, on ? SIGSTOP : SIGCONT);
    } else {
      test::runChecked({"pactl", "suspend-sink", test::testSink(), on ? "1" : "0"});
    }
  }

  Kind kind_;
  pid_t pid_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool undone_ = false;
  Clock::time_point applied_;
  std::thread thread_;
};

struct Stall {
  const char* name;
  Fault::Kind kind;
  double clipSeconds;
  std::chrono::milliseconds after;  // from the play to the fault
  // How long the server may still move on once the fault has taken hold:
  // PipeWire's pulse layer takes sound for up to half a second after it
  // acknowledged a sink's suspension.
  double lingerMs = 0;
};

void PrintTo(const Stall& s, std::ostream* os) { *os << s.name; }

class StallTest : public SoundTest, public testing::WithParamInterface<Stall> {
 protected:
  void TearDown() override {
    // A frozen null sink makes up the missed time at full speed; let it.
    if (test::pulseServerPid() > 0) waitUntilSinkKeepsTime();
    SoundTest::TearDown();
  }
};

// A server that stops taking sound, whether frozen mid-clip, frozen with
// only the drain left, or with its sink suspended: every call of the
// window's thread still returns at once, and the device's clip ends, as does
// a call that waits for its sound, within the stall limit (and the margin)
// of the moment the fault took hold: the last progress came before it, and
// at most askAfter before it, since the engine looks that often.
TEST_P(StallTest, NoCallWaitsPastTheStallLimitFromTheFault) {
  const Stall& stall = GetParam();
  const std::string name = tone("clip.wav", 440, stall.clipSeconds);
  const double afterMs = static_cast<double>(stall.after.count());
  const double earliestMs = afterMs + kStallMs - kAskAfterMs;
  const double latestMs = afterMs + stall.lingerMs + kPastEndMs;
  EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1);  // connected before the fault
  {
    SCOPED_TRACE("the device, Mode polled");
    openDevice(name);
    const auto played = Clock::now();
    command(u"play");
    Fault fault(stall.kind, stall.after);
    double slowestCall = 0;
    while (msBetween(played, Clock::now()) < latestMs + 2000) {
      const auto called = Clock::now();
      const bool stillPlaying = mode() == MCI_MODE_PLAY;
      slowestCall = std::max(slowestCall, msBetween(called, Clock::now()));
      if (!stillPlaying) break;
      std::this_thread::sleep_for(5ms);
    }
    const auto ended = Clock::now();
    const double endedMs = msBetween(played, ended);
    fault.undo();
    EXPECT_LT(slowestCall, 50 + slackMs());
    EXPECT_GT(endedMs, earliestMs);
    EXPECT_LT(msBetween(fault.applied(), ended), stall.lingerMs + kPastEndMs + slackMs());
    measured(std::string(stall.name) + ": Mode leaving 526 after the play", endedMs, "ms");
    command(u"close");
  }
  waitUntilSinkKeepsTime();
  {
    SCOPED_TRACE("the sound call, waiting");
    const auto called = Clock::now();
    Fault fault(stall.kind, stall.after);
    sound_.sndPlaySoundA(name, SND_SYNC);
    const auto returned = Clock::now();
    const double returnedMs = msBetween(called, returned);
    fault.undo();
    EXPECT_GT(returnedMs, earliestMs);
    EXPECT_LT(msBetween(fault.applied(), returned), stall.lingerMs + kPastEndMs + slackMs());
    measured(std::string(stall.name) + ": SND_SYNC return after the call", returnedMs, "ms");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Server, StallTest,
    testing::Values(Stall{"frozen_mid_clip", Fault::Freeze, 3.0, 500ms},
                    // A short clip is written whole at once: only the drain is left.
                    Stall{"frozen_with_the_drain_pending", Fault::Freeze, 0.5, 200ms},
                    Stall{"sink_suspended_mid_clip", Fault::Suspend, 3.0, 500ms, 600}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A sink that no client holds at low latency (a desktop with nothing else
// playing) renders as far ahead as the streams allow: PulseAudio's plain null
// sink, idle, has rendered kIdleSinkRendersAheadMs of silence and starts a new
// stream only once that has played; playing, it takes most of a second at a time and
// stands still in between; and it says the drain is done up to two such
// blocks after the clip was heard. Such a sink, loaded for the test and made
// the default, is not a stalled one: a clip longer than the server's buffer
// plays to its end without a message, and the waiting call returns once it
// has been heard: at most kIdleSinkRendersAheadMs late.
constexpr double kIdleSinkRendersAheadMs = 2000;

// That sink, loaded and made the default for as long as this lives. The test
// server's latency anchor records the test sink's monitor, which was the
// default source when it connected, so it would follow the default source
// to the new sink's monitor and hold that sink at 10 ms too: the default
// source stays the test sink's monitor, and nothing may record the new one.
class PlainSink {
 public:
  static constexpr const char* kName = "mc_plain";

  PlainSink() {
    module_ = test::runChecked(
        {"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kName});
    module_ = module_.substr(0, module_.find('\n'));
    test::runCommand({"pactl", "set-default-source", test::testSink() + ".monitor"});
    test::runChecked({"pactl", "set-default-sink", kName});
    EXPECT_EQ(recordersOfItsMonitor(), 0) << "a recorder holds " << kName << " at low latency";
  }
  ~PlainSink() {
    if (test::pulseServerPid() > 0) {
      test::runCommand({"pactl", "set-default-sink", test::testSink()});
      if (!module_.empty()) test::runCommand({"pactl", "unload-module", module_});
    }
  }
  PlainSink(const PlainSink&) = delete;
  PlainSink& operator=(const PlainSink&) = delete;

  static std::string monitor() { return std::string(kName) + ".monitor"; }

  // How many streams record the sink's monitor.
  static int recordersOfItsMonitor() {
    // "1\tmc_plain.monitor\t..." and "0\t1\t3\tprotocol-native.c\t...": the
    // source's index, then each recorder's index and source.
    const auto column = [](const std::string& line, int n) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i <= n; ++i) std::getline(fields, field, '\t');
      return field;
    };
    const auto lines = [](const std::string& text) {
      std::vector<std::string> out;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out;
    };
    std::string index;
    for (const std::string& line : lines(test::runChecked({"pactl", "list", "short", "sources"})))
      if (column(line, 1) == monitor()) index = column(line, 0);
    int recorders = 0;
    for (const std::string& line :
         lines(test::runChecked({"pactl", "list", "short", "source-outputs"})))
      if (!index.empty() && column(line, 1) == index) ++recorders;
    return recorders;
  }

 private:
  std::string module_;
};

class PlainSinkTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    plain_.emplace();
  }
  void TearDown() override {
    plain_.reset();
    SoundTest::TearDown();
  }
  std::optional<PlainSink> plain_;
};

TEST_F(PlainSinkTest, AClipLongerThanTheBufferPlaysToItsEndUnstopped) {
  const std::string name = tone("long.wav", 440, 6.0);
  testing::internal::CaptureStderr();
  const auto called = Clock::now();
  EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1);
  const double returnedMs = msBetween(called, Clock::now());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "");
  EXPECT_GT(returnedMs, 6000 - slackMs());
  EXPECT_LT(returnedMs, 6000 + kIdleSinkRendersAheadMs + 500 + slackMs());
  measured("6 s clip on a plain null sink: SND_SYNC return after the call", returnedMs, "ms");
}

// A server that freezes while a stream comes up, the player connected, is
// an outage: the stream's clip fails, said once as the server's; the
// device's clip, already flowing, goes on past it; the server's first
// answer ends the outage, said too; and the farewell played 1.5 s after
// that is heard whole. (A stream late on a server that answers everything
// else is its clip's own failure: judgeVoice's table.)
TEST_F(SoundTest, AServerFrozenWhileAStreamComesUpIsAnOutageAndTheNextPlaySounds) {
  const std::string clip = tone("device.wav", 2000, 4.0, {}, 0.3);
  const std::string call = tone("call.wav", 440, 0.3, {}, 0.3);
  const std::string farewell = tone("farewell.wav", 1000, 0.5, {}, 0.3);
  EXPECT_EQ(sound_.sndPlaySoundA(call, SND_SYNC), 1);  // connected before the fault
  openDevice(clip);
  testing::internal::CaptureStderr();
  const auto played = Clock::now();
  command(u"play");
  Clock::time_point thawed;
  {
    Fault frozen(Fault::Freeze, 300ms);  // for 1.4 s, less than the stall limit
    std::this_thread::sleep_for(400ms);
    const auto called = Clock::now();
    EXPECT_EQ(sound_.sndPlaySoundA(call, SND_ASYNC), 1);  // taken; its stream comes up later
    EXPECT_LT(msBetween(called, Clock::now()), 50 + slackMs());
    std::this_thread::sleep_for(1300ms);  // past the stream's time to come up
    EXPECT_EQ(mode(), MCI_MODE_PLAY);
    frozen.undo();
    thawed = Clock::now();
  }
  std::this_thread::sleep_until(thawed + 1500ms);
  SinkRecorder recorder;
  EXPECT_EQ(sound_.sndPlaySoundA(farewell, SND_SYNC), 1);
  const Recording rec = recorder.stop();
  waitWhilePlaying(device_, played + 8s);
  const double endedMs = msBetween(played, Clock::now());
  const std::string said = testing::internal::GetCapturedStderr();
  measured("4 s clip with a 1.4 s freeze in it: Mode leaving 526 after the play", endedMs, "ms");
  const auto heard = findTone(rec, 1000, 0.3);
  ASSERT_TRUE(heard);
  // Heard whole; a server just thawed may still wobble by a few ms.
  EXPECT_NEAR(heard->seconds(rec.rate), 0.5, 0.02 + slackMs() / 1000);
  // The device's clip went on past the call's failure (checked above).
  // Then it ends by its own end, held up by the freeze at most, or, since
  // the freeze outlasts stallLimit - askAfter, possibly by the watchdog
  // once the server has shown no progress for the stall limit; never later.
  EXPECT_LT(endedMs, 4000 + 1400 + kMarginMs + slackMs());
  const size_t outage = said.find("stopped answering");
  EXPECT_NE(outage, std::string::npos) << said;
  EXPECT_EQ(outage, said.rfind("stopped answering")) << said;
  EXPECT_NE(said.find("sound server is back", outage), std::string::npos) << said;
  EXPECT_EQ(said.find("no sound stream came up"), std::string::npos) << said;
  waitUntilSinkKeepsTime();
}

// However many plays meet a frozen server (autoplay steps on as each ends),
// the outage is said once, and its end once: past each back-off a play
// tries again, and finding the server still silent says nothing new.
TEST_F(SoundTest, AServerFrozenForLongIsSaidOnceHoweverManyPlaysMeetIt) {
  const std::string call = tone("call.wav", 440, 0.3);
  const PulseEngine::Options options{.backoff = 1000ms};
  PulseEngine engine(options);
  WaveSound sound(engine, clips_);
  EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 1);  // connected before the fault
  testing::internal::CaptureStderr();
  int refusedAtOnce = 0;
  {
    Fault frozen(Fault::Freeze, 0ms);
    const auto until = Clock::now() + 4500ms;  // four attempts, three back-offs
    while (Clock::now() < until) {
      const auto called = Clock::now();
      EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 0);
      const double tookMs = msBetween(called, Clock::now());
      if (tookMs < 50 + slackMs()) ++refusedAtOnce;
      EXPECT_LT(tookMs, kConnectMs + kMarginMs + slackMs());
      std::this_thread::sleep_for(100ms);
    }
    frozen.undo();
  }
  waitUntilSinkKeepsTime();
  SinkRecorder recorder;
  EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 1);
  const Recording rec = recorder.stop();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(refusedAtOnce, 0) << "the back-off refuses plays at once";
  const size_t outage = said.find("stopped answering");
  ASSERT_NE(outage, std::string::npos) << said;
  EXPECT_EQ(outage, said.rfind("stopped answering")) << said;
  const size_t back = said.find("sound server is back");
  EXPECT_GT(back, outage) << said;
  EXPECT_EQ(back, said.rfind("sound server is back")) << said;
  EXPECT_EQ(said.find("no sound stream came up"), std::string::npos) << said;
  const auto heard = findTone(rec, 440, 0.3);
  ASSERT_TRUE(heard);
  EXPECT_NEAR(heard->seconds(rec.rate), 0.3, toneLengthSlack());
}

// The alert is decided by each play: after an outage, a play whose clip
// cannot sound rings the alert as soon as the server answers, though no
// good clip has sounded since.
TEST_F(SoundTest, AfterAnOutageAClipThatCannotSoundRingsTheAlert) {
  const std::string good = tone("good.wav", 440, 0.3);
  std::ofstream(dir_.path() / "text.wav") << "this is not a sound";
  decoder::ConfinedClips alertClips(test::testDecoders(kDefaultAlertSound));
  ASSERT_TRUE(test::alertReady(alertClips));
  WaveSound withAlert(engine_, alertClips);
  test::killPulseServer();
  EXPECT_EQ(withAlert.sndPlaySoundA(good, SND_SYNC), 0);
  test::startPulseServer();
  for (const char* name : {"text.wav", "missing.wav"}) {
    SCOPED_TRACE(name);
    SinkRecorder recorder;
    withAlert.sndPlaySoundA(name, SND_SYNC);
    const Recording rec = recorder.stop();
    EXPECT_FALSE(test::findSegments(rec.samples, rec.rate).empty()) << "the alert, heard";
  }
}

// A connection that does not come up starts the back-off: plays fail at
// once, said once for the whole outage; once it is over the next play tries
// again; the server's first answer lifts it; and a server lost after that is
// a new outage, said again.
TEST_F(SoundTest, AServerThatDoesNotAnswerIsSaidOnceAndItsFirstAnswerLiftsTheBackoff) {
  const std::string call = tone("call.wav", 440, 0.3);
  const std::string clip = tone("device.wav", 2000, 0.5);
  const PulseEngine::Options options{.backoff = 2000ms};
  PulseEngine engine(options);
  WaveSound sound(engine, clips_);
  decoder::ConfinedClips alertClips(test::testDecoders(kDefaultAlertSound));
  ASSERT_TRUE(test::alertReady(alertClips));
  WaveSound withAlert(engine, alertClips);
  MciDevice device(engine, clips_);
  openClip(device, clip);
  testing::internal::CaptureStderr();
  Fault frozen(Fault::Freeze, 0ms);
  std::this_thread::sleep_for(50ms);

  // Nothing waits for the server: the play is taken, and fails in time,
  // however often the other voice plays meanwhile (busy): a new play never
  // puts off another voice's deadline.
  const auto tryAndFail = [&](bool busy) {
    const auto called = Clock::now();
    send(device, u"play");
    EXPECT_LT(msBetween(called, Clock::now()), 50 + slackMs());
    EXPECT_EQ(modeOf(device), MCI_MODE_PLAY);  // while it comes up
    while (busy && modeOf(device) == MCI_MODE_PLAY && Clock::now() < called + 3s) {
      sound.sndPlaySoundA(call, SND_ASYNC);
      std::this_thread::sleep_for(100ms);
    }
    const auto left = waitWhilePlaying(device, called + 3s);
    EXPECT_GT(msBetween(called, left), kConnectMs - 50);
    EXPECT_LT(msBetween(called, left), kConnectMs + kMarginMs + slackMs());
    EXPECT_EQ(modeOf(device), MCI_MODE_STOP);
    return left;
  };
  const auto left = tryAndFail(true);
  // Then, for the back-off, every play fails at once, the alert's too.
  auto called = Clock::now();
  EXPECT_EQ(withAlert.sndPlaySoundA(call, SND_SYNC), 0);
  EXPECT_EQ(sound.sndPlaySoundA(call, SND_ASYNC), 0);
  send(device, u"play");
  EXPECT_EQ(modeOf(device), MCI_MODE_STOP);
  EXPECT_LT(msBetween(called, Clock::now()), 50 + slackMs());
  // Past it, the server still silent: tried again, and refused again.
  std::this_thread::sleep_until(left + options.backoff + 50ms);
  tryAndFail(false);

  // The server answers: the attempt under way comes up and the back-off
  // goes at once, long before its time.
  frozen.undo();
  waitUntilSinkKeepsTime();
  SinkRecorder recorder;
  called = Clock::now();
  EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 1);
  const Recording rec = recorder.stop();
  const std::vector<Segment> segments = test::findSegments(rec.samples, rec.rate);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_NEAR(segments[0].seconds(rec.rate), 0.3, 0.02 + slackMs() / 1000);

  test::killPulseServer();
  EXPECT_EQ(sound.sndPlaySoundA(call, SND_SYNC), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("does not answer"), std::string::npos) << said;
  EXPECT_EQ(said.find("does not answer"), said.rfind("does not answer")) << said;
  EXPECT_NE(said.find("sound server is back"), std::string::npos) << said;
  EXPECT_GT(said.find("no sound server"), said.find("sound server is back")) << said;
  EXPECT_NE(said.find("no sound server"), std::string::npos) << said;
}

// --- A server that corks the clip ------------------------------------------------

// PulseAudio's module-role-cork, loaded for the test, corks music while a
// phone stream plays. PipeWire has no such module: skipped there.
class CorkTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    const test::RunResult loaded = test::runCommand({"pactl", "load-module", "module-role-cork"});
    if (loaded.status != 0)
      GTEST_SKIP() << "the sound server has no module-role-cork: " << loaded.output;
    module_ = loaded.output.substr(0, loaded.output.find('\n'));
  }
  void TearDown() override {
    if (test::pulseServerPid() > 0) {
      waitUntilSinkKeepsTime();
      if (!module_.empty()) test::runCommand({"pactl", "unload-module", module_});
    }
    SoundTest::TearDown();
  }
  // A phone call ringing: a stream of the phone role, playing name.
  static std::unique_ptr<test::ChildProcess> ring(const std::string& name) {
    return std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"paplay", "--property=media.role=phone", name}, -1, -1);
  }
  std::string module_;
};

// A cork is obeyed: the clip pauses while the phone rings and plays on
// whole afterwards, unheard under the ring.
TEST_F(CorkTest, ACorkedClipPausesAndThenPlaysOnWhole) {
  const std::string music = tone("music.wav", 440, 2.0, {}, 0.3);
  const std::string phone = tone("phone.wav", 1000, 1.0, {}, 0.3);
  ASSERT_EQ(sound_.sndPlaySoundA(phone, SND_SYNC), 1);  // connected before timing
  openDevice(music);
  SinkRecorder recorder;
  const auto played = Clock::now();
  command(u"play");
  std::this_thread::sleep_for(500ms);
  const auto call = ring(phone);
  const auto ended = waitWhilePlaying(device_, played + 6s);
  const Recording rec = recorder.stop();

  const auto rang = findTone(rec, 1000, 0.3);
  ASSERT_TRUE(rang);
  // The clip's tone, 10 ms at a time: all of it, before and after the ring.
  double heardSeconds = 0;
  const size_t window = framesIn(rec, 0.01);
  for (size_t at = 0; at + window <= rec.samples.size(); at += window)
    if (test::toneAmplitude(slice(rec, at, at + window), rec.rate, 440) > 0.15)
      heardSeconds += 0.01;
  EXPECT_NEAR(heardSeconds, 2.0, 0.05 + slackMs() / 1000) << "the clip, paused and not cut";
  const size_t ringMiddle = (rang->first + rang->last) / 2;
  const auto underTheRing =
      slice(rec, ringMiddle - framesIn(rec, 0.1), ringMiddle + framesIn(rec, 0.1));
  EXPECT_LT(test::toneAmplitude(underTheRing, rec.rate, 440), 0.01);
  EXPECT_GT(msBetween(played, ended), 2000 + 800);
}

struct CorkRow {
  const char* name;
  bool frozenToo;
};

void PrintTo(const CorkRow& r, std::ostream* os) { *os << r.name; }

class CorkedForGoodTest : public CorkTest, public testing::WithParamInterface<CorkRow> {};

// A cork that outlasts the stall limit ends the clip, whether the server
// goes on answering or freezes as well: a call waiting for its sound (the
// farewell) returns within the stall limit of the cork, not at the clip's
// length, and not never.
TEST_P(CorkedForGoodTest, AWaitingCallEndsWithinTheStallLimitOfTheCork) {
  const std::string music = tone("music.wav", 440, 6.0, {}, 0.3);
  const std::string phone = tone("phone.wav", 1000, 8.0, {}, 0.3);
  ASSERT_EQ(sound_.sndPlaySoundA(tone("hello.wav", 700, 0.1), SND_SYNC), 1);
  testing::internal::CaptureStderr();
  std::unique_ptr<test::ChildProcess> call;
  std::thread ringer([&] {
    std::this_thread::sleep_for(500ms);
    call = ring(phone);
  });
  std::optional<Fault> frozen;
  if (GetParam().frozenToo) frozen.emplace(Fault::Freeze, 900ms);
  const auto called = Clock::now();
  sound_.sndPlaySoundA(music, SND_SYNC);
  const double returnedMs = msBetween(called, Clock::now());
  ringer.join();
  if (frozen) frozen->undo();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(returnedMs, 500 + kStallMs - kAskAfterMs);
  // The ring corks the clip once paplay has started, within 100 ms.
  EXPECT_LT(returnedMs, 500 + 100 + kPastEndMs + slackMs());
  EXPECT_NE(said.find("music.wav stopped"), std::string::npos) << said;
  measured(std::string(GetParam().name) + ": SND_SYNC return after the call", returnedMs, "ms");
}

INSTANTIATE_TEST_SUITE_P(Server, CorkedForGoodTest,
                         testing::Values(CorkRow{"corked", false},
                                         CorkRow{"corked_and_frozen", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A cork near a clip's end, on a sink nobody pins. Such a sink takes most of
// a second of the clip at a time, so when the cork comes the server may hold
// nothing of the clip and the sink much of it, which it plays out only after
// the uncork. The waiting call returns only once the sink has played out
// what it held (not on the schedule reckoned before the cork, nor at the
// server's word that the drain is done, which PulseAudio gives at once after
// an uncork), and nothing is said. How much of the clip is heard is
// measured, not held to 3 s: PulseAudio 16's module-role-cork mutes the
// stream before it asks for the cork, and the sink plays on muted what it
// had rendered, which the cork's rewind no longer takes back (seen in the
// server's own log), whatever the player does. The ring lasts 0.4 s (paplay
// is stopped then), well within the stall limit; the rows cork at moments
// spread over the sink's blocks.
struct LateCork {
  const char* name;
  std::chrono::milliseconds after;  // from the call to the ring
};

void PrintTo(const LateCork& c, std::ostream* os) { *os << c.name; }

class LateCorkTest : public CorkTest, public testing::WithParamInterface<LateCork> {
 protected:
  void SetUp() override {
    CorkTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plain_.emplace();
  }
  void TearDown() override {
    plain_.reset();
    CorkTest::TearDown();
  }
  std::optional<PlainSink> plain_;
};

// Polls until the recording covers the time from `from` (no later than the
// recorder was made) to `to`, or the deadline passes. A recorder of a sink
// nobody pins gets its sound in blocks, long after the sink rendered it.
void waitUntilRecorded(const SinkRecorder& recorder, Clock::time_point from, Clock::time_point to,
                       Clock::time_point deadline) {
  while (recorder.snapshot().seconds() < msBetween(from, to) / 1000 && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
}

TEST_P(LateCorkTest, TheWaitingCallReturnsOnlyOnceTheClipHasPlayedOut) {
  const std::string music = tone("music.wav", 440, 3.0, {}, 0.3);
  const std::string phone = tone("phone.wav", 1000, 5.0, {}, 0.3);
  ASSERT_EQ(sound_.sndPlaySoundA(tone("hello.wav", 700, 0.1), SND_SYNC), 1);
  // The recorder asks for the latency the clip's own stream sets the sink to
  // (its buffer less two refills): it holds the sink no lower while the clip
  // plays, and the idle sink renders no further ahead than a new stream takes
  // back, so the clip starts at once and the rows cork where they say.
  const auto recorded = Clock::now();
  SinkRecorder recorder(
      {.source = PlainSink::monitor(),
       .latencyMs = static_cast<int>((kServerStreamBuffer - 2 * kServerRefillStep).count()),
       .startTimeout = 5000ms});
  ASSERT_EQ(PlainSink::recordersOfItsMonitor(), 1) << "the recorder alone";
  testing::internal::CaptureStderr();
  std::unique_ptr<test::ChildProcess> call;
  const auto called = Clock::now();
  std::thread ringer([&] {
    std::this_thread::sleep_until(called + GetParam().after);
    call = ring(phone);
    std::this_thread::sleep_for(400ms);
    call->stop(SIGTERM, 1000ms);
  });
  EXPECT_EQ(sound_.sndPlaySoundA(music, SND_SYNC), 1);
  const auto returned = Clock::now();
  ringer.join();
  const std::string said = testing::internal::GetCapturedStderr();
  waitUntilRecorded(recorder, recorded, returned + 300ms, returned + 5s);
  const Recording rec = recorder.stop();

  const auto heard = findTone(rec, 440, 0.3);
  const auto rang = findTone(rec, 1000, 0.3);
  ASSERT_TRUE(heard && rang);
  // The ring came while the clip played, before its last 0.1 s.
  const double beforeTheCorkMs = static_cast<double>(rang->first) / rec.rate * 1000 -
                                 static_cast<double>(heard->first) / rec.rate * 1000;
  ASSERT_GT(beforeTheCorkMs, 0);
  ASSERT_LT(beforeTheCorkMs, 2900) << "the ring came too late to cork the clip";
  double heardSeconds = 0;
  const size_t window = framesIn(rec, 0.01);
  for (size_t at = 0; at + window <= rec.samples.size(); at += window)
    if (test::toneAmplitude(slice(rec, at, at + window), rec.rate, 440) > 0.15)
      heardSeconds += 0.01;
  // The clip paused for as long as the phone rang: it ends no sooner than
  // its length and the ring after the call.
  const double rangMs = rang->seconds(rec.rate) * 1000;
  const double returnedMs = msBetween(called, returned);
  EXPECT_GT(returnedMs, 3000 + rangMs - 50) << "the call returns once the clip has played out";
  EXPECT_LT(returnedMs, 3000 + rangMs + kIdleSinkRendersAheadMs + 500 + slackMs());
  EXPECT_EQ(said, "");
  measured(std::string(GetParam().name) + ": the clip heard before the cork", beforeTheCorkMs,
           "ms");
  measured(std::string(GetParam().name) + ": the clip heard in all", heardSeconds * 1000, "ms");
  measured(std::string(GetParam().name) + ": SND_SYNC return after the call", returnedMs, "ms");
}

INSTANTIATE_TEST_SUITE_P(Server, LateCorkTest,
                         testing::Values(LateCork{"at_2_0_s", 2000ms}, LateCork{"at_2_3_s", 2300ms},
                                         LateCork{"at_2_6_s", 2600ms}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SoundTest, AServerLostMidClipEndsEveryClipAndTheNextPlayReconnects) {
  const std::string call = tone("call.wav", 440, 3.0);
  openDevice(tone("device.wav", 2000, 1.0));
  command(u"play");
  ASSERT_EQ(mode(), MCI_MODE_PLAY);

  Clock::time_point killed;
  std::string killError;
  std::thread killer([&] {
    std::this_thread::sleep_for(300ms);
    killed = Clock::now();
    try {
      test::killPulseServer();
    } catch (const std::exception& e) {
      killError = e.what();
    }
  });
  const auto called = Clock::now();
  EXPECT_EQ(sound_.sndPlaySoundA(call, SND_SYNC), 1);  // it did start
  const auto returned = Clock::now();
  killer.join();
  ASSERT_EQ(killError, "");
  EXPECT_LT(msBetween(killed, returned), 1000 + slackMs());
  EXPECT_LT(msBetween(called, returned), 2000 + slackMs());
  const auto left = waitWhilePlaying(device_, killed + 1s);
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  measured("SND_SYNC return after the server was killed", msBetween(killed, returned), "ms");
  measured("Mode leaving 526 after the server was killed", msBetween(killed, left), "ms");

  test::startPulseServer();
  SinkRecorder recorder;
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  const std::string shortCall = tone("short.wav", 440, 0.3);
  EXPECT_EQ(sound_.sndPlaySoundA(shortCall, SND_SYNC), 1);
  waitWhilePlaying(device_, Clock::now() + 2s);
  const Recording rec = recorder.stop();
  const auto low = findTone(rec, 440, 0.5);
  const auto high = findTone(rec, 2000, 0.5);
  ASSERT_TRUE(low && high);
  EXPECT_NEAR(low->seconds(rec.rate), 0.3, toneLengthSlack());
  EXPECT_NEAR(high->seconds(rec.rate), 1.0, toneLengthSlack());
}

}  // namespace
}  // namespace mc
