// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Plays a clip the way the stop sign plays its farewell (the sound call,
// waiting for the end) several times, and prints how long each call took in
// milliseconds, one a line; then, on stderr, the CPU the process used.
//
// usage: end-of-clip FILE TIMES

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "PulseEngine.h"
#include "WaveSound.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: end-of-clip FILE TIMES\n");
    return 2;
  }
  mc::PulseEngine engine;
  mc::WaveSound sound(engine, "");
  const int times = std::stoi(argv[2]);
  for (int i = 0; i < times; ++i) {
    const auto called = std::chrono::steady_clock::now();
    sound.sndPlaySoundA(argv[1], mc::SND_SYNC);
    const auto returned = std::chrono::steady_clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(returned - called).count());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sink goes idle
  }
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
  };
  std::fprintf(stderr, "cpu_ms %.1f\n", ms(used.ru_utime) + ms(used.ru_stime));
  return 0;
}
