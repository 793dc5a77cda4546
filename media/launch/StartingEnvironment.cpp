// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "StartingEnvironment.h"

#include <unistd.h>

#include <mutex>
#include <optional>

namespace mc {
namespace {

std::mutex startingMutex;
// Stays empty until rememberStartingEnvironment runs. Both its write and its reads happen under
// startingMutex.
std::optional<Environment> remembered;

}  // namespace

Environment currentEnvironment() {
  Environment env;
  // Copies each NAME=value entry of environ in order; a null environ gives an empty list.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

void rememberStartingEnvironment() {
  const std::lock_guard lock(startingMutex);
  remembered = currentEnvironment();
}

Environment startingEnvironment() {
  const std::lock_guard lock(startingMutex);
  // Returns a copy, so a caller may change it without touching the remembered one.
  return remembered ? *remembered : currentEnvironment();
}

}  // namespace mc
