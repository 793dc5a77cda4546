// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// package_check: what scripts/test-package.sh asks of the installed player,
// through the same support code as the tests: started from an empty folder
// with its built-in clip folder, the smiling face plays the shipped opening
// clip whole, the question mark hands the shipped help video to xdg-open
// (a stand-in that notes its arguments), the stop sign plays the farewell
// clip whole and ends the program with status 0; with
// MUMBLECRATES_DRIVE_ROOT naming an empty folder the smiling face plays
// nothing. Runs under scripts/test-services.sh.
//
// usage: package_check PLAYER CLIP_FOLDER WORK_DIR
// Prints one "ok" line a check; on the first failure, a FAIL line on stderr
// and status 1.

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PlayerProcess.h"
#include "Process.h"
#include "SinkRecorder.h"
#include "WindowPoints.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mc::test::PlayerProcess;
using mc::test::SinkRecorder;
using mc::test::WindowPoint;

namespace {

// Sound is what lies above -45 dBFS, as the clips' quiet ends go that low.
constexpr int kSoundThreshold = 184;
constexpr int kRate = 48000;

struct CheckFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void ok(const std::string& what) { std::cout << "package_check: ok: " << what << std::endl; }

// Seconds between the first and the last sample above the threshold.
double soundSeconds(const std::vector<int16_t>& mono) {
  size_t first = mono.size(), last = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    if (std::abs(static_cast<int>(mono[i])) < kSoundThreshold) continue;
    if (first == mono.size()) first = i;
    last = i + 1;
  }
  return first == mono.size() ? 0.0 : static_cast<double>(last - first) / kRate;
}

// The clip as the recorder hears it: mono 16-bit at the sink's rate.
std::vector<int16_t> clipSamples(const fs::path& clip, const fs::path& work) {
  const fs::path raw = work / "clip.raw";
  mc::test::runChecked({"sox", clip.string(), "-t", "raw", "-r", std::to_string(kRate), "-c", "1",
                        "-b", "16", "-e", "signed", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  return samples;
}

// The recording holds the clip whole: its sound lasts as long as the clip's,
// within 0.05 s (it comes out within a millisecond).
void expectClip(const mc::test::Recording& recording, const fs::path& clip, const fs::path& work,
                const std::string& what) {
  const double got = soundSeconds(recording.channel(0));
  const double want = soundSeconds(clipSamples(clip, work));
  std::ostringstream figures;
  figures << got << " s of sound, the clip has " << want << " s";
  if (!(want > 0.5 && std::abs(got - want) < 0.05))
    throw CheckFailed(what + ": expected " + clip.filename().string() + " whole; recorded " +
                      figures.str());
  ok(what + " (" + figures.str() + ")");
}

void click(PlayerProcess& player, WindowPoint point) { player.click(point.x, point.y); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void check(const fs::path& program, const fs::path& clipFolder, const fs::path& work) {
  const fs::path empty = work / "empty", noDrive = work / "no-drive", bin = work / "bin";
  for (const fs::path& dir : {empty, noDrive, bin}) fs::create_directories(dir);
  const fs::path openerArgs = work / "xdg-open.args";
  const char* path = std::getenv("PATH");

  // 1. From an empty folder, with the built-in clip folder.
  PlayerProcess player({.folder = empty,
                        .env = {{"MUMBLECRATES_DRIVE_ROOT", ""},
                                {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}},
                        .program = program});
  ok("window " + player.window() + " of " + program.string());

  SinkRecorder opening;
  click(player, mc::test::kStartButton);
  std::this_thread::sleep_for(3s);
  expectClip(opening.stop(), clipFolder / "zorp.WAV", work,
             "the smiling face played the opening clip");

  const fs::path opener = bin / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" << openerArgs.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  click(player, mc::test::kHelpButton);
  for (int i = 0; i < 50 && !fs::exists(openerArgs); ++i) std::this_thread::sleep_for(100ms);
  std::this_thread::sleep_for(100ms);  // the stand-in may still be writing
  const std::string help = (clipFolder / "help.avi").string();
  if (readFile(openerArgs) != help + "\n")
    throw CheckFailed("the question mark ran xdg-open with '" + readFile(openerArgs) + "', not " +
                      help);
  std::error_code error;
  if (fs::file_size(help, error) == 0 || error) throw CheckFailed(help + " is missing or empty");
  ok("the question mark opened " + help);

  SinkRecorder farewell;
  click(player, mc::test::kExitButton);
  const std::optional<int> status = player.waitForExit(10s);
  if (!status)
    throw CheckFailed("the program did not quit within 10 s of the stop sign: " + player.errors());
  std::this_thread::sleep_for(300ms);
  const mc::test::Recording farewellRecording = farewell.stop();
  if (*status != 0)
    throw CheckFailed("the program quit with status " + std::to_string(*status) +
                      " after the stop sign, not 0: " + player.errors());
  expectClip(farewellRecording, clipFolder / "b.wav", work,
             "the stop sign played the farewell clip");
  ok("the stop sign ended the program with status 0");

  // 2. The variable wins: an empty drive has no opening clip to play.
  PlayerProcess overridden({.folder = empty,
                            .env = {{"MUMBLECRATES_DRIVE_ROOT", noDrive.string()}},
                            .program = program});
  SinkRecorder silence;
  click(overridden, mc::test::kStartButton);
  std::this_thread::sleep_for(2s);
  const double heard = soundSeconds(silence.stop().channel(0));
  if (heard != 0)
    throw CheckFailed(
        "with MUMBLECRATES_DRIVE_ROOT on an empty folder the smiling face still played " +
        std::to_string(heard) + " s of sound");
  ok("MUMBLECRATES_DRIVE_ROOT overrides the built-in clip folder");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: package_check PLAYER CLIP_FOLDER WORK_DIR\n";
    return 2;
  }
  try {
    check(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "package_check: FAIL: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
