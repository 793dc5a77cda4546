// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DrivePath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "TempDir.h"

namespace mc {
namespace {

class DrivePathTest : public testing::Test {
 protected:
  DrivePathTest() : root_(kDriveRootVariable, drive_.path().string()) {
    std::filesystem::create_directories(drive_.path() / "mumblecrates");
    std::filesystem::create_directories(drive_.path() / "Windows" / "System");
    drive_.write("mumblecrates/zorp.wav");
    drive_.write("mumblecrates/b.wav");
    drive_.write("Windows/System/Bell.WAV");
    // Three names that differ only in case, none of them "help.avi".
    for (const char* name : {"Help.AVI", "hELP.avi", "HELP.avi"})
      drive_.write(std::string("mumblecrates/") + name);
  }
  std::string under(const std::string& relative) { return drive_ / relative; }

  test::TempDir drive_;
  test::ScopedEnv root_;
};

TEST_F(DrivePathTest, MapsDrivePathsUnderTheRootIgnoringCase) {
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"\\mumblecrates\\zorp.WAV", under("mumblecrates/zorp.wav")},
      {"\\MUMBLECRATES\\B.WAV", under("mumblecrates/b.wav")},
      {"C:\\windows\\system\\bell.wav", under("Windows/System/Bell.WAV")},
      {"c:/Windows/System/Bell.WAV", under("Windows/System/Bell.WAV")},
      {"\\mumblecrates\\.\\zorp.wav", under("mumblecrates/zorp.wav")},
      // No exact match among names that differ only in case: the first in
      // byte order.
      {"\\mumblecrates\\help.avi", under("mumblecrates/HELP.avi")},
      {"\\mumblecrates\\Help.AVI", under("mumblecrates/Help.AVI")},  // exact
      // ".." never climbs above the drive's root.
      {"\\..\\..\\mumblecrates\\b.wav", under("mumblecrates/b.wav")},
      {"\\..\\mumblecrates\\b.wav", under("mumblecrates/b.wav")},
      // Missing components keep their spelling, so the open fails by name.
      {"\\mumblecrates\\missing.wav", under("mumblecrates/missing.wav")},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveMediaPath(c.name), c.expected) << c.name;
}

TEST_F(DrivePathTest, BareClipNamesOpenInTheWorkingDirectoryAsListed) {
  for (const char* name : {"zorp.WAV", "a\\b.wav", "-dash.wav", "x:y.wav"})
    EXPECT_EQ(resolveMediaPath(name), name);
}

// A listed clip is a file of the working directory, whatever its name looks
// like; only a name with no such file is mapped under the drive's root.
TEST_F(DrivePathTest, AFileOfExactlyTheNameInTheWorkingDirectoryWinsOverTheDrive) {
  test::TempDir work;
  for (const char* listed : {"\\odd.wav", "\\mumblecrates\\zorp.WAV", "C:\\x.wav"})
    work.write(listed);
  test::ScopedWorkingDirectory cwd(work.path());
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"\\odd.wav", "\\odd.wav"},
      {"\\mumblecrates\\zorp.WAV", "\\mumblecrates\\zorp.WAV"},  // not the opening clip
      {"C:\\x.wav", "C:\\x.wav"},
      {"\\mumblecrates\\b.wav", under("mumblecrates/b.wav")},      // no such file here
      {"/mumblecrates/zorp.WAV", under("mumblecrates/zorp.wav")},  // never one file's name
  };
  for (const auto& c : cases) EXPECT_EQ(resolveMediaPath(c.name), c.expected) << c.name;
}

// Unset or empty, the variable gives way to the root the build was configured
// with: "/" for a build run in place, the folder that holds the installed clip
// folder for a packaged one.
TEST(DriveRoot, DefaultsToTheConfiguredRoot) {
  test::ScopedEnv root(kDriveRootVariable, "");  // restores the variable afterwards
  EXPECT_EQ(driveRoot(), MUMBLECRATES_DEFAULT_DRIVE_ROOT);
  EXPECT_EQ(resolveMediaPath("\\"), MUMBLECRATES_DEFAULT_DRIVE_ROOT);
  ::unsetenv(kDriveRootVariable);
  EXPECT_EQ(driveRoot(), MUMBLECRATES_DEFAULT_DRIVE_ROOT);
}

}  // namespace
}  // namespace mc
