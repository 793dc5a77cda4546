// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ProgramLaunch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "DrivePath.h"
#include "LaunchLine.h"
#include "PathSearch.h"
#include "StartingEnvironment.h"
#include "TempDir.h"

namespace mc {
namespace {

TEST(SplitLaunchLine, TakesTheProgramAndItsOneArgument) {
  const struct {
    const char* line;
    const char* program;
    const char* argument;
  } cases[] = {
      {"C:\\WINDOWS\\mplayer.exe \\mumblecrates\\help.avi", "C:\\WINDOWS\\mplayer.exe",
       "\\mumblecrates\\help.avi"},
      {"  prog   arg with blanks  ", "prog", "arg with blanks"},
      {"\"C:\\Program Files\\p.exe\" \"a b.avi\"", "C:\\Program Files\\p.exe", "a b.avi"},
      {"prog", "prog", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const LaunchLine split = splitLaunchLine(c.line);
    EXPECT_EQ(split.program, c.program) << c.line;
    EXPECT_EQ(split.argument, c.argument) << c.line;
  }
}

// A stand-in for the desktop's opener that appends its arguments to a file.
class FakeOpener {
 public:
  explicit FakeOpener(const std::string& body = {}) {
    const std::string script = bin_ / "xdg-open";
    // Each call is logged as one line in one write, so that calls that
    // overlap cannot interleave their lines.
    std::ofstream(script) << (body.empty() ? "#!/bin/sh\nline=$(printf '%s|' \"$@\")\n"
                                             "printf '%s\\n' \"$line\" >> \"" +
                                                 log() + "\"\n"
                                           : body);
    ::chmod(script.c_str(), 0755);
  }
  std::string log() const { return bin_ / "calls.log"; }
  std::string dir() const { return bin_.path().string(); }

  // Waits (bounded) for n calls to have been logged; returns the log.
  std::string waitForCalls(int n) const {
    std::string text;
    for (int i = 0; i < 500; ++i) {  // 5 s at most, for a loaded machine
      std::ifstream in(log());
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      if (std::count(text.begin(), text.end(), '\n') >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

 private:
  test::TempDir bin_;
};

class ShellTest : public testing::Test {
 protected:
  ShellTest() : root_(kDriveRootVariable, drive_.path().string()) {
    std::filesystem::create_directories(drive_.path() / "mumblecrates");
    drive_.write("mumblecrates/Help.AVI", "RIFF");
  }
  test::TempDir drive_;
  test::ScopedEnv root_;
  ProgramLaunch launch_;
  static constexpr const char16_t* kHelp = u"C:\\WINDOWS\\mplayer.exe \\mumblecrates\\help.avi";
};

TEST_F(ShellTest, OpensTheMappedHelpVideoWithTheDesktopOpenerEachTime) {
  FakeOpener opener;
  test::ScopedEnv path("PATH", opener.dir() + ":/usr/bin:/bin");
  for (int i = 0; i < 3; ++i) {
    const double pid = launch_.Shell(kHelp, 1);
    EXPECT_GT(pid, 0);
    // Started detached: it is nobody's child here, so nothing is left to reap.
    errno = 0;
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  const std::string expected = (drive_.path() / "mumblecrates" / "Help.AVI").string() + "|\n";
  EXPECT_EQ(opener.waitForCalls(3), expected + expected + expected);
}

// A relative drive root may start with a dash; the opener must take the video
// for a file, never for an option of its own.
TEST_F(ShellTest, AVideoPathStartingWithADashReachesTheOpenerAsAFile) {
  test::TempDir work;
  std::filesystem::create_directories(work.path() / "-drive" / "mumblecrates");
  work.write("-drive/mumblecrates/help.avi", "RIFF");
  test::ScopedWorkingDirectory cwd(work.path());
  test::ScopedEnv root(kDriveRootVariable, "-drive");
  FakeOpener opener;
  test::ScopedEnv path("PATH", opener.dir() + ":/usr/bin:/bin");
  EXPECT_GT(launch_.Shell(kHelp, 1), 0);
  EXPECT_EQ(opener.waitForCalls(1), "./-drive/mumblecrates/help.avi|\n");
}

TEST_F(ShellTest, FailsClearlyWhenTheOpenerCannotRun) {
  test::TempDir empty;
  {
    test::ScopedEnv path("PATH", empty.path().string());
    try {
      launch_.Shell(kHelp, 1);
      FAIL() << "launch without an opener succeeded";
    } catch (const LaunchFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find("xdg-open"), std::string::npos) << failure.what();
    }
  }
  {
    // An opener that is executable but no program: exec itself fails.
    FakeOpener broken(
        "\x7f"
        "ELF not really");
    test::ScopedEnv path("PATH", broken.dir());
    EXPECT_THROW(launch_.Shell(kHelp, 1), LaunchFailure);
  }
  EXPECT_THROW(launch_.Shell(u"C:\\WINDOWS\\notepad.exe x.txt", 1), LaunchFailure);
}

// The player's standard input as a terminal, for as long as it lives.
class TerminalAsStdin {
 public:
  TerminalAsStdin() : saved_(::dup(STDIN_FILENO)), master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (saved_ < 0 || master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error("no terminal to test with");
    const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::dup2(terminal, STDIN_FILENO) < 0)
      throw std::runtime_error("cannot make a terminal the standard input");
    ::close(terminal);
  }
  ~TerminalAsStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
    ::close(master_);
  }
  TerminalAsStdin(const TerminalAsStdin&) = delete;
  TerminalAsStdin& operator=(const TerminalAsStdin&) = delete;

 private:
  int saved_;
  int master_;
};

// The player sets QT_QPA_PLATFORM=xcb for itself after it starts; the opener
// must see the environment from before, and none of the player's descriptors
// but 0-2, also those it inherited without close-on-exec; its standard input
// is /dev/null even when the player's is a terminal (started from a shell).
TEST_F(ShellTest, TheOpenerGetsTheStartingEnvironmentAndOnlyDescriptors0To2) {
  test::TempDir out;
  const std::string marker = out.write("inherited-marker");
  FakeOpener opener("#!/bin/sh\n/usr/bin/env > '" + out / "env.log" +
                    "'\n/bin/ls -l /proc/self/fd/ > '" + out / "fd.log" + "'\necho >> '" +
                    out / "calls.log" + "'\n");
  test::ScopedEnv path("PATH", opener.dir() + ":/usr/bin:/bin");
  test::ScopedEnv platform("QT_QPA_PLATFORM", "");  // restored afterwards
  ::unsetenv("QT_QPA_PLATFORM");
  test::ScopedEnv probe("MC_LAUNCH_PROBE", "at start");
  rememberStartingEnvironment();
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("MC_LAUNCH_PROBE", "changed later", 1);
  const int inherited = ::open(marker.c_str(), O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(inherited, 3);
  {
    const TerminalAsStdin terminal;
    launch_.Shell(kHelp, 1);
  }
  ::close(inherited);
  for (int i = 0; i < 500 && !std::filesystem::exists(out / "calls.log"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::stringstream env;
  env << std::ifstream(out / "env.log").rdbuf();
  EXPECT_NE(env.str().find("\nMC_LAUNCH_PROBE=at start\n"), std::string::npos) << env.str();
  EXPECT_EQ(env.str().find("QT_QPA_PLATFORM="), std::string::npos) << env.str();

  // ls -l lines end "<fd> -> <target>"; ls's own directory is the one under /proc.
  std::ifstream fds(out / "fd.log");
  std::map<int, std::string> open;  // descriptor: what it leads to
  for (std::string line; std::getline(fds, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos || line.compare(arrow + 4, 6, "/proc/") == 0) continue;
    const auto number = line.rfind(' ', arrow - 1);
    open[std::stoi(line.substr(number + 1, arrow - number - 1))] = line.substr(arrow + 4);
    EXPECT_EQ(line.find(marker), std::string::npos) << line;
  }
  std::set<int> descriptors;
  for (const auto& [fd, target] : open) descriptors.insert(fd);
  EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(open[0], "/dev/null");
}

// An empty or relative PATH entry would be the working directory, the clip
// folder: an "xdg-open" lying there (or below) is never run.
TEST_F(ShellTest, EmptyAndRelativePathEntriesAreNeverSearched) {
  FakeOpener planted;
  test::ScopedWorkingDirectory cwd(planted.dir());
  std::filesystem::create_directories("rel");
  std::filesystem::copy_file("xdg-open", "rel/xdg-open");
  for (const char* dirs : {"", ":", ".", "::", "rel", "./rel", "rel:."}) {
    test::ScopedEnv path("PATH", dirs);
    EXPECT_EQ(findOnPath("xdg-open"), "") << "PATH=" << dirs;
    EXPECT_THROW(launch_.Shell(kHelp, 1), LaunchFailure) << "PATH=" << dirs;
  }
  FakeOpener real;
  test::ScopedEnv path("PATH", std::string(":rel:") + real.dir());
  EXPECT_EQ(findOnPath("xdg-open"), real.dir() + "/xdg-open");
  EXPECT_FALSE(std::filesystem::exists(planted.log()));
}

}  // namespace
}  // namespace mc
