// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The test harness tested: the analysis helpers on synthetic signals, then
// the recorder, the fixtures and the server control against the private
// services of scripts/test-services.sh. Every sound test builds on these.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "Sox.h"
#include "TestServices.h"

namespace mc::test {
namespace {

using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kRate = 48000;

// A cosine (it starts at its peak, so bounds are exact) of n samples.
void appendTone(std::vector<int16_t>& out, double freqHz, size_t n, double amplitude) {
  for (size_t i = 0; i < n; ++i) {
    const double v =
        amplitude * std::cos(2 * std::numbers::pi * freqHz * static_cast<double>(i) / kRate);
    out.push_back(static_cast<int16_t>(std::lround(v * 32767)));
  }
}

void appendSilence(std::vector<int16_t>& out, size_t n) { out.insert(out.end(), n, 0); }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mc-selftest.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// --- analysis on synthetic signals -----------------------------------------

TEST(SignalAnalysis, SegmentsHaveSampleExactBoundsAndShortGapsMerge) {
  // 480 Hz is exactly 100 samples a period: every tone ends near its peak.
  std::vector<int16_t> s;
  appendSilence(s, 4800);
  appendTone(s, 480, 9600, 0.5);  // 4800..14400
  appendSilence(s, 960);          // 20 ms: less than the 30 ms gap, merged
  appendTone(s, 480, 4800, 0.5);  // ..20160
  appendSilence(s, 2400);         // 50 ms: a gap
  appendTone(s, 480, 2400, 0.1);  // 22560..24960, quiet but above -30 dBFS
  appendSilence(s, 2400);
  appendTone(s, 480, 24, 0.5);  // a 0.5 ms click: dropped
  appendSilence(s, 2400);

  const std::vector<Segment> segs = findSegments(s, kRate);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].begin, 4800u);
  EXPECT_EQ(segs[0].end, 20160u);
  EXPECT_EQ(segs[1].begin, 22560u);
  EXPECT_EQ(segs[1].end, 24960u);
  EXPECT_DOUBLE_EQ(segs[1].seconds(kRate), 0.05);

  // A quieter threshold than the quiet tone's level hides it.
  EXPECT_EQ(findSegments(s, kRate, {.threshold = 4000}).size(), 1u);
}

TEST(SignalAnalysis, FrequencyOfCleanTones) {
  for (const double f : {50.0, 440.0, 441.3, 1000.0, 3000.5, 7777.0}) {
    SCOPED_TRACE(f);
    std::vector<int16_t> s;
    appendTone(s, f, kRate / 5, 0.3);  // 0.2 s
    EXPECT_NEAR(zeroCrossingFrequency(s, kRate), f, 0.05);
    EXPECT_NEAR(dominantFrequency(s, kRate), f, 0.1);
    EXPECT_NEAR(toneAmplitude(s, kRate, f), 0.3, 0.3 * 0.02);
  }
}

TEST(SignalAnalysis, MixtureLevelsAndSilence) {
  std::vector<int16_t> mix(kRate / 2);
  for (size_t i = 0; i < mix.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    mix[i] =
        static_cast<int16_t>(std::lround(32767 * (0.2 * std::sin(2 * std::numbers::pi * 660 * t) +
                                                  0.5 * std::sin(2 * std::numbers::pi * 440 * t))));
  }
  EXPECT_NEAR(dominantFrequency(mix, kRate), 440, 0.1);
  EXPECT_NEAR(toneAmplitude(mix, kRate, 660), 0.2, 0.2 * 0.02);
  EXPECT_LT(toneAmplitude(mix, kRate, 550), 0.005);
  // Uncorrelated sines add in power.
  EXPECT_NEAR(rms(mix), std::sqrt(0.5 * 0.5 / 2 + 0.2 * 0.2 / 2), 0.001);
  EXPECT_NEAR(toDbfs(0.5), -6.02, 0.01);

  const std::vector<int16_t> silence(4800, 0);
  EXPECT_EQ(rms(silence), 0);
  EXPECT_TRUE(findSegments(silence, kRate).empty());
  EXPECT_EQ(zeroCrossingFrequency(silence, kRate), 0);
  EXPECT_EQ(dominantFrequency(silence, kRate), 0);
}

// --- the recorder and the sound server ---------------------------------------

class SinkTest : public ::testing::Test {
 protected:
  void SetUp() override { requireTestServices(); }

  // Plays path with paplay (libsndfile) while recording; returns the
  // recording and when paplay was started.
  static std::pair<Recording, steady_clock::time_point> playAndRecord(
      const std::filesystem::path& path) {
    SinkRecorder recorder;
    const auto started = steady_clock::now();
    runChecked({"paplay", path.string()});
    // No pause: stop() must include everything played before it.
    return {recorder.stop(), started};
  }

  TempDir dir_;
};

TEST_F(SinkTest, OneSecondToneRecordsAsOneSecond) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const auto path = dir_ / ("tone" + std::to_string(rate) + ".wav");
    makeTone(path, 440, 1.0, WavFormat{rate, 1, {}});
    const auto [rec, started] = playAndRecord(path);
    ASSERT_FALSE(rec.interrupted);

    const std::vector<Segment> segs = findSegments(rec.samples, rec.rate);
    ASSERT_EQ(segs.size(), 1u);
    const Segment& seg = segs[0];
    EXPECT_NEAR(seg.seconds(rec.rate), 1.0, 0.002);
    const std::span<const int16_t> sound(rec.samples.data() + seg.begin, seg.length());
    EXPECT_NEAR(dominantFrequency(sound, rec.rate), 440, 1);
    EXPECT_NEAR(zeroCrossingFrequency(sound, rec.rate), 440, 1);
    // The sink and the monitor keep the level: amplitude 0.5 is rms 0.354.
    EXPECT_NEAR(rms(sound), 0.5 / std::sqrt(2.0), 0.01);

    // The recording's clock: the tone starts soon after paplay did.
    const double lag = duration<double>(rec.timeAt(seg.begin) - started).count();
    EXPECT_GT(lag, -0.02);
    EXPECT_LT(lag, 0.2);
  }
}

struct EncodingCase {
  const char* name;
  WavFormat format;
  uint16_t formatTag;
  uint16_t subFormat;
  uint16_t bits;
  double amplitude;  // in the recording, of the 0.5 made; see Sox.h
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class EncodingTest : public SinkTest, public ::testing::WithParamInterface<EncodingCase> {};

// Each encoding sox writes plays back as the tone it was made from.
TEST_P(EncodingTest, FixtureHasItsFormatAndPlaysAsTheTone) {
  const EncodingCase& c = GetParam();
  const auto path = dir_ / "fixture.wav";
  makeTone(path, 440, 0.3, c.format);

  const WavHeader h = readWavHeader(path);
  EXPECT_EQ(h.formatTag, c.formatTag);
  EXPECT_EQ(h.subFormat, c.subFormat);
  EXPECT_EQ(h.bitsPerSample, c.bits);
  EXPECT_EQ(h.channels, c.format.channels);
  EXPECT_EQ(h.rate, static_cast<uint32_t>(c.format.rate));
  EXPECT_NEAR(soxDuration(path), 0.3, 0.025);  // block padding, see Sox.h

  const auto [rec, started] = playAndRecord(path);
  const std::vector<Segment> segs = findSegments(rec.samples, rec.rate);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(segs[0].seconds(rec.rate), 0.3, 0.002);
  const std::span<const int16_t> sound(rec.samples.data() + segs[0].begin, segs[0].length());
  EXPECT_NEAR(dominantFrequency(sound, rec.rate), 440, 1);
  EXPECT_NEAR(toneAmplitude(sound, rec.rate, 440), c.amplitude, 0.05 * c.amplitude);
}

constexpr uint16_t kPcm = 1, kFloat = 3, kAlaw = 6, kUlaw = 7, kMsAdpcm = 2, kImaAdpcm = 0x11,
                   kGsm = 0x31, kExtensible = 0xFFFE;

INSTANTIATE_TEST_SUITE_P(
    Sox, EncodingTest,
    ::testing::Values(
        EncodingCase{"pcm16", {44100, 1, {}}, kPcm, 0, 16, 0.5},
        EncodingCase{"pcm16_stereo_22k", {22050, 2, {}}, kPcm, 0, 16, 0.5},
        EncodingCase{"pcm8", {11025, 1, {"-b", "8"}}, kPcm, 0, 8, 0.5},
        EncodingCase{"pcm24_stereo", {48000, 2, {"-b", "24"}}, kExtensible, kPcm, 24, 0.5},
        EncodingCase{"pcm24_plain", {48000, 1, {"-t", "wavpcm", "-b", "24"}}, kPcm, 0, 24, 0.5},
        EncodingCase{"pcm32_mono", {44100, 1, {"-b", "32"}}, kExtensible, kPcm, 32, 0.25},
        EncodingCase{"pcm16_6ch", {44100, 6, {}}, kExtensible, kPcm, 16, 0.5},
        EncodingCase{
            "float32", {44100, 2, {"-e", "floating-point", "-b", "32"}}, kFloat, 0, 32, 0.5},
        EncodingCase{
            "float64", {96000, 1, {"-e", "floating-point", "-b", "64"}}, kFloat, 0, 64, 0.5},
        EncodingCase{"ulaw", {8000, 1, {"-e", "u-law"}}, kUlaw, 0, 8, 0.5},
        EncodingCase{"alaw", {8000, 1, {"-e", "a-law"}}, kAlaw, 0, 8, 0.5},
        EncodingCase{"ima_adpcm", {22050, 1, {"-e", "ima-adpcm"}}, kImaAdpcm, 0, 4, 0.5},
        EncodingCase{"ms_adpcm", {22050, 2, {"-e", "ms-adpcm"}}, kMsAdpcm, 0, 4, 0.5},
        EncodingCase{"gsm", {8000, 1, {"-e", "gsm-full-rate"}}, kGsm, 0, 0, 0.5}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(Sox, SilenceAndBadFiles) {
  TempDir dir;
  makeSilence(dir / "quiet.wav", 0.25, WavFormat{8000, 1, {}});
  const WavHeader h = readWavHeader(dir / "quiet.wav");
  EXPECT_EQ(h.dataBytes, 2u * 2000u);
  EXPECT_NEAR(soxDuration(dir / "quiet.wav"), 0.25, 1e-9);

  std::ofstream(dir / "text.wav") << "not a sound\n";
  try {
    readWavHeader(dir / "text.wav");
    FAIL() << "a text file read as a .wav header";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("text.wav"), std::string::npos) << e.what();
  }
  // sox's own message comes back in the exception.
  try {
    makeTone(dir / "x.wav", 440, 0.1, WavFormat{44100, 1, {"-e", "no-such-encoding"}});
    FAIL() << "sox accepted an unknown encoding";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-encoding"), std::string::npos) << e.what();
  }
}

// --- processes -------------------------------------------------------------

// The folder and the environment changes reach the child, and nothing else
// of ours changes: a set variable is set, an emptied one is gone, PATH stays.
TEST(Process, ChildStartsInItsFolderWithItsEnvironment) {
  TempDir dir;
  const std::filesystem::path out = dir / "out.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::setenv("MC_SELFTEST_GONE", "here", 1);
  SpawnSetting setting;
  setting.workingDirectory = dir / ".";
  setting.env = {{"MC_SELFTEST_SET", "set value"}, {"MC_SELFTEST_GONE", ""}};
  ChildProcess child({"sh", "-c",
                      "pwd -P; echo \"$MC_SELFTEST_SET\"; echo \"${MC_SELFTEST_GONE-unset}\"; "
                      "echo \"$PATH\""},
                     fd, -1, setting);
  while (child.running()) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(child.stop(SIGKILL, milliseconds(0)), 0);  // gone by now: its status
  ::close(fd);
  ::unsetenv("MC_SELFTEST_GONE");
  std::ifstream in(out);
  std::string where, set, gone, path;
  std::getline(in, where);
  std::getline(in, set);
  std::getline(in, gone);
  std::getline(in, path);
  EXPECT_EQ(where, std::filesystem::canonical(dir / ".").string());
  EXPECT_EQ(set, "set value");
  EXPECT_EQ(gone, "unset");
  EXPECT_EQ(path, std::getenv("PATH"));
}

// A reaped child reports what it used; one that burned CPU shows it.
TEST(Process, ReapedChildReportsItsUsage) {
  ChildProcess child({"sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"}, -1, -1);
  EXPECT_EQ(child.usage().ru_maxrss, 0) << "usage before the child was reaped";
  while (child.running()) std::this_thread::sleep_for(milliseconds(5));
  const rusage& used = child.usage();
  EXPECT_GT(used.ru_maxrss, 0);
  EXPECT_GT(used.ru_utime.tv_sec * 1000000 + used.ru_utime.tv_usec, 0);
}

// The latency the test sink runs at, from pactl ("configured N usec").
long configuredSinkLatencyUsec() {
  const std::string out = runChecked({"pactl", "list", "sinks"});
  const size_t at = out.find("configured ");
  if (at == std::string::npos) throw std::runtime_error("no sink latency in:\n" + out);
  return std::stol(out.substr(at + 11));
}

// A test can kill the server mid-recording and bring it back.
TEST_F(SinkTest, ServerKilledAndRestarted) {
  const pid_t before = pulseServerPid();
  ASSERT_GT(before, 0);
  {
    SinkRecorder recorder;
    killPulseServer();
    const Recording rec = recorder.stop();
    EXPECT_TRUE(rec.interrupted);
  }
  EXPECT_EQ(pulseServerPid(), -1);
  EXPECT_NE(runCommand({"pactl", "info"}).status, 0);
  SinkRecorder::Options quick;
  quick.startTimeout = milliseconds(300);
  EXPECT_THROW(SinkRecorder{quick}, std::runtime_error);

  const pid_t after = startPulseServer();
  EXPECT_NE(after, before);
  EXPECT_EQ(pulseServerPid(), after);
  // The same sink at the same latency: a tone still records whole.
  const auto path = dir_ / "tone.wav";
  makeTone(path, 660, 0.5);
  const auto [rec, started] = playAndRecord(path);
  const std::vector<Segment> segs = findSegments(rec.samples, rec.rate);
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_NEAR(segs[0].seconds(rec.rate), 0.5, 0.002);
  // With nobody recording or playing, the anchor holds the sink at 10 ms.
  EXPECT_EQ(configuredSinkLatencyUsec(), 10000);
}

}  // namespace
}  // namespace mc::test
