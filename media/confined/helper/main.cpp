// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// mumblecrates-decoder: opens, probes and decodes clips for the player, one
// at a time, confined (DecoderSandbox.h). The player starts it with the
// descriptors DecoderProtocol.h names; it is no program for people to run.

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeService.h"
#include "DecoderProtocol.h"
#include "DecoderSandbox.h"
#include "SharedRing.h"

int main(int argc, char* argv[]) {
  using namespace mc::decoder;
  // It goes with the player, even while stuck in a clip that never ends.
  const std::string parentFlag = "--parent=";
  const std::string arg = argc > 1 ? argv[1] : "";
  if (arg.rfind(parentFlag, 0) != 0) {
    std::fprintf(stderr, "mumblecrates-decoder: the player starts it (--parent=PID)\n");
    return 2;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != static_cast<pid_t>(std::atol(arg.c_str() + parentFlag.size()))) return 1;
  for (const int fd : {kControlFd, kRingFd, kSoundFd, kRoomFd}) {
    if (::fcntl(fd, F_GETFD) < 0) {
      std::fprintf(stderr,
                   "mumblecrates-decoder: started without descriptor %d; "
                   "the player starts it\n",
                   fd);
      return 2;
    }
  }
  const RingMapping ring(kRingFd);
  if (!ring) {
    std::fprintf(stderr, "mumblecrates-decoder: cannot map its ring\n");
    return 1;
  }
  std::string why;
  if (!confineDecoder(why)) {
    std::fprintf(stderr, "mumblecrates-decoder: cannot confine itself: %s\n", why.c_str());
    return 1;
  }
  serveSessions(ring);
  // Straight out: no exit handlers (a leak checker, say) run under the filter.
  ::_exit(0);
}
