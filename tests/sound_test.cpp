// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The sound call and the multimedia device on the real sound server: every
// clip is recorded from the test sink's monitor and compared with what was
// played, in length, frequency, level and timing. Needs the private services
// of scripts/test-services.sh (a PulseAudio or PipeWire server with the null
// sink mc_null); see tests/support for how precise the recordings are.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <random>

#include "SoundFixture.h"

namespace mc {
namespace {

// Sound separated by a millisecond of silence is two segments: a dropout
// splits a tone. (A tone of 0.5 dips under the threshold for a few samples
// at each zero crossing, far less than that.)
constexpr test::SegmentOptions kGapless{.threshold = 1000, .minGapMs = 1, .minLengthMs = 1};

// --- What the server skipped, and what the player did --------------------------------

// PipeWire skips whole cycles when the machine is busy, and says so
// (SinkRecorder.h); PulseAudio never does. What a recording shows of the
// player is judged without them, and only them: the silence the server left
// inside a sound is bridged, and a sound's recorded length may be off by
// what the server skipped while it played, never by more.

// Whether sounds[i] is the first sound of a stream the server said began
// (Recording::ServerReport::streamStarts): the first to reach the recorder
// after that, within 0.1 s. The silence before it is no skip of the
// server's, whatever the grid.
bool beginsAStream(const Recording& rec, const std::vector<Segment>& sounds, size_t i) {
  for (const auto started : rec.server.streamStarts) {
    const auto first = std::find_if(sounds.begin(), sounds.end(), [&](const Segment& s) {
      return rec.arrivedAt(s.begin) >= started;
    });
    if (first == sounds.begin() + static_cast<std::ptrdiff_t>(i) &&
        rec.arrivedAt(first->begin) - started <= 100ms)
      return true;
  }
  return false;
}

// Whether the silence before sounds[i] is cycles the server skipped
// (Recording::serverSkipped), and no stream's beginning.
bool serverMade(const Recording& rec, const std::vector<Segment>& sounds, size_t i) {
  return i > 0 && rec.serverSkipped(Segment{sounds[i - 1].end, sounds[i].begin}) &&
         !beginsAStream(rec, sounds, i);
}

// The sounds in mono (a channel of rec, or all of it), as `expected` of
// them where the server split one: of the silent stretches between them
// the server made (serverMade), the shortest are closed until no more than
// `expected` sounds remain. (Two clips played one after the other, the
// first late on a server that stalled, may leave a gap that passes for
// skipped cycles too: only the test knows how many it played.)
std::vector<Segment> heardSegments(const Recording& rec, std::span<const int16_t> mono,
                                   size_t expected, const test::SegmentOptions& options = {}) {
  const std::vector<Segment> segments = test::findSegments(mono, rec.rate, options);
  std::vector<Segment> skipped;
  for (size_t i = 1; i < segments.size(); ++i)
    if (serverMade(rec, segments, i))
      skipped.push_back(Segment{segments[i - 1].end, segments[i].begin});
  std::stable_sort(skipped.begin(), skipped.end(),
                   [](const Segment& a, const Segment& b) { return a.length() < b.length(); });
  const size_t closing =
      std::min(skipped.size(), segments.size() - std::min(segments.size(), expected));
  skipped.resize(closing);
  const std::vector<Segment> heard = test::bridgeGaps(segments, [&](const Segment& gap) {
    return std::any_of(skipped.begin(), skipped.end(),
                       [&](const Segment& s) { return s.begin == gap.begin; });
  });
  if (heard.size() > expected) {
    // For the record: each gap left, and what the server said about it.
    for (const Segment& gap : test::gapsBetween(heard)) {
      const Recording::ServerWord word = rec.serverWord(gap.begin, gap.end + 1);
      std::printf(
          "[ gap      ] at %.4f s, %zu frames%s; the server said: %zu stalls, %llu cycles"
          " lost, %zu streams dry\n",
          static_cast<double>(gap.begin) / rec.rate, gap.length(),
          test::isWholeCycles(gap, rec.cycleFrames, Recording::kCycleEdgeFrames) ? ", whole cycles"
                                                                                 : "",
          word.stalls, static_cast<unsigned long long>(word.lostCycles), word.dryStreams);
    }
  }
  return heard;
}

std::vector<Segment> heardSegments(const Recording& rec, size_t expected,
                                   const test::SegmentOptions& options = {}) {
  return heardSegments(rec, rec.samples, expected, options);
}

// The silent stretches the server made inside frames [begin, end) of mono.
std::vector<Segment> serverSilences(const Recording& rec, std::span<const int16_t> mono,
                                    size_t begin, size_t end) {
  const std::vector<Segment> sounds = test::findSegments(mono, rec.rate, kGapless);
  std::vector<Segment> made;
  for (size_t i = 1; i < sounds.size(); ++i)
    if (sounds[i - 1].end >= begin && sounds[i].begin <= end && serverMade(rec, sounds, i))
      made.push_back(Segment{sounds[i - 1].end, sounds[i].begin});
  return made;
}

// How many frames of [begin, end) the server itself left silent.
size_t serverSilence(const Recording& rec, std::span<const int16_t> mono, size_t begin,
                     size_t end) {
  size_t frames = 0;
  for (const Segment& g : serverSilences(rec, mono, begin, end)) frames += g.length();
  return frames;
}

// The longest stretch of frames [begin, end) the server left whole: where a
// tone's level can be measured as it was played. All of it on PulseAudio.
Segment longestUnbroken(const Recording& rec, std::span<const int16_t> mono, size_t begin,
                        size_t end) {
  Segment longest{begin, begin};
  size_t from = begin;
  std::vector<Segment> gaps = serverSilences(rec, mono, begin, end);
  gaps.push_back(Segment{end, end});
  for (const Segment& g : gaps) {
    if (g.begin > from && g.begin - from > longest.length()) longest = Segment{from, g.begin};
    from = std::max(from, g.end);
  }
  return longest;
}

// The time, in ms, the server said it lost from `from` to `to` (and what it
// said a little later of that time: Recording::kServerWordLag). 0 on
// PulseAudio.
double lostMs(const Recording& rec, Clock::time_point from, Clock::time_point to) {
  const auto lost = rec.lostTime(rec.serverWordBetween(from, to + Recording::kServerWordLag));
  return std::chrono::duration<double, std::milli>(lost).count();
}

// Expects the sound heard from frame begin to end of mono to be `seconds`
// long, to `tolerance`. The server's skipped cycles may have made it longer
// by the silence they left inside it, and shorter by the time the server
// said it lost while it played.
void expectLength(const Recording& rec, std::span<const int16_t> mono, size_t begin, size_t end,
                  double seconds, double tolerance = 0.005) {
  const double recorded = static_cast<double>(end - begin) / rec.rate;
  const double longer = static_cast<double>(serverSilence(rec, mono, begin, end)) / rec.rate;
  const double shorter =
      lostMs(rec, std::min(rec.timeAt(begin), rec.playedAt(begin)), rec.arrivedAt(end)) / 1000;
  EXPECT_GE(recorded, seconds - tolerance - shorter)
      << "recorded " << recorded << " s of " << seconds << " s; the server lost "
      << std::lround(shorter * 1000) << " ms meanwhile";
  EXPECT_LE(recorded, seconds + tolerance + longer)
      << "recorded " << recorded << " s of " << seconds << " s; the server left "
      << std::lround(longer * 1000) << " ms of silence in it";
}

void expectLength(const Recording& rec, const Segment& sound, double seconds) {
  expectLength(rec, rec.samples, sound.begin, sound.end, seconds);
}

void expectLength(const Recording& rec, const ToneSpan& tone, double seconds) {
  expectLength(rec, rec.samples, tone.first, tone.last, seconds);
}

// The samples as if recorded on PipeWire at 48 kHz, each cycle reaching
// the recorder 5 ms after it played.
Recording syntheticRecording(std::vector<int16_t> samples) {
  Recording rec;
  rec.samples = std::move(samples);
  rec.cycleFrames = 480;
  rec.start = Clock::now();
  for (size_t f = 480; f <= rec.samples.size(); f += 480)
    rec.arrivals.emplace_back(f, rec.timeAt(f) + 5ms);
  return rec;
}

// 50 ms of silence, a 50 ms 440 Hz tone (frames 2400 to 4800) but for
// frames [silenceBegin, silenceEnd), 50 ms of silence.
std::vector<int16_t> toneWithSilence(size_t silenceBegin, size_t silenceEnd) {
  std::vector<int16_t> samples(7200, 0);
  for (size_t i = 2400; i < 7200 - 2400; ++i) {
    if (i >= silenceBegin && i < silenceEnd) continue;
    const double t = static_cast<double>(i) / 48000;
    samples[i] =
        static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * t)));
  }
  return samples;
}

// The judgement itself, on made-up recordings: a silence of whole cycles on
// the grid is bridged only when the server said it skipped cycles then, and
// never when it said a stream ran dry; any other silence splits the sound.
TEST(ServerSkips, OnlySilenceOfWholeCyclesTheServerAdmittedIsBridged) {
  struct Row {
    const char* what;
    size_t silenceBegin, silenceEnd;
    bool skipSaid, drySaid;
    size_t heard;  // sounds
  };
  const Row rows[] = {
      {"a cycle on the grid, skip said", 2880, 3360, true, false, 1},
      {"two cycles on the grid, skip said", 3360, 4320, true, false, 1},
      {"a cycle on the grid, nothing said", 2880, 3360, false, false, 2},
      {"a cycle on the grid, a stream ran dry", 2880, 3360, true, true, 2},
      {"a cycle off the grid", 3000, 3480, true, false, 2},
      {"less than a cycle", 2880, 3300, true, false, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Recording rec = syntheticRecording(toneWithSilence(row.silenceBegin, row.silenceEnd));
    const auto when = rec.arrivedAt(row.silenceEnd);
    if (row.skipSaid) rec.server.skips.push_back({when - 3ms, "mumblecrates", 1});
    if (row.drySaid) rec.server.dryStreams.push_back(when - 20ms);
    EXPECT_EQ(heardSegments(rec, 1, kGapless).size(), row.heard);
    // Two sounds played one after the other stay two, whatever was said.
    EXPECT_EQ(heardSegments(rec, 2, kGapless).size(), 2u);
    // What the server says a second away explains nothing.
    rec.server.skips = {{when + 1s, "mumblecrates", 1}};
    rec.server.dryStreams.clear();
    EXPECT_EQ(heardSegments(rec, 1, kGapless).size(), 2u);
  }
  // Nor is the silence before a stream's first sound, however it fits the
  // grid; a stream that began before the first sound says nothing of it.
  Recording next = syntheticRecording(toneWithSilence(2880, 3360));
  next.server.skips.push_back({next.arrivedAt(3360) - 3ms, "mumblecrates", 1});
  next.server.streamStarts.push_back(next.arrivedAt(2400) - 11ms);
  EXPECT_EQ(heardSegments(next, 1, kGapless).size(), 1u);
  next.server.streamStarts.push_back(next.arrivedAt(3360) - 11ms);
  EXPECT_EQ(heardSegments(next, 1, kGapless).size(), 2u);
  // On PulseAudio nothing is the server's.
  Recording pulse = syntheticRecording(toneWithSilence(2880, 3360));
  pulse.cycleFrames = 0;
  pulse.server.skips.push_back({pulse.arrivedAt(3360), "mumblecrates", 1});
  EXPECT_EQ(heardSegments(pulse, 1, kGapless).size(), 2u);
}

// A sound's length is held to 5 ms, and to what the server skipped while it
// played: the silence it left inside, and the time it said it lost (each
// stall as long as the node that skipped most in it).
TEST(ServerSkips, ALengthMayBeOffByWhatTheServerSkippedAndNoMore) {
  Recording rec = syntheticRecording(toneWithSilence(2880, 3360));
  const Segment whole{2400, 4800};  // 50 ms, a cycle of it silent
  EXPECT_NONFATAL_FAILURE(expectLength(rec, whole, 0.040), "left 0 ms of silence");
  const auto when = rec.arrivedAt(3360);
  rec.server.skips.push_back({when - 2ms, "mc_null", 1});
  expectLength(rec, whole, 0.040);  // the cycle the server silenced, inserted
  expectLength(rec, whole, 0.060);  // or in place, and a cycle more lost
  EXPECT_NONFATAL_FAILURE(expectLength(rec, whole, 0.030), "left 10 ms of silence");
  EXPECT_NONFATAL_FAILURE(expectLength(rec, whole, 0.070), "lost 10 ms");
  // Another stall, of three cycles: 40 ms lost in all. The sink saying
  // the same stall cost it two costs nothing more.
  rec.server.skips.push_back({when + 30ms, "mc-test-recorder", 3});
  rec.server.skips.push_back({when + 35ms, "mc_null", 2});
  expectLength(rec, whole, 0.090);
  EXPECT_NONFATAL_FAILURE(expectLength(rec, whole, 0.100), "lost 40 ms");
  // What the server said long after the sound is about something else.
  rec.server.skips = {{rec.arrivedAt(4799) + 300ms, "mc_null", 9}};
  EXPECT_NONFATAL_FAILURE(expectLength(rec, whole, 0.060), "lost 0 ms");
}

// --- Every kind of WAV file plays as the tone it holds ----------------------------

// How late after the recorded end of a clip a call that waits for it may
// return. Most return within 10 ms (the sink's render block), so the median
// of several must stay under kTypicalReturnAfterEndMs: a clip that waits for
// the sink's next block, or for a later ask, is caught there. One call alone
// may be held up by the scheduler: on a two-core machine running the server,
// the recorder and the test, about one in thirty came 45 to 60 ms late and
// one, under AddressSanitizer, 104 ms. A call that waits for the server's
// word that the drain is done (0.8 s or more on a sink nobody pins) is
// later than kLatestReturnAfterEndMs still.
constexpr double kTypicalReturnAfterEndMs = 40;
constexpr double kLatestReturnAfterEndMs = 250;

struct Encoding {
  const char* name;
  WavFormat format;
  uint16_t formatTag;  // as written, so the fixture is surely of this kind
  double freqHz;
  double seconds = 0.3;
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

class EncodingTest : public SoundTest, public testing::WithParamInterface<Encoding> {};

// Whole, without a dropout, at its pitch and level, SND_SYNC returns as it
// ends, and a clip that plays whole says nothing.
TEST_P(EncodingTest, PlaysAsTheToneItHolds) {
  const Encoding& e = GetParam();
  const std::string name = tone("clip.wav", e.freqHz, e.seconds, e.format);
  const test::WavHeader header = test::readWavHeader(name);
  ASSERT_EQ(header.formatTag, e.formatTag);
  ASSERT_EQ(header.channels, e.format.channels);
  ASSERT_EQ(header.rate, static_cast<uint32_t>(e.format.rate));
  // ADPCM and GSM files are padded with silence to whole blocks.
  const double padding = test::soxDuration(name) - e.seconds;

  SinkRecorder recorder;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1);
  const auto returned = Clock::now();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, 1, kGapless);
  ASSERT_EQ(segments.size(), 1u);
  expectLength(rec, segments[0], e.seconds);
  const auto sound =
      slice(rec, longestUnbroken(rec, rec.samples, segments[0].begin, segments[0].end));
  EXPECT_NEAR(test::dominantFrequency(sound, rec.rate), e.freqHz, e.freqHz * 0.01);
  // Every layout reaches the mono monitor at the level written; a sample
  // format taken for another would not.
  EXPECT_NEAR(test::toneAmplitude(sound, rec.rate, e.freqHz), 0.5, 0.05);
  // The padding plays (as silence) before the call returns.
  const auto ended = rec.playedAt(segments[0].end);
  const double returnAfterEnd = msBetween(ended, returned) - padding * 1000;
  EXPECT_GT(returnAfterEnd, -20 - slackMs());
  EXPECT_LT(returnAfterEnd - lostMs(rec, ended - 50ms, returned),
            kLatestReturnAfterEndMs + slackMs());
}

constexpr uint16_t kPcm = 0x0001, kMsAdpcm = 0x0002, kFloat = 0x0003, kAlaw = 0x0006,
                   kUlaw = 0x0007, kImaAdpcm = 0x0011, kGsm = 0x0031, kExtensible = 0xFFFE;
const std::vector<std::string> kFloat32 = {"-e", "floating-point", "-b", "32"};
const std::vector<std::string> kFloat64 = {"-e", "floating-point", "-b", "64"};

INSTANTIATE_TEST_SUITE_P(
    Wav, EncodingTest,
    testing::Values(
        Encoding{"pcm8_22k_mono", {22050, 1, {"-b", "8"}}, kPcm, 440},
        Encoding{"pcm16_44k_mono", {44100, 1, {}}, kPcm, 523.25},
        Encoding{"pcm16_48k_stereo", {48000, 2, {}}, kPcm, 660},
        Encoding{"pcm16_96k_stereo", {96000, 2, {}}, kPcm, 2500},
        Encoding{"pcm24_44k_mono_plain", {44100, 1, {"-t", "wavpcm", "-b", "24"}}, kPcm, 700},
        Encoding{"pcm24_48k_stereo_ext", {48000, 2, {"-b", "24"}}, kExtensible, 880},
        Encoding{"pcm24_96k_3ch_ext", {96000, 3, {"-b", "24"}}, kExtensible, 3000},
        Encoding{"pcm32_96k_mono_ext", {96000, 1, {"-b", "32"}}, kExtensible, 1500},
        Encoding{"pcm16_44k_6ch_ext", {44100, 6, {}}, kExtensible, 990},
        Encoding{"float32_44k_stereo", {44100, 2, kFloat32}, kFloat, 1200},
        Encoding{"float64_96k_mono", {96000, 1, kFloat64}, kFloat, 4000},
        Encoding{"ulaw_8k_mono", {8000, 1, {"-e", "u-law"}}, kUlaw, 500},
        Encoding{"alaw_8k_mono", {8000, 1, {"-e", "a-law"}}, kAlaw, 600},
        Encoding{"ima_adpcm_22k_mono", {22050, 1, {"-e", "ima-adpcm"}}, kImaAdpcm, 440},
        Encoding{"ms_adpcm_22k_stereo", {22050, 2, {"-e", "ms-adpcm"}}, kMsAdpcm, 550},
        Encoding{"gsm_8k_mono", {8000, 1, {"-e", "gsm-full-rate"}}, kGsm, 440},
        // Shorter than a server buffer, and longer than one (refilled as it plays).
        Encoding{"pcm16_48k_mono_10ms", {48000, 1, {}}, kPcm, 1000, 0.010},
        Encoding{"ulaw_8k_mono_50ms", {8000, 1, {"-e", "u-law"}}, kUlaw, 800, 0.050},
        Encoding{"pcm16_44k_mono_3s", {44100, 1, {}}, kPcm, 440, 3.0},
        Encoding{"float32_48k_stereo_3s", {48000, 2, kFloat32}, kFloat, 660, 3.0},
        Encoding{"pcm24_96k_6ch_ext_3s", {96000, 6, {"-b", "24"}}, kExtensible, 2000, 3.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- Each channel reaches its side ----------------------------------------------

enum class Side { Left, Right, Both, Unchecked };

struct ChannelTone {
  double freqHz;
  Side side;  // where a stereo sink puts this channel of the file
};

struct Layout {
  const char* name;
  std::vector<ChannelTone> channels;  // in the file's order
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class LayoutTest : public SoundTest, public testing::WithParamInterface<Layout> {};

// A different tone on every channel, recorded in stereo: each is heard on
// its own side only, as the file's channel order says.
TEST_P(LayoutTest, EachChannelIsHeardOnItsSide) {
  const Layout& layout = GetParam();
  std::vector<std::string> args = {
      "-D", "-n",  "-r",         "44100", "-c", std::to_string(layout.channels.size()), "-b", "16",
      "-t", "wav", "layout.wav", "synth", "0.5"};
  for (const ChannelTone& c : layout.channels) {
    args.push_back("sine");
    args.push_back(std::to_string(c.freqHz));
  }
  args.insert(args.end(), {"vol", "0.3"});
  test::runSox(args);

  SinkRecorder::Options stereo;
  stereo.channels = 2;
  SinkRecorder recorder(stereo);
  EXPECT_EQ(sound_.sndPlaySoundA("layout.wav", SND_SYNC), 1);
  const Recording rec = recorder.stop();

  const std::vector<int16_t> left = rec.channel(0);
  const std::vector<int16_t> right = rec.channel(1);
  const std::vector<Segment> segments = heardSegments(rec, left, 1);
  ASSERT_EQ(segments.size(), 1u);
  // 0.3 s from 0.1 s in, or as much of it as the server left whole: a
  // silence cut into a tone spreads it to its neighbours' frequencies.
  const size_t from = segments[0].begin + framesIn(rec, 0.1);
  const Segment whole = longestUnbroken(rec, left, from, from + framesIn(rec, 0.3));
  const auto middle = [&](const std::vector<int16_t>& side) {
    return std::span<const int16_t>(side).subspan(whole.begin, whole.length());
  };
  for (const ChannelTone& c : layout.channels) {
    if (c.side == Side::Unchecked) continue;
    SCOPED_TRACE(c.freqHz);
    const double onLeft = test::toneAmplitude(middle(left), rec.rate, c.freqHz);
    const double onRight = test::toneAmplitude(middle(right), rec.rate, c.freqHz);
    // Heard: 0.3 spread over the sink's side (a rear channel gets a
    // fifth of it next to a full front); not heard: the null sink's silence.
    const auto expectHeard = [](double amplitude, bool heard) {
      if (heard) {
        EXPECT_GT(amplitude, 0.01);
      } else {
        EXPECT_LT(amplitude, 0.002);
      }
    };
    expectHeard(onLeft, c.side != Side::Right);
    expectHeard(onRight, c.side != Side::Left);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wav, LayoutTest,
    testing::Values(
        Layout{"stereo", {{440, Side::Left}, {1000, Side::Right}}},
        Layout{"three", {{440, Side::Left}, {1000, Side::Right}, {700, Side::Both}}},
        Layout{"quad",
               {{440, Side::Left}, {1000, Side::Right}, {550, Side::Left}, {1300, Side::Right}}},
        // FL FR FC LFE RL RR; whether LFE is heard is the server's choice.
        Layout{"five_one",
               {{440, Side::Left},
                {1000, Side::Right},
                {700, Side::Both},
                {80, Side::Unchecked},
                {550, Side::Left},
                {1300, Side::Right}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- The sound call's timing --------------------------------------------------

// One call after the other: each lasts as long as its sound plus the start
// latency, and each sound keeps its length exactly.
TEST_F(SoundTest, SyncCallsLastAsLongAsTheirSound) {
  const std::string name = tone("second.wav", 440, 1.0);
  EXPECT_EQ(sound_.sndPlaySoundA(name, SND_ASYNC), 1);  // connected before timing
  EXPECT_EQ(sound_.sndPlaySoundA("", SND_ASYNC), 0);
  SinkRecorder recorder;
  std::vector<Clock::time_point> called;
  std::vector<Clock::time_point> returned;
  for (int i = 0; i < 5; ++i) {
    called.push_back(Clock::now());
    EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1);
    returned.push_back(Clock::now());
    std::this_thread::sleep_for(50ms);  // a gap, so each call is one segment
  }
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, returned.size(), kGapless);
  ASSERT_EQ(segments.size(), returned.size());
  double worstLength = 0;
  // How late each call returned after its sound, and how much longer than
  // its sound it took; less the time the server said it lost meanwhile.
  std::vector<double> returnsAfterEnd;
  std::vector<double> overheads;
  for (size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    const double lengthError = segments[i].seconds(rec.rate) - 1.0;
    expectLength(rec, segments[i], 1.0);
    const auto ended = rec.playedAt(segments[i].end);
    const double returnAfterEnd = msBetween(ended, returned[i]);
    const double overhead = msBetween(called[i], returned[i]) - 1000;
    EXPECT_GT(returnAfterEnd, -20 - slackMs());
    // The last samples leave the server up to one sink latency (10 ms)
    // before the sink's clock has played them.
    EXPECT_GT(overhead, -15 - slackMs());
    returnsAfterEnd.push_back(returnAfterEnd - lostMs(rec, ended - 50ms, returned[i]));
    overheads.push_back(overhead - lostMs(rec, called[i], returned[i]));
    EXPECT_LT(returnsAfterEnd.back(), kLatestReturnAfterEndMs + slackMs());
    EXPECT_LT(overheads.back(), kLatestReturnAfterEndMs + slackMs());
    worstLength = std::max(worstLength, std::abs(lengthError) * 1000);
  }
  EXPECT_LT(median(returnsAfterEnd), kTypicalReturnAfterEndMs + slackMs());
  EXPECT_LT(median(overheads), kTypicalReturnAfterEndMs + slackMs());
  measured("recorded length error of 1 s tones, worst of 5", worstLength, "ms");
  measured("SND_SYNC call time less the sound's, median of 5", median(overheads), "ms");
}

TEST_F(SoundTest, AsyncReturnsAtOnceAndTheSoundThenPlaysWhole) {
  const std::string name = tone("async.wav", 660, 0.3);
  EXPECT_EQ(sound_.sndPlaySoundA(name, SND_SYNC), 1);  // connected before timing
  SinkRecorder recorder;
  std::vector<Clock::time_point> called;
  std::vector<double> callTimes;
  for (int i = 0; i < 7; ++i) {
    const auto before = Clock::now();
    EXPECT_EQ(sound_.sndPlaySoundA(name, SND_ASYNC), 1);
    callTimes.push_back(msBetween(before, Clock::now()));
    EXPECT_LT(callTimes.back(), 50 + slackMs()) << "call " << i;
    called.push_back(before);
    std::this_thread::sleep_for(450ms);
  }
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, called.size());
  ASSERT_EQ(segments.size(), called.size());
  std::vector<double> latencies;
  for (size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    expectLength(rec, segments[i], 0.3);
    EXPECT_NEAR(test::dominantFrequency(slice(rec, segments[i]), rec.rate), 660, 6.6);
    latencies.push_back(msBetween(called[i], rec.playedAt(segments[i].begin)));
    EXPECT_GT(latencies.back(), -15 - slackMs());
    EXPECT_LT(latencies.back() - lostMs(rec, called[i], rec.arrivedAt(segments[i].begin)),
              100 + slackMs());
  }
  measured("SND_ASYNC call time, median of 7", median(callTimes), "ms");
  measured("SND_ASYNC start latency, call to first recorded sample, median of 7", median(latencies),
           "ms");
}

TEST_F(SoundTest, ANewCallCutsOffTheSoundOfTheLast) {
  const std::string first = tone("first.wav", 400, 1.0);
  const std::string second = tone("second.wav", 2000, 0.5);
  SinkRecorder recorder;
  ASSERT_EQ(sound_.sndPlaySoundA(first, SND_ASYNC), 1);
  std::this_thread::sleep_for(400ms);
  const auto secondCalled = Clock::now();
  ASSERT_EQ(sound_.sndPlaySoundA(second, SND_ASYNC), 1);
  std::this_thread::sleep_for(650ms);
  const Recording rec = recorder.stop();

  const auto low = findTone(rec, 400, 0.5);
  const auto high = findTone(rec, 2000, 0.5);
  ASSERT_TRUE(low && high);
  // The first stops when the second call comes, not at its own end ...
  const double cutAfterCall = msBetween(secondCalled, rec.playedAt(low->last));
  EXPECT_GT(cutAfterCall, -15 - slackMs());
  EXPECT_LT(cutAfterCall - lostMs(rec, secondCalled, rec.arrivedAt(low->last)), 60 + slackMs());
  // ... and the two never sound together ...
  const double gapMs = static_cast<double>(high->first) * 1000 / rec.rate -
                       static_cast<double>(low->last) * 1000 / rec.rate;
  EXPECT_GT(gapMs, -3);
  EXPECT_LT(gapMs - lostMs(rec, rec.playedAt(low->last), rec.arrivedAt(high->first)),
            60 + slackMs());
  const auto afterCut = slice(rec, high->first + framesIn(rec, 0.01), rec.samples.size());
  EXPECT_LT(test::toneAmplitude(afterCut, rec.rate, 400), 0.005);
  // ... while the second plays whole.
  expectLength(rec, *high, 0.5);
  measured("silence between a cut-off sound and the next", gapMs, "ms");
}

TEST_F(SoundTest, EmptyTextSilencesTheSoundAtOnce) {
  const std::string name = tone("long.wav", 440, 1.0);
  SinkRecorder recorder;
  ASSERT_EQ(sound_.sndPlaySoundA(name, SND_ASYNC), 1);
  std::this_thread::sleep_for(300ms);
  const auto stopped = Clock::now();
  EXPECT_EQ(sound_.sndPlaySoundA("", SND_SYNC), 0);
  EXPECT_LT(msBetween(stopped, Clock::now()), 50 + slackMs());
  std::this_thread::sleep_for(800ms);
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, 1);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_LT(msBetween(stopped, rec.playedAt(segments[0].end)) -
                lostMs(rec, stopped, rec.arrivedAt(segments[0].end)),
            60 + slackMs());
  EXPECT_LT(segments[0].seconds(rec.rate), 0.45);
}

// Calls in quick succession cut each other off, closes cut off the device,
// clips end: only the last of each is heard, and once it has ended the
// server holds no stream of the player's (an idle stream would keep the
// sink awake and the player listed as playing).
TEST_F(SoundTest, NoStreamOutlivesItsSound) {
  const std::string call = tone("tick.wav", 660, 0.3, {}, 0.3);
  const std::string device = tone("device.wav", 2000, 0.3, {}, 0.3);
  SinkRecorder recorder;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sound_.sndPlaySoundA(call, SND_ASYNC), 1);
  for (int i = 0; i < 5; ++i) {
    openDevice(device);
    command(u"play");
    command(u"close");
  }
  openDevice(device);
  command(u"play");
  waitWhilePlaying(device_, Clock::now() + 2s);
  std::this_thread::sleep_for(50ms);
  const Recording rec = recorder.stop();

  const auto callHeard = findTone(rec, 660, 0.3);
  const auto deviceHeard = findTone(rec, 2000, 0.3);
  ASSERT_TRUE(callHeard && deviceHeard);
  expectLength(rec, *callHeard, 0.3);
  expectLength(rec, *deviceHeard, 0.3);
  EXPECT_EQ(serverStreams(), std::vector<std::string>{});
}

// --- The multimedia device -------------------------------------------------------

TEST_F(SoundTest, ModeReadsPlayingUntilTheClipHasPlayedOut) {
  openDevice(tone("half.wav", 880, 0.5));
  std::vector<std::pair<WideText, Clock::time_point>> notified;
  device_.setNotifyHandler([&](const WideText& c) { notified.emplace_back(c, Clock::now()); });
  SinkRecorder recorder;
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  device_.put(MciMember::Notify, MCI_TRUE);
  command(u"play");
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  const auto ended = waitWhilePlaying(device_, Clock::now() + 2s);
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, 1, kGapless);
  ASSERT_EQ(segments.size(), 1u);
  expectLength(rec, segments[0], 0.5);
  EXPECT_NEAR(test::dominantFrequency(slice(rec, segments[0]), rec.rate), 880, 8.8);
  // 525, and the play's completion, neither before the clip was heard to
  // its end nor long after.
  const double modeAfterEnd = msBetween(rec.playedAt(segments[0].end), ended);
  EXPECT_GT(modeAfterEnd, -20 - slackMs());
  EXPECT_LT(modeAfterEnd - lostMs(rec, rec.playedAt(segments[0].end) - 50ms, ended),
            kLatestReturnAfterEndMs + slackMs());
  ASSERT_EQ(notified.size(), 1u);
  EXPECT_EQ(notified[0].first, u"play");
  EXPECT_GT(msBetween(rec.playedAt(segments[0].end), notified[0].second), -20 - slackMs());
  measured("Mode 525 after the recorded end of the device's clip", modeAfterEnd, "ms");

  // Played again from the start with Wait: the call holds until it has
  // been heard whole.
  SinkRecorder again;
  device_.put(MciMember::Wait, MCI_TRUE);
  command(u"play");
  const auto returned = Clock::now();
  EXPECT_EQ(mode(), MCI_MODE_STOP);
  const Recording rec2 = again.stop();
  const std::vector<Segment> segments2 = heardSegments(rec2, 1, kGapless);
  ASSERT_EQ(segments2.size(), 1u);
  expectLength(rec2, segments2[0], 0.5);
  const double waitAfterEnd = msBetween(rec2.playedAt(segments2[0].end), returned);
  EXPECT_GT(waitAfterEnd, -20 - slackMs());
  EXPECT_LT(waitAfterEnd - lostMs(rec2, rec2.playedAt(segments2[0].end) - 50ms, returned),
            kLatestReturnAfterEndMs + slackMs());
  EXPECT_EQ(notified.size(), 1u);  // Notify was spent on the first play
}

TEST_F(SoundTest, CloseSilencesTheDeviceAtOnce) {
  openDevice(tone("long.wav", 440, 1.0));
  SinkRecorder recorder;
  command(u"play");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  const auto closed = Clock::now();
  command(u"close");
  EXPECT_EQ(mode(), MCI_MODE_NOT_OPEN);
  std::this_thread::sleep_for(800ms);
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, 1);
  ASSERT_EQ(segments.size(), 1u);
  const double silencedAfter = msBetween(closed, rec.playedAt(segments[0].end));
  EXPECT_LT(silencedAfter - lostMs(rec, closed, rec.arrivedAt(segments[0].end)), 100 + slackMs());
  EXPECT_LT(segments[0].seconds(rec.rate), 0.45);
  measured("silence after close", silencedAfter, "ms");
}

TEST_F(SoundTest, TheDeviceAndTheSoundCallMix) {
  openDevice(tone("device.wav", 400, 1.0, {}, 0.3));
  const std::string call = tone("call.wav", 2000, 0.4, {}, 0.3);
  SinkRecorder recorder;
  command(u"play");
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(sound_.sndPlaySoundA(call, SND_ASYNC), 1);
  EXPECT_EQ(mode(), MCI_MODE_PLAY);
  waitWhilePlaying(device_, Clock::now() + 2s);
  const Recording rec = recorder.stop();

  const auto device = findTone(rec, 400, 0.3);
  const auto sound = findTone(rec, 2000, 0.3);
  ASSERT_TRUE(device && sound);
  // Each plays whole, the one inside the other ...
  expectLength(rec, *device, 1.0);
  expectLength(rec, *sound, 0.4);
  EXPECT_GT(sound->first, device->first);
  EXPECT_LT(sound->last, device->last);
  // ... and while both sound, each is at its own level: 0.1 s from the
  // middle of the longest stretch the server left whole.
  const Segment whole = longestUnbroken(rec, rec.samples, sound->first, sound->last);
  const size_t mid = (whole.begin + whole.end) / 2;
  const size_t half = std::min(framesIn(rec, 0.05), whole.length() / 2);
  const auto both = slice(rec, mid - half, mid + half);
  EXPECT_NEAR(test::toneAmplitude(both, rec.rate, 400), 0.3, 0.03);
  EXPECT_NEAR(test::toneAmplitude(both, rec.rate, 2000), 0.3, 0.03);
}

// --- What cannot be played ------------------------------------------------------

// Makes a file that cannot be played (or only in part) in the working
// directory; returns the name to ask for.
using MakeInput = std::string (*)(const test::TempDir& dir);

struct BadInput {
  const char* name;
  MakeInput make;
  double heardSeconds;  // the real sound data in it, at 440 Hz
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

std::string writeBytes(const test::TempDir& dir, const std::string& name,
                       const std::string& bytes) {
  dir.write(name, bytes);
  return name;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 0.3 s 16-bit mono tone at 8000 Hz: a 44-byte header, then 2 bytes a frame.
std::string toneBytes(const test::TempDir& dir) {
  test::makeTone(dir.path() / "whole.wav", 440, 0.3, WavFormat{8000, 1, {}});
  std::string bytes = fileBytes(dir.path() / "whole.wav");
  std::filesystem::remove(dir.path() / "whole.wav");
  return bytes;
}

const BadInput kBadInputs[] = {
    {"missing", [](const test::TempDir&) { return std::string("missing.wav"); }, 0},
    {"empty_text", [](const test::TempDir&) { return std::string(); }, 0},
    {"zero_bytes", [](const test::TempDir& d) { return writeBytes(d, "zero.wav", ""); }, 0},
    {"truncated_header",
     [](const test::TempDir& d) { return writeBytes(d, "cut.wav", toneBytes(d).substr(0, 30)); },
     0},
    {"data_shorter_than_header_says",
     // The header says 0.3 s; 0.1 s of it is there.
     [](const test::TempDir& d) {
       return writeBytes(d, "short.wav", toneBytes(d).substr(0, 44 + 2 * 800));
     },
     0.1},
    {"random_bytes",
     [](const test::TempDir& d) {
       std::mt19937 random(12345);
       std::string bytes(8192, '\0');
       for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
       return writeBytes(d, "noise.wav", bytes);
     },
     0},
    {"fifo",
     [](const test::TempDir& d) {
       if (::mkfifo((d / "fifo.wav").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
       return std::string("fifo.wav");
     },
     0},
    {"directory",
     [](const test::TempDir& d) {
       std::filesystem::create_directory(d.path() / "folder.wav");
       return std::string("folder.wav");
     },
     0},
    {"link_to_dev_zero",
     [](const test::TempDir& d) {
       std::filesystem::create_symlink("/dev/zero", d.path() / "zeros.wav");
       return std::string("zeros.wav");
     },
     0},
    // Good files in a layout past what the sound server takes.
    {"rate_past_the_servers",
     [](const test::TempDir& d) {
       test::makeTone(d.path() / "fast.wav", 440, 0.3, WavFormat{768000, 1, {}});
       return std::string("fast.wav");
     },
     0},
    {"channels_past_the_servers",
     [](const test::TempDir& d) {
       test::makeTone(d.path() / "wide.wav", 440, 0.3, WavFormat{44100, 40, {}});
       return std::string("wide.wav");
     },
     0},
};

class BadInputTest : public SoundTest, public testing::WithParamInterface<BadInput> {};

// Through the sound call (no default sound) and the device alike: the call
// returns at once, nothing is heard but the real data, nothing stays playing.
TEST_P(BadInputTest, ReturnsAtOnceAndPlaysNothingButItsRealData) {
  const BadInput& input = GetParam();
  const std::string name = input.make(dir_);
  const bool playable = input.heardSeconds > 0;
  const auto soundLength = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(input.heardSeconds));

  SinkRecorder recorder;
  for (const std::uint32_t flags : {SND_SYNC, SND_ASYNC}) {
    SCOPED_TRACE(flags == SND_SYNC ? "SND_SYNC" : "SND_ASYNC");
    const auto called = Clock::now();
    EXPECT_EQ(sound_.sndPlaySoundA(name, flags), playable ? 1 : 0);
    EXPECT_LT(msBetween(called, Clock::now()), 200 + slackMs());
    std::this_thread::sleep_for(soundLength + 100ms);  // keep each try apart
  }
  {
    SCOPED_TRACE("device");
    const auto called = Clock::now();
    openDevice(name);
    command(u"play");
    EXPECT_LT(msBetween(called, Clock::now()), 200 + slackMs());
    waitWhilePlaying(device_, called + soundLength + 200ms);
    EXPECT_NE(mode(), MCI_MODE_PLAY);
  }
  const Recording rec = recorder.stop();

  const std::vector<Segment> segments = heardSegments(rec, playable ? 3 : 0);
  EXPECT_EQ(segments.size(), playable ? 3u : 0u);
  for (const Segment& s : segments) {
    expectLength(rec, s, input.heardSeconds);
    EXPECT_NEAR(test::dominantFrequency(slice(rec, s), rec.rate), 440, 4.4);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, testing::ValuesIn(kBadInputs),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SoundTest, AnUnplayableSoundIsReplacedByTheDefaultAlert) {
  ASSERT_TRUE(std::filesystem::is_regular_file(kDefaultAlertSound))
      << kDefaultAlertSound << " comes with sound-theme-freedesktop (scripts/install-deps.sh)";
  const double alertSeconds = test::soxDuration(kDefaultAlertSound);
  decoder::ConfinedClips alertClips(test::testDecoders(kDefaultAlertSound));
  ASSERT_TRUE(test::alertReady(alertClips));
  WaveSound withAlert(engine_, alertClips);
  writeBytes(dir_, "zero.wav", "");
  tone("wide.wav", 440, 0.3, WavFormat{44100, 40, {}});
  for (const char* name : {"missing.wav", "zero.wav", "wide.wav"}) {
    SCOPED_TRACE(name);
    SinkRecorder recorder;
    const auto called = Clock::now();
    EXPECT_EQ(withAlert.sndPlaySoundA(name, SND_SYNC), 1);
    const auto returned = Clock::now();
    const Recording rec = recorder.stop();

    const std::vector<Segment> segments = test::findSegments(rec.samples, rec.rate);
    ASSERT_FALSE(segments.empty());
    const auto heard = slice(rec, segments.front().begin, segments.back().end);
    EXPECT_GT(test::toDbfs(test::rms(heard)), -30);
    EXPECT_LE(segments.back().end - segments.front().begin -
                  serverSilence(rec, rec.samples, segments.front().begin, segments.back().end),
              framesIn(rec, alertSeconds));
    // SND_SYNC waited for the whole alert, and not much longer.
    EXPECT_GT(msBetween(called, returned), alertSeconds * 1000 - 15 - slackMs());
    const auto ended = rec.playedAt(segments.back().end);
    EXPECT_LT(msBetween(ended, returned) - lostMs(rec, ended - 50ms, returned), 100 + slackMs());
  }
}

}  // namespace
}  // namespace mc
