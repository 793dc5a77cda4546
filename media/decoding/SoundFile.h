// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// A clip opened for streaming decode. Only the header is read on open; the
// frames are decoded a buffer at a time as the sound server asks for them, so
// memory stays flat however long the clip.

#include <sndfile.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "ClipFormat.h"
#include "UniqueFd.h"

namespace mc {

class SoundFile {
 public:
  // Opens the file at path for decoding. Anything that is not a regular file
  // (a FIFO, a device, a directory) is refused without blocking, and so is
  // anything the decoder cannot read. On failure returns null and says why.
  static std::unique_ptr<SoundFile> open(const std::string& path, std::string& why);

  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  const ClipFormat& format() const { return format_; }
  const std::string& path() const { return path_; }
  // Which file on which device this is, whatever name it was opened by.
  struct Id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Id&) const = default;
  };
  Id id() const { return id_; }

  // Decodes up to count frames into out (count * frameBytes() bytes). Returns
  // the frames written; fewer than count means the clip has ended (or its data
  // broke off, which ends it the same way).
  std::size_t read(void* out, std::size_t count);
  // Why the last read came up short, if the decoder knows; empty otherwise.
  std::string error() const;

 private:
  SoundFile(std::string path, UniqueFd fd, SNDFILE* sf, const ClipFormat& format, Id id);

  std::string path_;
  UniqueFd fd_;  // outlives sf_, which only borrows it
  SNDFILE* sf_;
  ClipFormat format_;
  Id id_;
};

}  // namespace mc
