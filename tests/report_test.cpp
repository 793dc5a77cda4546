// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Reports never wait on standard error: the bounded queue that drops and
// counts what does not fit, and the real writer thread against a real pipe
// that nobody reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PipeFill.h"
#include "Report.h"
#include "ReportQueue.h"
#include "ReportWriter.h"
#include "TimingSlack.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double slackMs() { return ::test::timingSlackMs(); }

std::vector<std::string> numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i) + "\n");
  return lines;
}

// Everything the queue gives, in order, until it has nothing.
std::vector<std::string> takeAll(ReportQueue& queue) {
  std::vector<std::string> out;
  while (const std::optional<std::string> line = queue.take()) out.push_back(*line);
  return out;
}

struct QueueCase {
  const char* what;
  ReportQueue::Bounds bounds;
  std::vector<std::string> pushed;
  std::size_t dropped;
  std::vector<std::string> written;
};

void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.what; }

class ReportQueueCases : public testing::TestWithParam<QueueCase> {};

TEST_P(ReportQueueCases, KeepsWhatFitsAndTellsTheDropsFirst) {
  const QueueCase& c = GetParam();
  ReportQueue queue(c.bounds);
  std::size_t refused = 0;
  for (const std::string& line : c.pushed) refused += queue.push(line) ? 0u : 1u;
  EXPECT_EQ(refused, c.dropped);
  EXPECT_EQ(queue.dropped(), c.dropped);
  EXPECT_FALSE(queue.empty());
  EXPECT_EQ(takeAll(queue), c.written);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.dropped(), 0u);
}

std::vector<std::string> withNote(const std::string& note, std::vector<std::string> lines) {
  lines.insert(lines.begin(), note);
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ReportQueueCases,
    testing::Values(
        QueueCase{"room for every line", {3, 100}, {"a\n", "b\n", "c\n"}, 0, {"a\n", "b\n", "c\n"}},
        QueueCase{"one line too many",
                  {2, 100},
                  {"a\n", "b\n", "c\n"},
                  1,
                  {"mumblecrates: 1 message dropped\n", "a\n", "b\n"}},
        QueueCase{"several too many",
                  {1, 100},
                  {"a\n", "b\n", "c\n", "d\n"},
                  3,
                  {"mumblecrates: 3 messages dropped\n", "a\n"}},
        // The bytes run out first; a shorter line after a dropped one still fits.
        QueueCase{"bytes",
                  {10, 6},
                  {"aaa\n", "bbbb\n", "c\n", "d\n"},
                  2,
                  {"mumblecrates: 2 messages dropped\n", "aaa\n", "c\n"}},
        QueueCase{"a line longer than the byte bound, alone",
                  {4, 4},
                  {"longer than four\n", "x\n"},
                  1,
                  {"mumblecrates: 1 message dropped\n", "longer than four\n"}},
        QueueCase{"the player's bounds: 64 short lines",
                  {},
                  numbered(66),
                  2,
                  withNote("mumblecrates: 2 messages dropped\n", numbered(64))},
        QueueCase{"the player's bounds: 16 KiB of long lines",
                  {},
                  std::vector<std::string>(20, std::string(1023, 'x') + "\n"),
                  4,
                  withNote("mumblecrates: 4 messages dropped\n",
                           std::vector<std::string>(16, std::string(1023, 'x') + "\n"))}));

TEST(ReportQueue, CountsAgainFromNothingOnceTheDropsAreTold) {
  ReportQueue queue({2, 100});
  for (const char* line : {"a\n", "b\n", "c\n"}) queue.push(line);
  EXPECT_EQ(queue.take(), "mumblecrates: 1 message dropped\n");
  EXPECT_EQ(queue.take(), "a\n");
  // One place freed: d fits, e and f do not.
  for (const char* line : {"d\n", "e\n", "f\n"}) queue.push(line);
  EXPECT_EQ(takeAll(queue),
            (std::vector<std::string>{"mumblecrates: 2 messages dropped\n", "b\n", "d\n"}));
  EXPECT_EQ(queue.take(), std::nullopt);
}

// All a pipe gives until every write end is closed, or nothing more comes
// for `quiet`.
std::string readToEnd(int readEnd, std::chrono::milliseconds quiet) {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd in{readEnd, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);  // the filler is newlines alone
  return lines;
}

// What the child saw of its own calls.
struct ChildTimes {
  double reportsMs = -1;  // all its report() calls together
  double flushMs = -1;    // flushReports with its deadline kFlushWait away
  bool flushed = false;   // what that flushReports said
};

constexpr auto kFlushWait = 300ms;

struct WriterCase {
  const char* what;
  bool full;         // the pipe is full before the first report
  bool nonBlocking;  // standard error is opened O_NONBLOCK
  int lines;
  std::size_t width;  // of each report, before the program's name and newline
};

// The report of line i: its number, padded to width.
std::string payload(int i, std::size_t width) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d ", i);
  std::string text = number;
  text.resize(width, 'x');
  return text;
}

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.what; }

// A line as the checks compare it: "#i" for the report of line i, else the
// line itself, cut short.
std::string summary(const std::string& line, std::size_t width) {
  const std::string prefix = "mumblecrates: ";
  if (line.size() == prefix.size() + width && line.starts_with(prefix)) {
    const int i = std::atoi(line.c_str() + prefix.size());
    if (line.substr(prefix.size()) == payload(i, width)) return "#" + std::to_string(i);
  }
  return line.substr(0, 80);
}

class ReportWriterCases : public testing::TestWithParam<WriterCase> {};

// The writer is one per process and writes to fd 2: a forked child runs it,
// its fd 2 the pipe, and sends back how long its calls took.
TEST_P(ReportWriterCases, AReportNeverWaitsAndWhatFitsArrivesWholeAndInOrder) {
  const WriterCase& c = GetParam();
  int err[2];
  int times[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(times, O_CLOEXEC), 0);
  const std::size_t filler = c.full ? test::fillPipe(err[1]) : 0;
  if (c.nonBlocking) ::fcntl(err[1], F_SETFL, ::fcntl(err[1], F_GETFL) | O_NONBLOCK);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err[1], STDERR_FILENO);
    startReportWriter();
    ChildTimes t;
    const auto began = Clock::now();
    for (int i = 0; i < c.lines; ++i) report("%s", payload(i, c.width).c_str());
    const auto reported = Clock::now();
    t.flushed = flushReports(reported + kFlushWait);
    t.reportsMs = std::chrono::duration<double, std::milli>(reported - began).count();
    t.flushMs = std::chrono::duration<double, std::milli>(Clock::now() - reported).count();
    [[maybe_unused]] const ssize_t sent = ::write(times[1], &t, sizeof t);
    // Until the test has read everything, or gives up.
    flushReports(Clock::now() + 30s);
    ::_exit(0);
  }
  ::close(err[1]);
  ::close(times[1]);

  // A report() that waits on the full pipe never sends its times.
  ChildTimes t;
  pollfd sent{times[0], POLLIN, 0};
  const bool answered = ::poll(&sent, 1, 10000) == 1 &&
                        ::read(times[0], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
  const std::string text = answered ? readToEnd(err[0], 10s) : "";
  if (!answered) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(err[0]);
  ::close(times[0]);
  ASSERT_TRUE(answered) << c.what << ": report() waited on standard error";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;

  // 200 ms for a burst of reports judges the whole burst at once, leaving
  // room for a busy scheduler; a report that waited for the pipe would
  // wait for ever.
  EXPECT_LT(t.reportsMs, 200 + slackMs()) << c.what << ": " << c.lines << " reports";
  const double waitMs = std::chrono::duration<double, std::milli>(kFlushWait).count();
  if (c.full) {
    EXPECT_FALSE(t.flushed) << c.what;
    EXPECT_GE(t.flushMs, waitMs) << c.what << ": it gave up before its deadline";
    EXPECT_LT(t.flushMs, waitMs + 100 + slackMs()) << c.what << ": it waited past its deadline";
  } else {
    EXPECT_TRUE(t.flushed) << c.what;
    EXPECT_LT(t.flushMs, waitMs) << c.what << ": it waited with nothing left to write";
  }

  // The filler, then the lines: each whole, in order, and nothing else.
  ASSERT_GE(text.size(), filler);
  EXPECT_EQ(text.substr(0, filler), std::string(filler, '\n'));
  std::vector<std::string> got;
  for (const std::string& line : linesOf(text.substr(filler)))
    got.push_back(summary(line, c.width));
  const auto numbers = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back("#" + std::to_string(i));
    return out;
  };
  if (!c.full) {
    EXPECT_EQ(got, numbers(0, c.lines)) << c.what;
    return;
  }
  // The count of the dropped lines comes first once the writer can write:
  // before the first line, if the queue filled before the writer took it,
  // or else after it, the line the writer held while the pipe was full.
  const int room = static_cast<int>(std::min(
      ReportQueue::kMaxLines, ReportQueue::kMaxBytes / (c.width + sizeof "mumblecrates: \n" - 1)));
  const auto dropped = [&](int kept) {
    return "mumblecrates: " + std::to_string(c.lines - kept) + " messages dropped";
  };
  std::vector<std::string> noteFirst = numbers(0, room);
  noteFirst.insert(noteFirst.begin(), dropped(room));
  std::vector<std::string> lineFirst = numbers(0, room + 1);
  lineFirst.insert(lineFirst.begin() + 1, dropped(room + 1));
  EXPECT_TRUE(got == noteFirst || got == lineFirst)
      << c.what << ": " << testing::PrintToString(got) << "\nnot "
      << testing::PrintToString(noteFirst) << "\nnor " << testing::PrintToString(lineFirst);
}

INSTANTIATE_TEST_SUITE_P(
    StandardError, ReportWriterCases,
    testing::Values(WriterCase{"a full pipe", true, false, 100, 20},
                    WriterCase{"a full pipe opened non-blocking", true, true, 100, 20},
                    WriterCase{"a full pipe, long lines", true, false, 40, 1000},
                    WriterCase{"a pipe with room", false, false, 50, 20}));

// Until the writer starts, report() writes the line itself, before it
// returns: the line comes before what the child writes next.
TEST(ReportWriter, UntilItStartsAReportIsWrittenBeforeItReturns) {
  int err[2];
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(err[1], STDERR_FILENO);
    report("before the writer");
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "after\n", 6);
    ::_exit(flushReports(Clock::now()) ? 0 : 1);
  }
  ::close(err[1]);
  const std::string text = readToEnd(err[0], 10s);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nothing to wait for";
  EXPECT_EQ(text, "mumblecrates: before the writer\nafter\n");
}

}  // namespace
}  // namespace mc
