// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SoundFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace mc {
namespace {

// Chooses the sample type that reads decode into from the subformat bits alone: 24- and 32-bit PCM
// keep their precision as 32-bit ints, float and double come out as float. For example, WAV with
// PCM_24 masks to PCM_24 and gives Int32.
SampleKind sampleKindOf(int sfFormat) {
  switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return SampleKind::Int32;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return SampleKind::Float32;
    default:  // 8/16-bit PCM and every compressed kind decode to 16 bits
      return SampleKind::Int16;
  }
}

}  // namespace

std::unique_ptr<SoundFile> SoundFile::open(const std::string& path, std::string& why) {
  // O_NONBLOCK: opening a FIFO must never wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // The type is checked on the descriptor already open, not on the path, so it is the type of the
  // very file that gets decoded.
  if (::fstat(fd.get(), &st) != 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return nullptr;
  }
  // A zero-length file is refused here, before the decoder looks at it.
  if (st.st_size == 0) {
    why = "empty file";
    return nullptr;
  }
  SF_INFO info{};
  // With SF_FALSE, sf_close leaves the descriptor open; fd_ keeps it.
  SNDFILE* sf = sf_open_fd(fd.get(), SFM_READ, &info, SF_FALSE);
  if (sf == nullptr) {
    // No handle exists yet, so the null handle asks libsndfile for the error of the failed open.
    why = sf_strerror(nullptr);
    return nullptr;
  }
  // A header without channels, rate or frames is refused, and sf is closed here because no
  // SoundFile will own it.
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0) {
    why = "no sound in it";
    sf_close(sf);
    return nullptr;
  }
  ClipFormat format;
  format.kind = sampleKindOf(info.format);
  format.rate = info.samplerate;
  format.channels = info.channels;
  format.frames = info.frames;
  // WAVE_FORMAT_EXTENSIBLE files (and AIFF, CAF) may say which channel goes
  // where; a quad file's third channel is rear left, not front center.
  std::vector<int> map(static_cast<std::size_t>(info.channels));
  // The map holds one int per channel, and its size is passed in bytes. Without a map in the file,
  // channelMap stays as ClipFormat leaves it.
  if (sf_command(sf, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
    format.channelMap = std::move(map);
  }
  return std::unique_ptr<SoundFile>(
      new SoundFile(path, std::move(fd), sf, format, Id{st.st_dev, st.st_ino}));
}

SoundFile::SoundFile(std::string path, UniqueFd fd, SNDFILE* sf, const ClipFormat& format, Id id)
    : path_(std::move(path)), fd_(std::move(fd)), sf_(sf), format_(format), id_(id) {}

SoundFile::~SoundFile() { sf_close(sf_); }

std::size_t SoundFile::read(void* out, std::size_t count) {
  const auto frames = static_cast<sf_count_t>(count);
  sf_count_t got = 0;
  // The kind chosen at open decides the element type, so out must be laid out for that kind.
  switch (format_.kind) {
    case SampleKind::Int16:
      got = sf_readf_short(sf_, static_cast<short*>(out), frames);
      break;
    case SampleKind::Int32:
      got = sf_readf_int(sf_, static_cast<int*>(out), frames);
      break;
    case SampleKind::Float32:
      got = sf_readf_float(sf_, static_cast<float*>(out), frames);
      break;
  }
  // A zero or negative count from libsndfile becomes 0, which callers take as the clip's end.
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::string SoundFile::error() const {
  // Empty when the handle reports no error.
  return sf_error(sf_) != SF_ERR_NO_ERROR ? sf_strerror(sf_) : std::string();
}

}  // namespace mc
