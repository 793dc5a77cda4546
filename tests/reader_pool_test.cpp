// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The reader pool hands every clip over whole, however the plays of one
// file queue behind each other and however few threads there are: a file is
// read by one thread at a time, and a refill waits only for that.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClipFiles.h"
#include "ReaderPool.h"
#include "SoundFile.h"
#include "TempDir.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr sf_count_t kFrames = kRate * 7;  // several rings' worth

// A mono 16-bit clip whose every sample tells where it lies, so that a piece
// handed over twice or skipped shows.
std::string writeRamp(const test::TempDir& dir) {
  const std::string path = dir / "ramp.wav";
  std::vector<short> samples(static_cast<std::size_t>(kFrames));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i % 32749);
  return test::writeSamples(path, samples, kRate) ? path : std::string();
}

std::shared_ptr<SoundFile> openClip(const std::string& path) {
  std::string why;
  std::shared_ptr<SoundFile> clip = SoundFile::open(path, why);
  EXPECT_NE(clip, nullptr) << why;
  return clip;
}

// Takes each reader's clip to its end, a little at a time and in turns, as
// the sound loop does for voices that play at once; false if any stopped
// coming before the deadline.
bool drainAll(std::vector<std::shared_ptr<ClipReader>>& readers,
              std::vector<std::vector<short>>& heard, Clock::time_point deadline) {
  heard.assign(readers.size(), {});
  std::vector<short> piece(kRate / 10);
  for (;;) {
    bool allDrained = true;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (readers[i]->drained()) continue;
      allDrained = false;
      const std::size_t bytes = readers[i]->take(piece.data(), piece.size() * sizeof(short));
      heard[i].insert(heard[i].end(), piece.begin(),
                      piece.begin() + static_cast<std::ptrdiff_t>(bytes / sizeof(short)));
    }
    if (allDrained) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

struct Case {
  const char* name;
  int threads;
  int readersOfTheFile;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReaderPoolTest : public testing::TestWithParam<Case> {};

TEST_P(ReaderPoolTest, EveryReaderOfOneFileGetsTheWholeClipInOrder) {
  const Case& c = GetParam();
  const test::TempDir dir;
  const std::string path = writeRamp(dir);
  ASSERT_FALSE(path.empty());
  const std::shared_ptr<ReaderPool> pool = ReaderPool::start(c.threads, 2s);
  ASSERT_NE(pool, nullptr);
  std::vector<std::shared_ptr<ClipReader>> readers;
  for (int i = 0; i < c.readersOfTheFile; ++i) {
    const std::shared_ptr<SoundFile> clip = openClip(path);
    ASSERT_NE(clip, nullptr);
    readers.push_back(pool->read(clip, false, [] {}));
    ASSERT_NE(readers.back(), nullptr);
  }
  std::vector<std::vector<short>> heard;
  // Decoding 7 s of 8 kHz sound takes milliseconds; a refill left waiting
  // for a wake-up that never comes would hold a reader for good.
  const bool done = drainAll(readers, heard, Clock::now() + 10s);
  pool->stop();
  ASSERT_TRUE(done) << "a reader stopped being filled";
  for (std::size_t r = 0; r < heard.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(heard[r].size(), static_cast<std::size_t>(kFrames));
    std::size_t firstWrong = heard[r].size();
    for (std::size_t i = 0; i < heard[r].size() && firstWrong == heard[r].size(); ++i)
      if (heard[r][i] != static_cast<short>(i % 32749)) firstWrong = i;
    EXPECT_EQ(firstWrong, heard[r].size()) << "sample out of place";
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderPoolTest,
                         testing::Values(Case{"one_reader_one_thread", 1, 1},
                                         // Each refill of one reader queues behind the other's.
                                         Case{"two_readers_of_the_file_one_thread", 1, 2},
                                         // Idle threads must not be needed to pick up a refill
                                         // queued behind a read of the same file.
                                         Case{"eight_readers_of_the_file_four_threads", 4, 8}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace mc
