// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// mc-bench: the measuring half of bench/run-all.sh. It drives the player and
// the command-line peers on the private test services (scripts/
// test-services.sh), listens to the null sink (LiveSinkRecorder) and writes
// one CSV row a trial. The shell scripts around it make the clips and sum up.
// Every time is on std::chrono::steady_clock, the clock of the player's
// MUMBLECRATES_TRACE stamps.
//
// Subcommands (options after the name, "--key value"):
//   latency  --runs N --players ours,paplay,aplay,play --clip F --player BIN
//            --dir D --csv OUT
//     Interleaved trials: a real double-click (XTest) on the player's first
//     entry, or the launch of a peer on clip F; the delay to the first sample.
//   play     --runs N --players ... --clip F --player BIN --dir D --csv OUT
//            [--seconds S]
//     Whole clips: the recorded length and gaps of each playing, and the CPU
//     time the player spent on it.
//   startup  --runs N --csv OUT --case NAME DIR BIN [--case ...]
//     Launch to first painted frame (the test-only paint stamp), and peak RSS.
//   window   --label L --player BIN --dir D --action none|autoplay|dblclick
//            --seconds S --csv OUT [--settle S] [--expect-sound 1]
//            [--drive-root D]
//     One player window: its CPU time and memory over S seconds after the
//     action.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>

#include "BenchOptions.h"
#include "Measurements.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr, "usage: mc-bench latency|play|startup|window --key value...\n");
    return 2;
  }
  try {
    const std::string command = argv[1];
    const mc::bench::BenchOptions options(argc, argv, 2);
    if (command == "latency") return mc::bench::measureClickToSound(options);
    if (command == "play") return mc::bench::measureWholeClips(options);
    if (command == "startup") return mc::bench::measureStartUp(options);
    if (command == "window") return mc::bench::measureWindowCost(options);
    std::fprintf(stderr, "mc-bench: unknown subcommand %s\n", command.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mc-bench: %s\n", e.what());
    return 1;
  }
}
