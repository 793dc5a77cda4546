// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DecoderSandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace mc::decoder {
namespace {

struct FilterDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

// Calls allowed whatever their arguments.
constexpr int kPlainCalls[] = {
    // Reading what is open, and closing it.
    SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek),
    SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(stat), SCMP_SYS(lstat),
    SCMP_SYS(statx),
    // Writing to what it was given: its socket, its eventfds, stderr. It can
    // open nothing for writing, so these are all it can write to.
    SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(recvmsg),
    SCMP_SYS(recvfrom),
    // Memory (mmap and mprotect below, without PROT_EXEC), waiting, time.
    SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise), SCMP_SYS(futex),
    SCMP_SYS(poll), SCMP_SYS(ppoll), SCMP_SYS(clock_gettime), SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep), SCMP_SYS(getrandom), SCMP_SYS(sched_yield),
    // Its own identity and signals, and the way out.
    SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(restart_syscall), SCMP_SYS(exit),
    SCMP_SYS(exit_group)};

bool allow(void* ctx, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
  return seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, call, static_cast<unsigned>(args.size()),
                                args.size() == 0 ? nullptr : args.begin()) == 0;
}

constexpr scmp_datum_t kWriteOrCreate = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND;

bool addRules(void* ctx) {
  for (const int call : kPlainCalls)
    if (!allow(ctx, call)) return false;
  const auto pid = static_cast<scmp_datum_t>(::getpid());
  // Read-only opens: every bit that writes or creates is clear.
  return allow(ctx, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, kWriteOrCreate, 0)}) &&
         allow(ctx, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, kWriteOrCreate, 0)}) &&
         // Memory that can never run code.
         allow(ctx, SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}) &&
         allow(ctx, SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)}) &&
         // Flags of its own descriptors, and whether stderr is a terminal.
         allow(ctx, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, F_GETFL)}) &&
         allow(ctx, SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, F_GETFD)}) &&
         allow(ctx, SCMP_SYS(ioctl), {SCMP_A1(SCMP_CMP_EQ, TCGETS)}) &&
         // abort() signals the process itself, and nothing else.
         allow(ctx, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, pid)}) &&
         allow(ctx, SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, pid)});
}

}  // namespace

bool confineDecoder(std::string& why) {
  const Filter ctx(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!ctx) {
    why = "seccomp_init failed";
    return false;
  }
  // libseccomp sets no_new_privs itself as it loads the filter
  // (SCMP_FLTATR_CTL_NNP is on by default).
  if (!addRules(ctx.get())) {
    why = "a rule of the filter was refused";
    return false;
  }
  if (const int rc = seccomp_load(ctx.get()); rc != 0) {
    why = std::string("seccomp_load: ") + std::strerror(-rc);
    return false;
  }
  return true;
}

}  // namespace mc::decoder
