// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The command line of the real program, started without a display: help,
// version and every mistake are answered before a window would open; a
// command line that is right goes on to open the window (and, with no
// display, says so). And the music folder as xdg-user-dirs names it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "Process.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using mc::test::TempDir;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Reads the file as raw bytes; a stream that failed to open yields an empty string, because the
// iterator over it already equals the end iterator.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with `args` in `dir`, with no display and HOME in `dir`.
Outcome runPlayer(const TempDir& dir, const std::vector<std::string>& args) {
  // Each run truncates both files, so an outcome holds only that run's output.
  const std::string outPath = dir / ".out", errPath = dir / ".err";
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is the program path that the build passes in as MUMBLECRATES_BINARY; the caller's
  // words follow it unchanged.
  std::vector<std::string> argv{MUMBLECRATES_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome outcome;
  {
    // Every display variable is set empty, so a correct command line ends with the no-display
    // message. HOME is the test folder, and XDG_CONFIG_HOME and the drive-root variable are
    // emptied, so the caller's own settings take no part.
    mc::test::ChildProcess player(argv, out, err,
                                  {.workingDirectory = dir.path(),
                                   .env = {{"DISPLAY", ""},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"QT_QPA_PLATFORM", ""},
                                           {"MUMBLECRATES_DRIVE_ROOT", ""},
                                           {"HOME", dir.path().string()},
                                           {"XDG_CONFIG_HOME", ""}}});
    // The wait is bounded at 10 s, polled every 5 ms. stop is called whether the player has ended
    // or not, and its result becomes the status compared below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    outcome.status = player.stop(SIGKILL, std::chrono::milliseconds(0));
  }
  ::close(out);
  ::close(err);
  outcome.out = readAll(outPath);
  outcome.err = readAll(errPath);
  return outcome;
}

TEST(CommandLine, AnswersHelpVersionAndMistakesBeforeAnyWindow) {
  TempDir dir;
  fs::create_directories(dir.path() / "clips");
  fs::create_directories(dir.path() / "-dashed");
  fs::create_directories(dir.path() / "-h");
  dir.write("clip.wav");
  const std::string helpStart = "Usage: mumblecrates [--music | FOLDER]\n";
  // The help must name the clip folder under the default drive root that the build defines.
  const std::string clipFolder = MUMBLECRATES_DEFAULT_DRIVE_ROOT "/mumblecrates\n";
  const std::string noDisplay = "mumblecrates: no X display to open the window on";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> inOut;  // each is in stdout; none: stdout is empty
    std::string err;                 // stderr is this one line; empty: stderr is empty
  };
  // Every mistake exits with 2, an empty stdout and one line on stderr; a correct command line
  // exits with 1 and the display message. The first word decides: "-x --help" is a mistake while
  // "clips --help" shows help. The folder named -h exists, yet "-h" still asks for help, and only
  // "-- -h" lists it.
  const Case cases[] = {
      {{"--version"}, 0, {std::string(MUMBLECRATES_VERSION) + "\n"}, ""},
      {{"--help"}, 0, {helpStart, "--version", "Ctrl+Q", "Escape", clipFolder}, ""},
      {{"-h"}, 0, {helpStart}, ""},
      {{"clips", "--help"}, 0, {helpStart}, ""},
      {{"--bogus"}, 2, {}, "mumblecrates: unknown option --bogus (see --help)"},
      {{"-x", "--help"}, 2, {}, "mumblecrates: unknown option -x (see --help)"},
      {{"--music=1"}, 2, {}, "mumblecrates: unknown option --music=1 (see --help)"},
      {{"-dashed"}, 2, {}, "mumblecrates: unknown option -dashed (see --help)"},
      {{"gone"}, 2, {}, "mumblecrates: no such folder: gone"},
      {{"clip.wav"}, 2, {}, "mumblecrates: not a folder: clip.wav"},
      {{"clips", "."}, 2, {}, "mumblecrates: one folder at most, not both clips and ."},
      {{"--music", "clips"}, 2, {}, "mumblecrates: either --music or a folder, not both: clips"},
      {{""}, 2, {}, "mumblecrates: the folder to list is an empty name"},
      // After `--` every word is a folder, however it begins: no help, no
      // version, no option, and still one folder at most.
      {{"--", "--help"}, 2, {}, "mumblecrates: no such folder: --help"},
      {{"--", "--version"}, 2, {}, "mumblecrates: no such folder: --version"},
      {{"--", "--music"}, 2, {}, "mumblecrates: no such folder: --music"},
      {{"--", "--"}, 2, {}, "mumblecrates: no such folder: --"},
      {{"--", "-dashed", "--help"},
       2,
       {},
       "mumblecrates: one folder at most, not both -dashed and --help"},
      {{"clips", "--", "-dashed"},
       2,
       {},
       "mumblecrates: one folder at most, not both clips and -dashed"},
      // Right: on to the window, which needs a display.
      {{}, 1, {}, noDisplay},
      {{"clips"}, 1, {}, noDisplay},
      {{"--", "-dashed"}, 1, {}, noDisplay},
      {{"--", "-h"}, 1, {}, noDisplay},
      {{"--music"}, 1, {}, noDisplay},
  };
  for (const Case& c : cases) {
    std::string where = "args:";
    for (const std::string& arg : c.args) where += " '" + arg + "'";
    // Each failure is labelled with the quoted arguments, for example args: 'clips' '--help',
    // since one test runs all the rows.
    SCOPED_TRACE(where);
    const Outcome o = runPlayer(dir, c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.inOut.empty()) {
      EXPECT_EQ(o.out, "");
    }
    // Expected parts are looked for anywhere in stdout, so their order and any other text are not
    // checked.
    for (const std::string& part : c.inOut) EXPECT_NE(o.out.find(part), std::string::npos) << o.out;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "");
    } else {
      // Only the start of stderr is compared, so text after the expected message on the same line
      // is allowed.
      EXPECT_EQ(o.err.substr(0, c.err.size()), c.err) << o.err;
      // The first newline must be the last character: for "x\n" find gives 1 and size() - 1 is 1,
      // while "x\ny\n" gives 1 against 3 and fails.
      EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
    }
  }
}

// musicFolder is handed the home and config folders directly, so these cases need no environment.
TEST(CommandLine, TheMusicFolderIsTheOneUserDirsNamesOrHome) {
  TempDir dir;
  const fs::path home = dir.path() / "home", config = dir.path() / "config";
  fs::create_directories(home / "My Music");
  fs::create_directories(home / "Say \"hi\"");
  fs::create_directories(dir.path() / "Tunes");
  fs::create_directories(config);
  const std::string tunes = (dir.path() / "Tunes").string();
  struct Case {
    std::optional<std::string> userDirs;  // none: no user-dirs.dirs
    fs::path want;
  };
  // The result is home when there is no file, no XDG_MUSIC_DIR line, only a commented one, a
  // folder that does not exist, "$HOME/", or a relative path. Leading blanks are allowed,
  // backslash-escaped quotes are unescaped, and a later XDG_MUSIC_DIR line wins over an earlier
  // one.
  const Case cases[] = {
      {std::nullopt, home},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home},
      {"# XDG_MUSIC_DIR=\"$HOME/My Music\"\n", home},
      {"XDG_MUSIC_DIR=\"$HOME/My Music\"\n", home / "My Music"},
      {"  XDG_MUSIC_DIR=\"$HOME/Say \\\"hi\\\"\"\n", home / "Say \"hi\""},
      {"XDG_MUSIC_DIR=\"$HOME/My Music\"\nXDG_MUSIC_DIR=\"" + tunes + "\"\n", tunes},
      {"XDG_MUSIC_DIR=\"$HOME/Gone\"\n", home},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", home},
      {"XDG_MUSIC_DIR=\"My Music\"\n", home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userDirs.value_or("(no user-dirs.dirs)"));
    // The previous case's file is removed first, so a case without a file really finds none.
    fs::remove(config / "user-dirs.dirs");
    // The temporary ofstream is flushed and closed at the end of this statement, before
    // musicFolder reads the file.
    if (c.userDirs) std::ofstream(config / "user-dirs.dirs") << *c.userDirs;
    EXPECT_EQ(mc::musicFolder(home, config), c.want);
  }
}

}  // namespace
