// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "CommandDispatcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "MediaServices.h"

namespace mc {
namespace {

double monotonicMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CommandDispatcher::CommandDispatcher(Notice notice) : notice_(std::move(notice)) {
  // MUMBLECRATES_TRACE=1 stamps each command's start and end on stderr, on
  // the steady clock, for tests and measurements.
  const char* trace = std::getenv("MUMBLECRATES_TRACE");
  trace_ = trace != nullptr && *trace != '\0' && *trace != '0';
}

void CommandDispatcher::run(const char* command, const std::function<void()>& body) {
  if (closed_) return;
  if (trace_)
    std::fprintf(stderr, "mumblecrates: trace %.3f begin %s\n", monotonicMilliseconds(), command);
  try {
    body();
  } catch (const LaunchFailure& failure) {
    std::fprintf(stderr, "mumblecrates: %s: %s\n", command, failure.what());
    if (notice_) notice_(command, failure.what());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mumblecrates: %s: %s\n", command, failure.what());
  }
  if (trace_)
    std::fprintf(stderr, "mumblecrates: trace %.3f end %s\n", monotonicMilliseconds(), command);
}

}  // namespace mc
