// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "WavEncoder.h"

#include <sndfile.hh>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace makedemo {
namespace {

// libsndfile writes through these callbacks into a QByteArray, so that the
// file itself is written, and its errors told, in one place (main.cpp).
struct Memory {
  QByteArray bytes;
  // The read and write offset. A seek may move it past the end of `bytes`.
  sf_count_t position = 0;
};

Memory& memoryOf(void* user) { return *static_cast<Memory*>(user); }

sf_count_t length(void* user) { return memoryOf(user).bytes.size(); }

sf_count_t seek(sf_count_t offset, int whence, void* user) {
  Memory& m = memoryOf(user);
  const sf_count_t base = whence == SEEK_CUR ? m.position : whence == SEEK_END ? m.bytes.size() : 0;
  // A seek before the start stops at offset 0.
  m.position = std::max<sf_count_t>(0, base + offset);
  return m.position;
}

sf_count_t read(void* out, sf_count_t count, void* user) {
  Memory& m = memoryOf(user);
  // The clamp makes a position past the end read 0 bytes instead of a negative count.
  const sf_count_t n = std::clamp<sf_count_t>(m.bytes.size() - m.position, 0, count);
  std::memcpy(out, m.bytes.constData() + m.position, static_cast<std::size_t>(n));
  m.position += n;
  return n;
}

sf_count_t write(const void* in, sf_count_t count, void* user) {
  Memory& m = memoryOf(user);
  // The buffer grows to cover writes that run past its end, including writes after a seek beyond
  // it.
  if (m.bytes.size() < m.position + count) m.bytes.resize(m.position + count);
  std::memcpy(m.bytes.data() + m.position, in, static_cast<std::size_t>(count));
  m.position += count;
  return count;
}

sf_count_t tell(void* user) { return memoryOf(user).position; }

}  // namespace

QByteArray encodeWav(const Signal& signal) {
  // The callbacks are given in the order of SF_VIRTUAL_IO's fields: length, seek, read, write,
  // tell.
  SF_VIRTUAL_IO io{length, seek, read, write, tell};
  Memory memory;
  {
    // One channel at kRate, 16-bit PCM, written through the callbacks into `memory`.
    SndfileHandle file(io, &memory, SFM_WRITE, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate);
    if (file.error() != SF_ERR_NO_ERROR) {
      throw std::runtime_error(std::string("cannot encode WAV: ") + file.strError());
    }
    // With clipping on, libsndfile limits samples beyond ±1 to full scale when converting doubles
    // to 16 bits, instead of letting them wrap.
    file.command(SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The signal is mono, so its sample count is its frame count.
    const auto count = static_cast<sf_count_t>(signal.size());
    if (file.write(signal.data(), count) != count) {
      throw std::runtime_error(std::string("cannot encode WAV: ") + file.strError());
    }
  }  // closing finishes the header
  // The bytes are returned only after the handle's scope has closed the file, so the sizes in the
  // WAV header have been filled in.
  return memory.bytes;
}

}  // namespace makedemo
