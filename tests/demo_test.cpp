// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Runs make-demo into a fresh directory and checks what it made: the clips
// and the clip folder's files are there; every sound opens, is short, stays
// below full scale and starts and ends in silence; the clips differ from each
// other; the help video is a well-formed AVI whose header counts its frames;
// a second run writes the same bytes; and a file it cannot write is named.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sndfile.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A directory of its own under the system's temporary directory, removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "demo_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Outcome {
  int status = -1;     // the exit status, or -1 if it did not exit
  std::string output;  // stdout and stderr together
};

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Outcome runMakeDemo(const std::string& arguments) {
  const std::string command = shellQuoted(MAKE_DEMO_PATH) + " " + arguments + " 2>&1";
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int wait = pclose(pipe);
  if (wait != -1 && WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  return run;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file under `root`, by its path relative to root, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = readBytes(entry.path());
    }
  }
  return files;
}

struct Sound {
  int rate = 0;
  std::vector<double> samples;  // the channels averaged
};

// Reads a sound file with libsndfile; fails the test if it cannot.
Sound readSound(const fs::path& path) {
  SndfileHandle file(path.string());
  EXPECT_EQ(file.error(), SF_ERR_NO_ERROR) << path << ": " << file.strError();
  Sound sound;
  if (file.error() != SF_ERR_NO_ERROR || file.channels() < 1) return sound;
  sound.rate = file.samplerate();
  const auto channels = static_cast<std::size_t>(file.channels());
  std::vector<double> interleaved(static_cast<std::size_t>(file.frames()) * channels);
  interleaved.resize(static_cast<std::size_t>(file.readf(interleaved.data(), file.frames())) *
                     channels);
  for (std::size_t i = 0; i < interleaved.size(); i += channels) {
    double sum = 0.0;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i + c];
    sound.samples.push_back(sum / static_cast<double>(channels));
  }
  return sound;
}

// How strongly each semitone from C3 to C8 sounds in a clip, summed over
// Hann-windowed frames of 4096 samples with the Goertzel filter, and scaled
// to unit length. Two clips of the same notes give a cosine near 1.
std::vector<double> semitoneProfile(const Sound& sound) {
  constexpr std::size_t kFrame = 4096;
  constexpr int kLowest = 48;    // C3
  constexpr int kHighest = 108;  // C8
  std::vector<double> profile(kHighest - kLowest + 1);
  for (std::size_t start = 0; start + kFrame <= sound.samples.size(); start += kFrame) {
    for (std::size_t k = 0; k < profile.size(); ++k) {
      const double hz = 440.0 * std::exp2((static_cast<double>(k) + kLowest - 69) / 12.0);
      const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sound.rate);
      double s1 = 0.0;
      double s2 = 0.0;
      for (std::size_t i = 0; i < kFrame; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame);
        const double s0 = hann * sound.samples[start + i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      profile[k] += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
  }
  double length = 0.0;
  for (const double p : profile) length += p * p;
  length = std::sqrt(length);
  if (length > 0.0) {
    for (double& p : profile) p /= length;
  }
  return profile;
}

double cosine(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  return dot;
}

// A RIFF chunk: its four-character code and its data. For a LIST or RIFF
// chunk, `type` is the list's type and `data` what follows it.
struct Chunk {
  std::string id;
  std::string type;
  std::string_view data;
};

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Splits `bytes` into the chunks it holds, each padded to an even length.
// Fails the test on a chunk that runs past the end.
std::vector<Chunk> chunksOf(std::string_view bytes) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    Chunk chunk;
    chunk.id = bytes.substr(at, 4);
    const std::size_t size = le32(bytes, at + 4);
    if (at + 8 + size > bytes.size()) {
      ADD_FAILURE() << "chunk " << chunk.id << " at " << at << " runs past the end";
      break;
    }
    chunk.data = bytes.substr(at + 8, size);
    if ((chunk.id == "LIST" || chunk.id == "RIFF") && size >= 4) {
      chunk.type = chunk.data.substr(0, 4);
      chunk.data.remove_prefix(4);
    }
    chunks.push_back(chunk);
    at += 8 + size + size % 2;
  }
  EXPECT_EQ(at, bytes.size()) << "bytes left over after the last chunk";
  return chunks;
}

// The first chunk with this code (and for lists, this type), or null.
const Chunk* find(const std::vector<Chunk>& chunks, std::string_view id,
                  std::string_view type = "") {
  const auto it = std::find_if(chunks.begin(), chunks.end(),
                               [&](const Chunk& c) { return c.id == id && c.type == type; });
  return it == chunks.end() ? nullptr : &*it;
}

class DemoTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const Outcome run = runMakeDemo(shellQuoted(out().string()));
    ASSERT_EQ(run.status, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path out() { return dir_->path() / "demo"; }
  static fs::path folder() { return out() / "drive" / "mumblecrates"; }

  static std::vector<fs::path> clips() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(out() / "clips")) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  static TempDir* dir_;
};

TempDir* DemoTest::dir_ = nullptr;

TEST_F(DemoTest, WritesClipsAndTheClipFolder) {
  const std::vector<fs::path> paths = clips();
  EXPECT_GE(paths.size(), 4u);
  EXPECT_LE(paths.size(), 5u);
  for (const fs::path& path : paths) {
    EXPECT_EQ(path.extension(), ".wav") << path;
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }
  for (const char* name : {"zorp.WAV", "b.wav", "help.avi"}) {
    EXPECT_TRUE(fs::is_regular_file(folder() / name)) << name;
  }
}

TEST_F(DemoTest, EverySoundIsShortBelowFullScaleAndStartsAndEndsInSilence) {
  std::vector<fs::path> paths = clips();
  paths.push_back(folder() / "zorp.WAV");
  paths.push_back(folder() / "b.wav");
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path.string());
    const Sound sound = readSound(path);
    ASSERT_GT(sound.rate, 0);
    const double seconds = static_cast<double>(sound.samples.size()) / sound.rate;
    EXPECT_GE(seconds, 0.5);
    EXPECT_LE(seconds, 4.0);
    double peak = 0.0;
    for (const double v : sound.samples) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.25);  // not silent
    EXPECT_LT(peak, 0.9);   // with room to spare below full scale
    EXPECT_LT(std::abs(sound.samples.front()), 0.01);
    EXPECT_LT(std::abs(sound.samples.back()), 0.01);
  }
}

TEST_F(DemoTest, TheClipsSoundDifferentFromEachOther) {
  const std::vector<fs::path> paths = clips();
  std::vector<std::vector<double>> profiles;
  for (const fs::path& path : paths) profiles.push_back(semitoneProfile(readSound(path)));
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) {
      EXPECT_LT(cosine(profiles[a], profiles[b]), 0.9)
          << paths[a].filename() << " and " << paths[b].filename() << " sound alike";
    }
  }
}

TEST_F(DemoTest, TheHelpVideoIsAnAviWhoseHeaderCountsItsFrames) {
  const std::string bytes = readBytes(folder() / "help.avi");
  const std::vector<Chunk> top = chunksOf(bytes);
  ASSERT_EQ(top.size(), 1u);
  ASSERT_EQ(top[0].id, "RIFF");
  ASSERT_EQ(top[0].type, "AVI ");

  const std::vector<Chunk> avi = chunksOf(top[0].data);
  const Chunk* hdrl = find(avi, "LIST", "hdrl");
  const Chunk* movi = find(avi, "LIST", "movi");
  const Chunk* idx1 = find(avi, "idx1");
  ASSERT_NE(hdrl, nullptr);
  ASSERT_NE(movi, nullptr);
  ASSERT_NE(idx1, nullptr);

  const std::vector<Chunk> header = chunksOf(hdrl->data);
  const Chunk* avih = find(header, "avih");
  const Chunk* strl = find(header, "LIST", "strl");
  ASSERT_NE(avih, nullptr);
  ASSERT_NE(strl, nullptr);
  ASSERT_GE(avih->data.size(), 56u);
  const std::vector<Chunk> stream = chunksOf(strl->data);
  const Chunk* strh = find(stream, "strh");
  ASSERT_NE(strh, nullptr);
  ASSERT_NE(find(stream, "strf"), nullptr);
  EXPECT_EQ(strh->data.substr(0, 4), "vids");

  const std::vector<Chunk> movie = chunksOf(movi->data);
  const auto frames = static_cast<std::size_t>(
      std::count_if(movie.begin(), movie.end(), [](const Chunk& c) { return c.id == "00dc"; }));
  const std::uint32_t totalFrames = le32(avih->data, 16);
  EXPECT_EQ(totalFrames, frames);
  EXPECT_EQ(idx1->data.size(), 16 * frames);  // one index entry a frame

  const double microsecondsPerFrame = le32(avih->data, 0);
  const double seconds = static_cast<double>(frames) * microsecondsPerFrame / 1e6;
  EXPECT_GE(seconds, 3.0);
  EXPECT_LE(seconds, 5.0);
}

TEST_F(DemoTest, ASecondRunWritesTheSameBytes) {
  const auto first = snapshot(out());
  const Outcome run = runMakeDemo(shellQuoted(out().string()));
  ASSERT_EQ(run.status, 0) << run.output;
  const auto second = snapshot(out());
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) {
    const auto it = second.find(name);
    ASSERT_NE(it, second.end()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " changed";
  }
}

TEST(DemoFailureTest, AFileItCannotWriteIsNamed) {
  const TempDir dir;
  const fs::path blocked = dir.path() / "drive" / "mumblecrates" / "help.avi";
  fs::create_directories(blocked);  // a directory where the video should go
  const Outcome run = runMakeDemo(shellQuoted(dir.path().string()));
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("make-demo: cannot write " + blocked.string() + ": "),
            std::string::npos)
      << run.output;
}

TEST(DemoFailureTest, WithoutAnOutputDirectoryItShowsItsUsage) {
  const Outcome run = runMakeDemo("");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find("usage: make-demo OUTDIR"), std::string::npos) << run.output;
}

}  // namespace
