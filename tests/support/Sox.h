// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Test fixtures made with sox (no shell), and a reader for the header of a
// .wav file, so a test can check it got the fixture it asked for.
//
// What sox 14.4.2 (Debian 12) writes with -t wav, by encoding arguments
// (checked with xxd on the format tag and with soxi; all of them play through
// libsndfile, see support_selftest):
//   (none) / -b 16        PCM 16-bit, tag 0x0001
//   -b 8                  PCM 8-bit unsigned, tag 0x0001
//   -b 24, -b 32          PCM, tag 0xFFFE (WAVE_FORMAT_EXTENSIBLE), sub PCM
//   -c 3 and up (8/16-bit PCM)  tag 0xFFFE, sub PCM
//   -e floating-point -b 32 / -b 64  tag 0x0003, never extensible
//   -e u-law              tag 0x0007 (8-bit)
//   -e a-law              tag 0x0006 (8-bit)
//   -e ima-adpcm          tag 0x0011, 4-bit; padded to whole blocks
//                         (0.5 s at 44.1 kHz -> 0.50386 s)
//   -e ms-adpcm           tag 0x0002, 4-bit; padded (0.5 s -> 0.50785 s)
//   -e gsm-full-rate      tag 0x0031; only at -r 8000, mono; padded to
//                         whole 20 ms frames (0.5 s -> 0.52 s)
//   -t wavpcm -b 24       PCM 24-bit with the plain tag 0x0001
// Silently replaced by something else (check with readWavHeader):
//   -e oki-adpcm, -e signed-integer -b 8, -b 12, -b 20 -> 32-bit PCM, 0xFFFE
//   -e unsigned-integer -b 16 -> 8-bit unsigned PCM
// A mono extensible file (-c 1 with -b 24 or -b 32) has the channel mask
// front-center; PulseAudio mixes that into both sides of a stereo sink at
// half amplitude, so it plays 6 dB quieter than mono plain PCM, which goes
// to both sides at full amplitude.
// Not available: -e g721/g723 (not sox encodings); a 1- or 2-channel 16-bit
// extensible file (sox writes plain PCM there).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mc::test {

struct WavFormat {
  int rate = 44100;
  int channels = 1;
  // sox output options, e.g. {"-e", "ima-adpcm"} or {"-b", "24"}. Without
  // -b or -e: 16-bit PCM ("-b 16" is added; sox alone would write 32-bit).
  // {"-t", "wavpcm"} replaces the default "-t wav".
  std::vector<std::string> encoding;
};

// Runs sox with these arguments (after "sox"); throws std::runtime_error
// with sox's messages if it fails.
void runSox(const std::vector<std::string>& args);

// Writes a sine of freqHz for seconds to path at amplitude (full scale 1.0),
// the same on every channel. Without dither, so silence stays digital zero.
void makeTone(const std::filesystem::path& path, double freqHz, double seconds,
              const WavFormat& format = {}, double amplitude = 0.5);

// Writes digital silence.
void makeSilence(const std::filesystem::path& path, double seconds, const WavFormat& format = {});

// The fmt chunk of a RIFF/WAVE file, and the size of its data chunk.
struct WavHeader {
  uint16_t formatTag = 0;  // 0xFFFE: extensible, see subFormat
  uint16_t subFormat = 0;  // first two bytes of the extensible GUID, else 0
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint32_t dataBytes = 0;
};

// Throws std::runtime_error naming the file if it is not a RIFF/WAVE file
// with a fmt chunk and a data chunk.
WavHeader readWavHeader(const std::filesystem::path& path);

// soxi -D: the duration in seconds as sox reads it.
double soxDuration(const std::filesystem::path& path);

}  // namespace mc::test
