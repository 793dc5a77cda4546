// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// When the sound engine gives a clip up, and when it asks where the server's
// play stands, as one table: each phase, progress on either side of each
// bound, a look under way, a cork the server asked for, and a drained clip
// that the sink will have played out.

#include <gtest/gtest.h>

#include <ostream>

#include "EngineOptions.h"
#include "StallPolicy.h"

namespace mc {
namespace {

using namespace std::chrono_literals;
using Action = StallVerdict::Action;
using Phase = VoiceTimes::Phase;

struct Row {
  const char* name;
  VoiceTimes times;
  Action action;
  std::chrono::milliseconds recheckIn;  // for Keep and Ask
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The player's own bounds: connect 1 s, ask after 1 s, stall 2 s.
const EngineOptions kOptions{};

const Row kRows[] = {
    {"connecting_within_the_bound", {Phase::Connecting, 400ms, 400ms}, Action::Keep, 600ms},
    {"connecting_at_the_bound", {Phase::Connecting, 1000ms, 1000ms}, Action::Outage, 0ms},
    {"stream_coming_up_within_the_bound", {Phase::Creating, 999ms, 999ms}, Action::Keep, 1ms},
    {"stream_coming_up_past_the_bound", {Phase::Creating, 1500ms, 1500ms}, Action::End, 0ms},
    // Who missed the bound: a server that answered something else since
    // the stream was asked for leaves it the clip's own failure; one that
    // answered nothing is out, for every voice.
    {"stream_late_on_a_server_that_answers_nothing",
     {Phase::Creating, 1000ms, 1000ms, false, false, {}, true},
     Action::Outage,
     0ms},
    {"stream_coming_up_on_a_silent_server_within_the_bound",
     {Phase::Creating, 900ms, 900ms, false, false, {}, true},
     Action::Keep,
     100ms},
    // Progress before the phase began is no reason to wait longer in it.
    {"stream_late_however_recent_the_last_request",
     {Phase::Creating, 1000ms, 0ms},
     Action::End,
     0ms},
    // While the server keeps asking for sound nothing is asked: the look
    // waits until it has been quiet for askAfter. From then on it is asked
    // every half askAfter, so that two answers apart (which alone tell a
    // stream that plays out its buffer from a stuck one) come in time.
    {"flowing_with_recent_requests_waits_until_quiet",
     {Phase::Flowing, 30s, 150ms},
     Action::Keep,
     850ms},
    {"flowing_quiet_for_askAfter_asks", {Phase::Flowing, 30s, 1000ms}, Action::Ask, 500ms},
    {"flowing_quiet_asks_no_later_than_the_limit",
     {Phase::Flowing, 30s, 1500ms},
     Action::Ask,
     500ms},
    {"flowing_quiet_near_the_limit_rechecks_at_it",
     {Phase::Flowing, 30s, 1800ms},
     Action::Ask,
     200ms},
    {"asked_already_waits_for_the_answer",
     {Phase::Flowing, 30s, 1500ms, true},
     Action::Keep,
     500ms},
    {"no_progress_for_the_stall_limit", {Phase::Flowing, 30s, 2000ms, true}, Action::End, 0ms},
    {"no_progress_and_never_asked", {Phase::Flowing, 30s, 2500ms}, Action::End, 0ms},
    {"no_progress_and_the_look_unanswered",
     {Phase::Flowing, 30s, 2000ms, true, false, {}, true},
     Action::Outage,
     0ms},
    {"the_look_unanswered_within_the_limit",
     {Phase::Flowing, 30s, 1500ms, true, false, {}, true},
     Action::Keep,
     500ms},
    // A cork is obeyed, but a corked clip counts as stalled: nothing to ask,
    // and it ends at the stall limit like any other.
    {"corked_within_the_limit", {Phase::Flowing, 30s, 1200ms, false, true}, Action::Keep, 800ms},
    {"corked_past_the_limit", {Phase::Flowing, 30s, 2000ms, false, true}, Action::End, 0ms},
    // Draining, once the sink has taken the whole clip: it is looked at
    // when it will have played that out, not before, and a look then asks.
    {"played_out_sooner_than_quiet",
     {Phase::Flowing, 30s, 300ms, false, false, 200ms},
     Action::Keep,
     200ms},
    {"played_out_later_than_quiet",
     {Phase::Flowing, 30s, 300ms, false, false, 1500ms},
     Action::Keep,
     700ms},
    {"played_out_now_asks", {Phase::Flowing, 30s, 300ms, false, false, 0ms}, Action::Ask, 500ms},
    {"quiet_and_played_out_soon_looks_again_then",
     {Phase::Flowing, 30s, 1200ms, false, false, 100ms},
     Action::Ask,
     100ms},
    {"played_out_past_asks_no_later_than_the_limit",
     {Phase::Flowing, 30s, 1800ms, false, false, -5ms},
     Action::Ask,
     200ms},
    {"played_out_asked_waits_for_the_answer",
     {Phase::Flowing, 30s, 300ms, true, false, 0ms},
     Action::Keep,
     1700ms},
    {"played_out_but_corked_waits_for_the_limit",
     {Phase::Flowing, 30s, 300ms, false, true, 0ms},
     Action::Keep,
     1700ms},
    {"played_out_yet_no_progress_for_the_limit",
     {Phase::Flowing, 30s, 2000ms, false, false, 0ms},
     Action::End,
     0ms},
    // The phase's age alone never ends a flowing clip: long clips play on.
    {"an_hour_into_a_clip_that_flows", {Phase::Flowing, 3600s, 10ms, true}, Action::Keep, 1990ms},
};

class StallPolicyTest : public testing::TestWithParam<Row> {};

TEST_P(StallPolicyTest, Decides) {
  const Row& row = GetParam();
  const StallVerdict verdict = judgeVoice(row.times, kOptions);
  EXPECT_EQ(verdict.action, row.action);
  if (row.action == Action::Keep || row.action == Action::Ask) {
    EXPECT_EQ(verdict.recheckIn, row.recheckIn);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StallPolicyTest, testing::ValuesIn(kRows),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Every Keep or Ask comes back before the clip could be overdue: following
// the rechecks, a voice without progress ends exactly at its bound.
TEST(StallPolicy, RechecksLandOnTheBound) {
  for (const Phase phase : {Phase::Connecting, Phase::Creating, Phase::Flowing}) {
    VoiceTimes t{phase};
    int steps = 0;
    for (;;) {
      const StallVerdict v = judgeVoice(t, kOptions);
      if (v.action == Action::End || v.action == Action::Outage) break;
      ASSERT_GT(v.recheckIn.count(), 0);
      ASSERT_LT(++steps, 10);
      if (v.action == Action::Ask) t.asked = true;
      t.inPhase += v.recheckIn;
      t.sinceProgress += v.recheckIn;
    }
    const auto bound = phase == Phase::Flowing ? kOptions.stallLimit : kOptions.connectTimeout;
    EXPECT_EQ(phase == Phase::Flowing ? t.sinceProgress : t.inPhase, bound);
  }
}

}  // namespace
}  // namespace mc
