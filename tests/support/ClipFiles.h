// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Small clip files for tests, written with libsndfile.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace mc::test {

// Interleaved samples (float or 16-bit) as a clip; returns false if it
// could not be written whole.
template <typename Sample>
bool writeSamples(const std::string& path, const std::vector<Sample>& samples, int rate,
                  int channels = 1, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, short>);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (sf == nullptr) return false;
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  sf_count_t written = 0;
  if constexpr (std::is_same_v<Sample, float>)
    written = sf_writef_float(sf, samples.data(), frames);
  else
    written = sf_writef_short(sf, samples.data(), frames);
  return sf_close(sf) == 0 && written == frames;
}

// A sine tone of the given length; returns false if it could not be written.
inline bool writeTone(const std::string& path, int milliseconds, double hz = 440.0,
                      int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int rate = 8000,
                      int channels = 1) {
  const auto frames =
      static_cast<std::size_t>(rate) * static_cast<std::size_t>(milliseconds) / 1000;
  std::vector<float> samples(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        0.5f *
        static_cast<float>(std::sin(
            2 * M_PI * hz * static_cast<double>(i / static_cast<std::size_t>(channels)) / rate));
  return writeSamples(path, samples, rate, channels, format);
}

}  // namespace mc::test
