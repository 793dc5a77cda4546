// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Sox.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Process.h"

namespace mc::test {
namespace {

// Ten significant digits keep a value such as 1.23456789 s whole; the stream's default of six
// would round it to 1.23457.
std::string number(double v) {
  std::ostringstream s;
  s.precision(10);
  s << v;
  return s.str();
}

// "sox -D -n <format options> <path>": the output half of a synth command.
std::vector<std::string> synthOutput(const std::filesystem::path& path, const WavFormat& format) {
  // -D turns dithering off and -n is the null input; callers append their effects after the path,
  // since sox takes effects after the output file.
  std::vector<std::string> args = {
      "-D", "-n", "-r", std::to_string(format.rate), "-c", std::to_string(format.channels)};
  auto has = [&](const char* option) {
    return std::find(format.encoding.begin(), format.encoding.end(), option) !=
           format.encoding.end();
  };
  // Checked before the caller's options are appended, so a caller's "-t wavpcm" replaces the
  // default "-t wav".
  const bool typed = has("-t");
  // sox would take the 32-bit precision of its synth as the output's.
  if (!has("-b") && !has("-e")) {
    args.push_back("-b");
    args.push_back("16");
  }
  args.insert(args.end(), format.encoding.begin(), format.encoding.end());
  if (!typed) {
    args.push_back("-t");
    args.push_back("wav");
  }
  args.push_back(path.string());
  return args;
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Failure reporting, including sox's messages, is left to runChecked.
void runSox(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sox"};
  argv.insert(argv.end(), args.begin(), args.end());
  runChecked(argv);
}

void makeTone(const std::filesystem::path& path, double freqHz, double seconds,
              const WavFormat& format, double amplitude) {
  std::vector<std::string> args = synthOutput(path, format);
  // synth makes a sine at full scale, and vol then scales it, e.g. 0.5 for half amplitude.
  args.push_back("synth");
  args.push_back(number(seconds));
  args.push_back("sine");
  args.push_back(number(freqHz));
  args.push_back("vol");
  args.push_back(number(amplitude));
  runSox(args);
}

void makeSilence(const std::filesystem::path& path, double seconds, const WavFormat& format) {
  std::vector<std::string> args = synthOutput(path, format);
  // Trimming the null input to 0..seconds yields that much digital silence.
  args.push_back("trim");
  args.push_back("0");
  args.push_back(number(seconds));
  runSox(args);
}

WavHeader readWavHeader(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto fail = [&](const std::string& why) {
    return std::runtime_error("readWavHeader: " + path.string() + ": " + why);
  };
  if (!in) throw fail("cannot open");
  std::array<unsigned char, 12> riff{};
  if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
      std::string(riff.begin(), riff.begin() + 4) != "RIFF" ||
      std::string(riff.begin() + 8, riff.end()) != "WAVE") {
    throw fail("not a RIFF/WAVE file");
  }
  WavHeader h;
  bool haveFmt = false;
  std::array<unsigned char, 8> chunk{};
  // Each chunk starts with an 8-byte header: a 4-character id, then its little-endian size. The
  // loop returns at the data chunk, so chunks after it are never read; a short read or end of file
  // ends the loop.
  while (in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
    const std::string id(chunk.begin(), chunk.begin() + 4);
    // le32 reads little-endian bytes, e.g. 44 AC 00 00 gives 0xAC44 = 44100.
    const uint32_t size = le32(chunk.data() + 4);
    if (id == "fmt ") {
      if (size < 16) throw fail("fmt chunk of " + std::to_string(size) + " bytes");
      std::vector<unsigned char> fmt(size);
      if (!in.read(reinterpret_cast<char*>(fmt.data()), size)) throw fail("short fmt chunk");
      h.formatTag = le16(&fmt[0]);
      h.channels = le16(&fmt[2]);
      h.rate = le32(&fmt[4]);
      h.blockAlign = le16(&fmt[12]);
      h.bitsPerSample = le16(&fmt[14]);
      // cbSize(2) validBits(2) channelMask(4), then the GUID.
      if (h.formatTag == 0xFFFE && size >= 26) h.subFormat = le16(&fmt[24]);
      haveFmt = true;
      // RIFF pads odd-sized chunks to an even length, so a 17-byte fmt chunk is followed by one
      // pad byte.
      if (size % 2) in.seekg(1, std::ios::cur);
    } else if (id == "data") {
      if (!haveFmt) throw fail("data chunk before the fmt chunk");
      // The size the chunk declares, not checked against the file's length.
      h.dataBytes = size;
      return h;
    } else {
      // Unknown chunks are skipped with their pad byte, e.g. a 25-byte LIST chunk skips 26 bytes.
      in.seekg(static_cast<std::streamoff>(size + size % 2), std::ios::cur);
    }
  }
  throw fail(haveFmt ? "no data chunk" : "no fmt chunk");
}

double soxDuration(const std::filesystem::path& path) {
  const std::string out = runChecked({"soxi", "-D", path.string()});
  char* end = nullptr;
  // strtod reads the leading number and ignores the trailing newline; if nothing parses, the error
  // carries soxi's output.
  const double d = std::strtod(out.c_str(), &end);
  if (end == out.c_str()) throw std::runtime_error("soxi -D " + path.string() + ": " + out);
  return d;
}

}  // namespace mc::test
