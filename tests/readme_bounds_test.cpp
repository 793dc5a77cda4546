// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The README promises how long the player waits for a sound server or a
// disk that goes wrong; those numbers are the engine's own bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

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
      {"quits at most ", options.longestWaitPastEnd(), " s after its farewell clip"},
      {"does not answer within ", options.connectTimeout, " s is said once"},
      {"sound is off for ", options.backoff, " s"},
      {"fails its own clip after ", options.connectTimeout, " s"},
  };
  for (const auto& p : promises) {
    const std::string promise = p.before + seconds(p.bound) + p.after;
    EXPECT_NE(text.find(promise), std::string::npos) << "README.md should say: " << promise;
  }
}

}  // namespace
}  // namespace mc
