// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "CommandDispatcher.h"

#include <exception>

#include "MediaServices.h"
#include "Report.h"
#include "TraceLine.h"

namespace mc {

CommandDispatcher::CommandDispatcher(Notice notice, bool trace)
    : notice_(std::move(notice)), trace_(trace) {}

void CommandDispatcher::run(const char* command, const std::function<void()>& body) {
  // Once closed, a command does nothing at all, not even a trace stamp, so clicks or ticks queued
  // behind End are dropped.
  if (closed_) return;
  if (trace_) writeTraceLine(kProgramName, kTraceBegin, command);
  try {
    body();
  } catch (const LaunchFailure& failure) {
    report("%s: %s", command, failure.what());
    if (notice_) notice_(command, failure.what());
  } catch (const std::exception& failure) {
    report("%s: %s", command, failure.what());
  }
  // Caught failures still get their end stamp; anything thrown that is not a std::exception leaves
  // without one.
  if (trace_) writeTraceLine(kProgramName, kTraceEnd, command);
}

}  // namespace mc
