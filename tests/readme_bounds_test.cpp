// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The README promises how long the player waits for a sound server, a disk
// or a file that goes wrong; those numbers are the engine's and the
// decoders' own bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ConfinedClips.h"
#include "EngineOptions.h"

namespace mc {
namespace {

std::string readme() {
  std::ifstream in(std::string(MUMBLECRATES_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  // Line breaks are where the prose wrapped, nothing more.
  return std::regex_replace(text.str(), std::regex("\\s+"), " ");
}

TEST(ReadmeBounds, AreTheEngines) {
  const std::string text = readme();
  ASSERT_FALSE(text.empty());
  const EngineOptions options;
  const auto seconds = [](std::chrono::milliseconds ms) {
    std::ostringstream out;
    out << static_cast<double>(ms.count()) / 1000;
    return out.str();
  };
  const struct {
    const char* before;
    std::chrono::milliseconds bound;
    const char* after;
  } promises[] = {
      {"makes no progress for ", options.stallLimit, " s ends"},
      {"quits at most ", options.longestExitPastFarewell(), " s after its farewell clip"},
      {"does not answer within ", options.connectTimeout, " s is said once"},
      {"sound is off for ", options.backoff, " s"},
      {"fails its own clip after ", options.connectTimeout, " s"},
  };
  for (const auto& p : promises) {
    const std::string promise = p.before + seconds(p.bound) + p.after;
    EXPECT_NE(text.find(promise), std::string::npos) << "README.md should say: " << promise;
  }
}

std::string seconds(std::chrono::milliseconds ms) {
  std::ostringstream out;
  out << static_cast<double>(ms.count()) / 1000;
  return out.str();
}

std::string inWords(int count) {
  static const char* const kWords[] = {"no",   "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight"};
  return count >= 0 && count < static_cast<int>(std::size(kWords)) ? kWords[count]
                                                                   : std::to_string(count);
}

// The decoders' bounds as the player sets them (its header wait and stall
// limit are the engine's).
TEST(ReadmeBounds, AreTheDecoders) {
  const std::string text = readme();
  ASSERT_FALSE(text.empty());
  const decoder::DecoderOptions options;
  const EngineOptions engine;
  const std::string promises[] = {
      "whose header is not read within " + seconds(engine.headerWait) + " s",
      "makes no progress for " + seconds(engine.stallLimit) + " s while there is room",
      "does not close its file within " + seconds(options.closeTimeout) + " s",
      "waits for a clip's header at most " + seconds(engine.headerWait) + " s",
      "once " + inWords(options.killedAtMost) + " killed decoders are stuck",
      inWords(options.decoders) + " of them, started once the window shows",
  };
  for (const std::string& promise : promises)
    EXPECT_NE(text.find(promise), std::string::npos) << "README.md should say: " << promise;
}

}  // namespace
}  // namespace mc
