// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Two tools of bench/end-of-clip.sh in one program.
//
// end-of-clip FILE TIMES
//   Plays a clip the way the stop sign plays its farewell (the sound call,
//   waiting for the end) several times, and prints how long each call took
//   in milliseconds, one a line. Then, on stderr, what the process cost: its
//   CPU clock and its wake-ups (voluntary context switches), in all and by
//   thread.
//
// end-of-clip --cost COMMAND [ARGS...]
//   Runs COMMAND and prints, on stderr, what the whole process cost from its
//   start to its end, read the same way for any program: wall time, CPU
//   time (user and system, from wait4: the scheduler's own count, not clock
//   ticks) and wake-ups.

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConfinedClips.h"
#include "PulseEngine.h"
#include "WaveSound.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000;
}

struct ThreadCost {
  double cpuMs = 0;  // from the scheduler's count (schedstat)
  long wakeups = 0;  // voluntary context switches
};

ThreadCost costOf(const std::string& tid) {
  ThreadCost c;
  const std::string dir = "/proc/self/task/" + tid;
  std::ifstream sched(dir + "/schedstat");
  double ns = 0;
  if (sched >> ns) c.cpuMs = ns / 1e6;
  std::ifstream status(dir + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.wakeups = std::atol(line.c_str() + 24);
  return c;
}

// The threads in the order they were started: the main thread, then the
// decoders' supervisor, then the engine's sound loop.
std::vector<ThreadCost> costByThread() {
  std::vector<int> tids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') tids.push_back(std::atoi(e->d_name));
    ::closedir(dir);
  }
  std::sort(tids.begin(), tids.end());
  std::vector<ThreadCost> out;
  for (const int tid : tids) out.push_back(costOf(std::to_string(tid)));
  return out;
}

double processCpuMs() {
  timespec cpu{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) * 1000 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

// The CPU the decoder processes have spent, in nanoseconds as the
// scheduler counts them (/proc/PID/schedstat; a decoder has one thread).
double decodersCpuMs(const mc::decoder::ConfinedClips& clips) {
  double total = 0;
  for (const pid_t pid : clips.decoderProcesses()) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    if (stat >> ns) total += ns / 1e6;
  }
  return total;
}

// The player starts its decoders once its window shows, before any clip.
void waitForDecoders(mc::decoder::ConfinedClips& clips, int decoders) {
  clips.start();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (clips.freeDecoders() < decoders && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int play(const char* file, int times) {
  mc::decoder::DecoderOptions decoders;
  decoders.program = MC_DECODER_BINARY;
  mc::decoder::ConfinedClips clips(decoders);
  waitForDecoders(clips, decoders.decoders);
  mc::PulseEngine engine;
  mc::WaveSound sound(engine, clips);
  // The calls count what the decoders spend meanwhile too.
  const double before = processCpuMs() + decodersCpuMs(clips);
  double calls = 0;
  for (int i = 0; i < times; ++i) {
    const auto called = Clock::now();
    sound.sndPlaySoundA(file, mc::SND_SYNC);
    const auto returned = Clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(returned - called).count());
    std::fflush(stdout);
    calls = processCpuMs() + decodersCpuMs(clips) - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sink goes idle
  }
  // The calls alone (the first one connects; the decoders' CPU included),
  // then the process so far.
  std::fprintf(stderr, "calls_cpu_ms %.2f\ncpu_ms %.2f\ndecoders_cpu_ms %.2f\n", calls,
               processCpuMs(), decodersCpuMs(clips));
  const std::vector<ThreadCost> t = costByThread();
  if (t.size() >= 3) {
    ThreadCost supervisor;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      supervisor.cpuMs += t[i].cpuMs;
      supervisor.wakeups += t[i].wakeups;
    }
    std::fprintf(stderr,
                 "threads main %.2f ms %ld wakeups, supervisor %.2f ms %ld, loop %.2f ms %ld\n",
                 t.front().cpuMs, t.front().wakeups, supervisor.cpuMs, supervisor.wakeups,
                 t.back().cpuMs, t.back().wakeups);
  }
  return 0;
}

int cost(char* argv[]) {
  const auto started = Clock::now();
  pid_t pid = 0;
  if (const int err = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); err != 0) {
    std::fprintf(stderr, "end-of-clip: cannot run %s\n", argv[0]);
    return 2;
  }
  int status = 0;
  rusage used{};
  if (::wait4(pid, &status, 0, &used) < 0) {
    std::fprintf(stderr, "end-of-clip: lost %s\n", argv[0]);
    return 2;
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  std::fprintf(stderr, "cost wall_ms %.1f cpu_ms %.2f wakeups %ld\n", wall,
               ms(used.ru_utime) + ms(used.ru_stime), used.ru_nvcsw);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 3 && std::string(argv[1]) == "--cost") return cost(argv + 2);
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: end-of-clip FILE TIMES\n"
                 "       end-of-clip --cost COMMAND [ARGS...]\n");
    return 2;
  }
  return play(argv[1], std::atoi(argv[2]));
}
