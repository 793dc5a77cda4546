// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// make-demo OUTDIR: writes a demo for the player into OUTDIR: a directory
// of clips to play, OUTDIR/clips, and a drive whose clip folder holds the
// opening clip, the farewell clip and the help video, OUTDIR/drive/mumblecrates.
// Every byte is made here, the same on every run; existing files are replaced.

#include <QByteArray>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "HelpVideo.h"
#include "Sounds.h"
#include "WavEncoder.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannotWrite(const fs::path& path, int error) {
  throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(error));
}

void writeFile(const fs::path& path, const QByteArray& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    throw std::runtime_error("cannot create directory " + path.parent_path().string() + ": " +
                             ec.message());
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) cannotWrite(path, errno);
  const auto size = static_cast<std::size_t>(bytes.size());
  const bool written = std::fwrite(bytes.constData(), 1, size, file) == size;
  const int writeError = errno;
  if (std::fclose(file) != 0 && written) cannotWrite(path, errno);
  if (!written) cannotWrite(path, writeError);
}

void makeDemo(const fs::path& out) {
  for (const makedemo::Clip& clip : makedemo::demoClips()) {
    writeFile(out / "clips" / clip.name, makedemo::encodeWav(clip.samples));
  }
  const fs::path folder = out / "drive" / "mumblecrates";
  writeFile(folder / "zorp.WAV", makedemo::encodeWav(makedemo::openingClip()));
  writeFile(folder / "b.wav", makedemo::encodeWav(makedemo::farewellClip()));

  // Only the help video needs Qt: its text is drawn with the fonts of a GUI
  // application, on a platform that needs no display. Qt starts after the
  // sounds are made: its start-up leaves the AVX registers' upper halves
  // dirty, which makes the synthesis' SSE code over ten times slower.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static char name[] = "make-demo";
  char* qtArgv[] = {name, nullptr};
  int qtArgc = 1;
  const QGuiApplication app(qtArgc, qtArgv);
  writeFile(folder / "help.avi", makedemo::encodeHelpVideo());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make-demo OUTDIR\n", stderr);
    return 2;
  }
  try {
    makeDemo(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
