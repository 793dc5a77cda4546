// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ClipDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"

namespace mc {
namespace {

namespace fs = std::filesystem;

// Every entry here ends in .wav in some case except c.txt and the bare name wav, yet only A.WAV,
// b.wav and the link h.Wav are expected. The hidden .e.wav, the directory, the FIFO, the link to a
// directory, the dangling link, the link to a device and the socket below are all left out.
TEST(ClipDirectory, ListsRegularWavFilesAndLinksToThemOnly) {
  test::TempDir dir;
  dir.write("A.WAV");
  dir.write("b.wav");
  dir.write("c.txt");
  dir.write(".e.wav");
  dir.write("wav");
  fs::create_directory(dir.path() / "d.wav");
  ASSERT_EQ(::mkfifo((dir / "f.wav").c_str(), 0644), 0);
  fs::create_directory_symlink(dir.path() / "d.wav", dir.path() / "g.wav");
  fs::create_symlink(dir.path() / "b.wav", dir.path() / "h.Wav");
  fs::create_symlink(dir.path() / "gone", dir.path() / "i.wav");
  fs::create_symlink("/dev/zero", dir.path() / "j.wav");
  // A socket named like a clip.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = dir / "k.wav";
  // sun_path must hold the path and its terminating zero, which the zero-initialised addr
  // supplies, so a temporary folder with too long a path stops the test here instead of binding a
  // cut-off name.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  sock.copy(addr.sun_path, sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);

  const ClipListing listing = listClips(dir.path().string());
  // h.Wav links to b.wav but is listed under its own name, so a link is reported by its name, and
  // the extension matches whatever its case.
  EXPECT_EQ(listing.names, (std::vector<std::string>{"A.WAV", "b.wav", "h.Wav"}));
  EXPECT_EQ(listing.problem, "");
}

TEST(ClipDirectory, SortsIgnoringCaseAndKeepsNamesByteForByte) {
  test::TempDir dir;
  // 251 z's plus the four bytes of .wav make 255.
  const std::string longest = std::string(251, 'z') + ".wav";  // 255 bytes, the most a name holds
  for (const std::string& name :
       {std::string("b.wav"), std::string("C.wav"), std::string("a.WAV"), std::string("B.wav"),
        std::string("caf\xE9.wav"), std::string("a\\b.wav"), std::string("-x.wav"),
        std::string("new\nline.wav"), longest})
    dir.write(name);
  const ClipListing listing = listClips(dir.path().string());
  // Names compare with only A to Z folded: '-' (0x2D) sorts before every letter, so -x.wav comes
  // first. "a.WAV" precedes "a\\b.wav" because '.' (0x2E) is below '\\' (0x5C). "C.wav" precedes
  // the accented name because '.' is below 'a'.
  EXPECT_EQ(listing.names,
            (std::vector<std::string>{"-x.wav", "a.WAV", "a\\b.wav", "B.wav", "b.wav", "C.wav",
                                      "caf\xE9.wav", "new\nline.wav", longest}));
}

TEST(ClipDirectory, AnUnreadableOrMissingFolderGivesAnEmptyListAndSaysWhy) {
  test::TempDir dir;
  const std::string missing = dir / "missing";
  ClipListing listing = listClips(missing);
  EXPECT_TRUE(listing.names.empty());
  // The problem text must name the folder that was asked for, so a caller can show which path
  // failed.
  EXPECT_NE(listing.problem.find(missing), std::string::npos) << listing.problem;

  if (::geteuid() != 0) {  // root reads every folder
    const std::string locked = dir / "locked";
    fs::create_directory(locked);
    dir.write("locked/x.wav");
    // With no permission bits even the owner cannot read the folder, so listing fails even though
    // it holds a clip.
    fs::permissions(locked, fs::perms::none);
    listing = listClips(locked);
    EXPECT_TRUE(listing.names.empty());
    EXPECT_NE(listing.problem, "");
    // The owner's access is given back before the test ends, so the folder does not stay locked.
    fs::permissions(locked, fs::perms::owner_all);
  }
}

// 32769 files are made, two more than kMaxClips; zero-padding to five digits makes byte order
// match numeric order. The listing keeps the first kMaxClips names, 00000 to 32766, and its
// problem text reports the full count found, 32769.
TEST(ClipDirectory, KeepsTheFirst32767ClipsOfALargerFolder) {
  test::TempDir dir;
  for (int i = 0; i < 32769; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.wav", i);
    const int fd = ::creat((dir / name).c_str(), 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const ClipListing listing = listClips(dir.path().string());
  ASSERT_EQ(listing.names.size(), kMaxClips);
  EXPECT_EQ(listing.names.front(), "00000.wav");
  EXPECT_EQ(listing.names.back(), "32766.wav");
  EXPECT_NE(listing.problem.find("32769"), std::string::npos) << listing.problem;
}

}  // namespace
}  // namespace mc
