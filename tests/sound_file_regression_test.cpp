// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Every fuzz input, the committed corpus in fuzz/corpus and the inputs that
// once broke something or show a fault inside libsndfile in fuzz/regressions,
// replayed from file to last frame through the same checks as the fuzz target,
// on the distribution's libsndfile. The corpus files also pin down what the
// decoder makes of each encoding. The inputs on which libsndfile never returns
// (fuzz/hangs) are kept out: in this process they would hang the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DecodeCheck.h"

namespace mc {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = MC_FUZZ_CORPUS_DIR;
const fs::path kRegressions = MC_FUZZ_REGRESSIONS_DIR;
const fs::path kHangs = kRegressions.parent_path() / "hangs";

std::vector<fs::path> inputsIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string faultsOf(const fuzz::DecodeReport& report) {
  std::string text;
  for (const auto& fault : report.faults) text += "\n  " + fault;
  return text;
}

TEST(SoundFileRegressionTest, EveryFuzzInputDecodesToTheEndKeepingEveryPromise) {
  const auto corpus = inputsIn(kCorpus);
  ASSERT_GE(corpus.size(), 10u) << "the corpus is missing from " << kCorpus;
  auto inputs = inputsIn(kRegressions);
  inputs.insert(inputs.end(), corpus.begin(), corpus.end());
  // A copy of a hanging input among them would never come back.
  const auto hangs = inputsIn(kHangs);
  ASSERT_FALSE(hangs.empty()) << "the hanging inputs are missing from " << kHangs;
  for (const auto& hang : hangs) {
    const std::string bytes = contentsOf(hang);
    for (const auto& input : inputs)
      ASSERT_TRUE(contentsOf(input) != bytes)
          << input << " is " << hang << ", which hangs libsndfile";
  }
  for (const auto& input : inputs) {
    const auto report = fuzz::decodeAndCheck(input.string());
    EXPECT_TRUE(report.faults.empty()) << input << faultsOf(report);
  }
}

struct ClipSeed {
  const char* name;
  SampleKind kind;
  int rate;
  int channels;
  std::int64_t frames;
};

// Made with sox: a 440 Hz sine at half of full scale.
const ClipSeed kClips[] = {
    {"pcm8-mono.wav", SampleKind::Int16, 8000, 1, 400},
    {"pcm16-stereo.wav", SampleKind::Int16, 11025, 2, 551},
    {"pcm24-extensible-3ch.wav", SampleKind::Int32, 8000, 3, 400},
    {"pcm32.wav", SampleKind::Int32, 8000, 1, 400},
    {"float32.wav", SampleKind::Float32, 8000, 1, 400},
    {"ulaw.wav", SampleKind::Int16, 8000, 1, 400},
    {"alaw.wav", SampleKind::Int16, 8000, 1, 400},
    {"ima-adpcm.wav", SampleKind::Int16, 8000, 1, 505},  // whole blocks
    {"ms-adpcm.wav", SampleKind::Int16, 8000, 1, 500},
    {"gsm.wav", SampleKind::Int16, 8000, 1, 640},
    // The stereo clip cut after 100 frames, its header still claiming 551:
    // the clip is the frames that are there.
    {"data-past-end.wav", SampleKind::Int16, 11025, 2, 100},
};

TEST(SoundFileRegressionTest, EachEncodingOpensInItsLayoutAndDecodesEveryFrame) {
  for (const auto& clip : kClips) {
    SCOPED_TRACE(clip.name);
    const auto report = fuzz::decodeAndCheck((kCorpus / clip.name).string());
    ASSERT_TRUE(report.opened) << report.why;
    EXPECT_EQ(report.format.kind, clip.kind);
    EXPECT_EQ(report.format.rate, clip.rate);
    EXPECT_EQ(report.format.channels, clip.channels);
    EXPECT_EQ(report.format.frames, clip.frames);
    EXPECT_TRUE(report.playable);
    EXPECT_EQ(report.decoded, clip.frames);
    EXPECT_NEAR(report.peak, 0.5, 0.05);
    EXPECT_TRUE(report.faults.empty()) << faultsOf(report);
  }
}

TEST(SoundFileRegressionTest, BrokenFilesAreRefusedWithAReason) {
  for (const char* name : {"empty.wav", "truncated-header.wav", "random.bin", "text.wav"}) {
    SCOPED_TRACE(name);
    const fs::path path = kCorpus / name;
    ASSERT_TRUE(fs::is_regular_file(path));
    const auto report = fuzz::decodeAndCheck(path.string());
    EXPECT_FALSE(report.opened);
    EXPECT_FALSE(report.why.empty());
  }
}

}  // namespace
}  // namespace mc
