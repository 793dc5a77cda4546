// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// When a draining clip has been played out, as one table of event
// sequences: answers of the server (when each was asked for and came, what
// the server still held, the sink's latency), the drain and the server's
// word that it is done, corks and uncorks, and a move to another sink. Each
// row says when the clip will have been played out after its last event,
// which event (if any) says it has, and whether an answer is wanted then.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PlayOut.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Every moment in milliseconds from kT0.
const PlayOut::Time kT0 = PlayOut::Time{} + 1000s;

struct Event {
  enum class Kind { Drain, DrainDone, Cork, Uncork, Move, Answer };
  Kind kind;
  milliseconds at;  // an answer's: when it was asked for
  milliseconds came{};
  milliseconds held{};
  milliseconds latency{};
};

Event drain(milliseconds at) { return {Event::Kind::Drain, at}; }
Event drainDone(milliseconds at) { return {Event::Kind::DrainDone, at}; }
Event cork(milliseconds at) { return {Event::Kind::Cork, at}; }
Event uncork(milliseconds at) { return {Event::Kind::Uncork, at}; }
Event move(milliseconds at) { return {Event::Kind::Move, at}; }
Event answer(milliseconds asked, milliseconds came, milliseconds held, milliseconds latency) {
  return {Event::Kind::Answer, asked, came, held, latency};
}

constexpr int kNever = -1;

struct Row {
  const char* name;
  std::vector<Event> events;
  std::optional<milliseconds> playedOutBy;  // after the last event
  int endedBy = kNever;                     // the event that says it has played out
  bool wantsAnswer = false;                 // after the last event
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    // Draining uncorked: the first answer reckons the clip played out once
    // the sink has taken the server's 1.5 s and played out its own 0.8 s,
    // counted from when the answer came.
    {"draining_reckons_from_the_first_answer",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms)},
     2310ms},
    {"an_answer_asked_at_the_reckoned_moment_showing_all_taken_ends_it",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), answer(2310ms, 2330ms, 0ms, 400ms)},
     {},
     2},
    {"an_answer_asked_after_it_showing_all_taken_ends_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), answer(1300ms, 1310ms, 0ms, 20ms)},
     {},
     2},
    // Asked for a moment too soon, all taken or not: the clip plays on.
    {"an_answer_asked_before_the_reckoned_moment_does_not_end_it",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), answer(2309ms, 2320ms, 0ms, 5ms)},
     2310ms},
    {"the_first_answer_showing_all_taken_does_not_end_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms)},
     810ms},
    // Once the sink has taken everything, its latency grows with the silence
    // it renders after the clip: the reckoning is never put off by it.
    {"silence_rendered_after_the_clip_never_puts_the_reckoning_off",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), answer(500ms, 510ms, 0ms, 1900ms)},
     810ms},
    {"a_later_answer_showing_all_taken_may_bring_it_forward",
     {drain(0ms), answer(0ms, 10ms, 300ms, 800ms), answer(500ms, 510ms, 0ms, 400ms)},
     910ms},
    // A sink that has not taken everything yet (one that stood still) is
    // reckoned afresh, later than before.
    {"a_sink_yet_to_take_everything_reckons_afresh",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), answer(2400ms, 2410ms, 200ms, 100ms)},
     2710ms},
    // Before the drain the server still had more to come: nothing reckons.
    {"before_the_drain_nothing_is_reckoned", {answer(0ms, 10ms, 0ms, 800ms)}, {}},
    {"an_answer_asked_before_the_drain_tells_nothing_and_another_is_wanted",
     {drain(100ms), answer(0ms, 150ms, 0ms, 800ms)},
     {},
     kNever,
     true},
    {"the_drain_wants_an_answer", {drain(0ms)}, {}, kNever, true},
    // A cork voids the reckoning, and nothing reckons while corked: the
    // answers then may show everything taken long after the old moment.
    {"a_cork_voids_the_reckoning",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), cork(2000ms)},
     {}},
    {"answers_while_corked_tell_nothing",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), cork(2000ms),
      answer(2400ms, 2410ms, 0ms, 50ms)},
     {}},
    {"the_uncork_wants_an_answer",
     {drain(0ms), answer(0ms, 10ms, 1500ms, 800ms), cork(2000ms), uncork(2500ms)},
     {},
     kNever,
     true},
    // The cork before the end: the server took everything before the cork,
    // and the sink plays the 0.8 s it still held only after the uncork. An
    // answer asked for after the old moment, showing everything taken, no
    // longer ends the clip there: the first after the uncork reckons afresh.
    {"after_the_uncork_the_old_moment_no_longer_ends_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), cork(500ms), uncork(1000ms),
      answer(1000ms, 1010ms, 0ms, 800ms)},
     1810ms},
    {"an_answer_asked_before_the_uncork_tells_nothing",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), cork(500ms), uncork(1000ms),
      answer(900ms, 1010ms, 0ms, 800ms)},
     {},
     kNever,
     true},
    {"uncorked_it_ends_once_played_out",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), cork(500ms), uncork(1000ms),
      answer(1000ms, 1010ms, 0ms, 800ms), answer(1300ms, 1310ms, 0ms, 500ms),
      answer(1810ms, 1820ms, 0ms, 200ms)},
     {},
     6},
    {"corked_when_the_drain_began_it_waits_for_the_uncork",
     {cork(0ms), drain(100ms), answer(150ms, 160ms, 0ms, 800ms), uncork(900ms),
      answer(900ms, 910ms, 400ms, 600ms)},
     1910ms},
    // A move: the new sink has a latency of its own.
    {"a_move_voids_the_reckoning_and_wants_an_answer",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), move(400ms)},
     {},
     kNever,
     true},
    {"after_a_move_the_old_moment_no_longer_ends_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), move(400ms), answer(300ms, 420ms, 0ms, 800ms),
      answer(420ms, 430ms, 0ms, 1500ms), answer(900ms, 905ms, 0ms, 1400ms)},
     1930ms},
    {"after_a_move_it_ends_on_the_new_sink",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), move(400ms), answer(420ms, 430ms, 0ms, 1500ms),
      answer(1930ms, 1940ms, 0ms, 100ms)},
     {},
     4},
    // The server's word that the drain is done ends an undisturbed drain,
    // whatever was reckoned, or before any answer came.
    {"the_drain_done_ends_an_undisturbed_drain",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), drainDone(700ms)},
     {},
     2},
    {"the_drain_done_before_any_answer_ends_it", {drain(0ms), drainDone(300ms)}, {}, 1},
    {"a_cork_and_uncork_before_the_drain_leave_its_word_standing",
     {cork(0ms), uncork(500ms), drain(600ms), drainDone(900ms)},
     {},
     3},
    // Once the drain was disturbed, the server says it is done as soon as
    // the sink has taken the rest again: only the answers end the clip.
    {"after_a_cork_the_drain_done_does_not_end_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), cork(500ms), uncork(1000ms),
      answer(1000ms, 1010ms, 0ms, 800ms), drainDone(1011ms)},
     1810ms},
    {"after_a_cork_the_answers_end_it_past_the_drain_done",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), cork(500ms), uncork(1000ms),
      answer(1000ms, 1010ms, 0ms, 800ms), drainDone(1011ms), answer(1810ms, 1815ms, 0ms, 5ms)},
     {},
     6},
    {"after_an_uncork_the_drain_done_before_an_answer_wants_one",
     {drain(0ms), cork(500ms), uncork(1000ms), drainDone(1002ms)},
     {},
     kNever,
     true},
    {"corked_when_the_drain_began_its_word_does_not_end_it",
     {cork(0ms), drain(100ms), uncork(900ms), answer(900ms, 910ms, 0ms, 600ms), drainDone(911ms)},
     1510ms},
    {"after_a_move_the_drain_done_does_not_end_it",
     {drain(0ms), answer(0ms, 10ms, 0ms, 800ms), move(400ms), answer(420ms, 430ms, 0ms, 1500ms),
      drainDone(440ms)},
     1930ms},
};

class PlayOutTest : public testing::TestWithParam<Row> {};

TEST_P(PlayOutTest, Reckons) {
  const Row& row = GetParam();
  PlayOut playOut;
  for (size_t i = 0; i < row.events.size(); ++i) {
    const Event& e = row.events[i];
    const PlayOut::Time at = kT0 + e.at;
    switch (e.kind) {
      case Event::Kind::Drain:
        playOut.drain(at);
        break;
      case Event::Kind::DrainDone:
        EXPECT_EQ(playOut.drainDone(), static_cast<int>(i) == row.endedBy) << "event " << i;
        break;
      case Event::Kind::Cork:
        playOut.cork(at);
        break;
      case Event::Kind::Uncork:
        playOut.uncork(at);
        break;
      case Event::Kind::Move:
        playOut.move(at);
        break;
      case Event::Kind::Answer:
        // Only the row's ending event says the clip has played out.
        EXPECT_EQ(playOut.answered({at, kT0 + e.came, e.held, e.latency}),
                  static_cast<int>(i) == row.endedBy)
            << "event " << i;
        break;
    }
    EXPECT_EQ(playOut.playedOut(), row.endedBy != kNever && static_cast<int>(i) >= row.endedBy)
        << "event " << i;
  }
  if (row.endedBy != kNever) {
    EXPECT_EQ(row.endedBy, static_cast<int>(row.events.size()) - 1) << "the row ends at its end";
    EXPECT_FALSE(playOut.wantsAnswer());
    return;
  }
  const std::optional<PlayOut::Time> expected =
      row.playedOutBy ? std::optional(kT0 + *row.playedOutBy) : std::nullopt;
  EXPECT_EQ(playOut.playedOutBy(), expected);
  EXPECT_EQ(playOut.wantsAnswer(), row.wantsAnswer);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayOutTest, testing::ValuesIn(kRows),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Once played out it stays so, whatever comes after.
TEST(PlayOut, PlayedOutStaysPlayedOut) {
  PlayOut playOut;
  playOut.drain(kT0);
  EXPECT_FALSE(playOut.answered({kT0, kT0 + 10ms, 0ms, 800ms}));
  EXPECT_TRUE(playOut.answered({kT0 + 900ms, kT0 + 910ms, 0ms, 10ms}));
  playOut.cork(kT0 + 1000ms);
  EXPECT_TRUE(playOut.answered({kT0 + 1100ms, kT0 + 1110ms, 500ms, 800ms}));
  EXPECT_TRUE(playOut.drainDone());
  EXPECT_TRUE(playOut.playedOut());
  EXPECT_FALSE(playOut.wantsAnswer());
}

}  // namespace
}  // namespace mc
