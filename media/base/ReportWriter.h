// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// The thread that writes reports to standard error, so that no other thread
// ever waits on it: a pipe nobody reads or a terminal paused with Ctrl+S
// holds up this thread alone. report() (Report.h) hands it each line through
// a bounded queue (ReportQueue.h); until it is started, report() writes
// itself, as programs without threads (the decoder, the tools) need.

#include <chrono>
#include <string>

namespace mc {

// Starts the writer; once, from main, before the threads that report. Its
// state is made once and never freed, and the thread is never joined, so
// that exit never waits for a writer stuck in write(2) nor pulls its state
// from under it. If the thread cannot start, reports stay synchronous.
void startReportWriter();

// Waits until every line handed over so far has been written, or until
// `by`, whichever comes first; never longer. Whether everything was
// written. Without a writer there is nothing to wait for.
bool flushReports(std::chrono::steady_clock::time_point by);

// For report(): hands the writer one whole line (taking it), or drops and
// counts it if the queue is full. False, and the line left as it was, if no
// writer runs: the caller writes it then.
bool handToReportWriter(std::string& line);

}  // namespace mc
