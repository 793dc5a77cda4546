// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The path from a clip file to its decoded frames, walked to the end the way
// the sound engine walks it: open, the stream format, then reads until the
// decoder runs dry. Every promise the engine relies on is checked on the way,
// and each one broken is written down as a fault. Shared by the fuzz target
// and the regression test that replays the fuzz inputs.

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PulseFormat.h"
#include "SoundFile.h"

namespace mc::fuzz {

struct DecodeReport {
  bool opened = false;
  std::string why;  // the reason given for a refusal
  ClipFormat format;
  bool playable = false;            // the sound server can take the format
  std::int64_t decoded = 0;         // frames read to the end
  double peak = 0;                  // largest finite sample magnitude; full scale is 1
  std::vector<std::string> faults;  // empty when every promise held
};

namespace detail {

inline constexpr std::size_t kBufferBytes = 4096;  // about what the server asks for at a time
inline constexpr std::size_t kGuardBytes = 64;
inline constexpr unsigned char kGuardByte = 0xA5;

inline double samplePeak(const ClipFormat& format, const unsigned char* data, std::size_t frames) {
  const std::size_t samples = frames * static_cast<std::size_t>(format.channels);
  double peak = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    double v = 0;
    switch (format.kind) {
      case SampleKind::Int16: {
        std::int16_t s;
        std::memcpy(&s, data + i * sizeof s, sizeof s);
        v = s / 32768.0;
        break;
      }
      case SampleKind::Int32: {
        std::int32_t s;
        std::memcpy(&s, data + i * sizeof s, sizeof s);
        v = s / 2147483648.0;
        break;
      }
      case SampleKind::Float32: {
        float s;
        std::memcpy(&s, data + i * sizeof s, sizeof s);
        v = static_cast<double>(s);
        break;
      }
    }
    if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

inline void checkFormat(DecodeReport& report) {
  const ClipFormat& f = report.format;
  auto fault = [&report](const std::string& what) { report.faults.push_back(what); };
  if (f.channels <= 0 || f.rate <= 0 || f.frames <= 0)
    fault("opened without sound: " + std::to_string(f.channels) + " channels, " +
          std::to_string(f.rate) + " Hz, " + std::to_string(f.frames) + " frames");

  const auto stream = pulseFormatFor(f);
  report.playable = stream.has_value();
  if (!stream) {
    // Refusing is right only past the server's limits, or below the lowest
    // rate that sounds properly.
    if (f.channels >= 1 && f.channels <= static_cast<int>(PA_CHANNELS_MAX) &&
        f.rate >= kLowestClipRate && static_cast<std::uint32_t>(f.rate) <= PA_RATE_MAX)
      fault("stream format refused for " + std::to_string(f.channels) + " channels at " +
            std::to_string(f.rate) + " Hz");
    return;
  }
  const pa_sample_format_t expected = f.kind == SampleKind::Int16   ? PA_SAMPLE_S16NE
                                      : f.kind == SampleKind::Int32 ? PA_SAMPLE_S32NE
                                                                    : PA_SAMPLE_FLOAT32NE;
  if (stream->sample.format != expected) fault("stream sample format does not match the kind");
  if (static_cast<int>(stream->sample.channels) != f.channels ||
      stream->sample.rate != static_cast<std::uint32_t>(f.rate))
    fault("stream channels or rate differ from the clip's");
  if (pa_sample_spec_valid(&stream->sample) == 0) fault("stream sample format is not valid");
  if (pa_channel_map_valid(&stream->map) == 0 || stream->map.channels != stream->sample.channels)
    fault("stream channel map is not valid for its channels");
  if (pa_frame_size(&stream->sample) != f.frameBytes())
    fault("stream frame size " + std::to_string(pa_frame_size(&stream->sample)) +
          " differs from the decoder's " + std::to_string(f.frameBytes()));
}

}  // namespace detail

// Opens the clip at path and decodes all of it.
inline DecodeReport decodeAndCheck(const std::string& path) {
  DecodeReport report;
  auto fault = [&report](const std::string& what) { report.faults.push_back(what); };
  const auto clip = SoundFile::open(path, report.why);
  report.opened = clip != nullptr;
  if (!clip) {
    if (report.why.empty()) fault("refused without a reason");
    return report;
  }
  report.format = clip->format();
  detail::checkFormat(report);
  if (!report.faults.empty()) return report;  // reading would trust a broken format

  const std::size_t frameBytes = report.format.frameBytes();
  const std::size_t fullBuffer = std::max<std::size_t>(1, detail::kBufferBytes / frameBytes);
  std::vector<unsigned char> buffer;
  // A frame, then three, then whole buffers: reads that end inside a block
  // of a compressed encoding as well as reads of whole blocks.
  for (std::size_t round = 0;; ++round) {
    const std::size_t wanted = round == 0   ? 1
                               : round == 1 ? std::min<std::size_t>(3, fullBuffer)
                                            : fullBuffer;
    const std::size_t bytes = wanted * frameBytes;
    buffer.assign(bytes + detail::kGuardBytes, detail::kGuardByte);
    const std::size_t got = clip->read(buffer.data(), wanted);
    if (std::any_of(buffer.begin() + static_cast<std::ptrdiff_t>(bytes), buffer.end(),
                    [](unsigned char b) { return b != detail::kGuardByte; }))
      fault("a read wrote past the " + std::to_string(wanted) + " frames asked for");
    if (got > wanted) {
      fault("asked for " + std::to_string(wanted) + " frames, got " + std::to_string(got));
      return report;
    }
    report.peak = std::max(report.peak, detail::samplePeak(report.format, buffer.data(), got));
    report.decoded += static_cast<std::int64_t>(got);
    if (report.decoded > report.format.frames) {
      fault("decoded " + std::to_string(report.decoded) + " frames of a clip of " +
            std::to_string(report.format.frames));
      return report;
    }
    if (got < wanted) break;
  }
  return report;
}

}  // namespace mc::fuzz
