// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// libFuzzer target: a clip file's bytes, through the decoder to its last
// frame. The bytes become a file in memory (memfd), opened by path through
// /proc/self/fd the way any clip is opened; a broken promise on the way ends
// the run with the faults listed.

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeCheck.h"

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

// One file for every input, rewritten each time.
int clipFd() {
  static const int fd = [] {
    const int made = ::memfd_create("clip.wav", MFD_CLOEXEC);
    if (made < 0) die("memfd_create");
    return made;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = clipFd();
  if (::ftruncate(fd, 0) != 0) die("ftruncate");
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) die("pwrite");
    done += static_cast<std::size_t>(n);
  }
  const auto report = mc::fuzz::decodeAndCheck("/proc/self/fd/" + std::to_string(fd));
  if (!report.faults.empty()) {
    for (const auto& fault : report.faults)
      std::fprintf(stderr, "sound_file_fuzzer: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
