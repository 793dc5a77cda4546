// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// One decoder process as the player holds it: started with its descriptors
// (DecoderProtocol.h) and nothing else, talked to in messages that never
// wait, its ring mapped. The player can always take it back: kill() ends it
// with SIGKILL through its pidfd, which also tells when it is gone, so a
// recycled process id is never signalled.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "DecoderProtocol.h"
#include "SharedRing.h"
#include "UniqueFd.h"

namespace mc::decoder {

class DecoderProcess {
 public:
  // Starts the decoder program at path; null, with why, if it cannot.
  static std::unique_ptr<DecoderProcess> start(const std::string& program, std::string& why);
  // Kills it if it still runs, and reaps it if it is gone by then.
  ~DecoderProcess();
  DecoderProcess(const DecoderProcess&) = delete;
  DecoderProcess& operator=(const DecoderProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Readable when a message came or the socket closed.
  int controlFd() const { return control_.get(); }
  // Readable when sound, or the end, arrived for a consumer that asked.
  int soundFd() const { return sound_.get(); }
  // Readable once the process has ended.
  int pidFd() const { return pidFd_.get(); }
  const RingMapping& ring() const { return *ring_; }

  // Never waits; false if the message could not be sent whole.
  bool send(const Message& message);
  // The next message, without waiting; null if there is none (or the socket
  // closed: then closed() is true).
  std::optional<Message> receive();
  // The next message within `within`; null if none came.
  std::optional<Message> await(std::chrono::milliseconds within);
  bool closed() const { return closed_; }
  // The consumer made room in the ring.
  void tellRoom();
  // Clears soundFd's count.
  void clearSound();

  void kill();
  // True once the process has ended and been reaped.
  bool reap();

 private:
  DecoderProcess() = default;

  pid_t pid_ = -1;
  UniqueFd pidFd_;
  UniqueFd control_;
  UniqueFd ringFd_;
  UniqueFd sound_;
  UniqueFd room_;
  std::optional<RingMapping> ring_;  // mapped once started
  bool closed_ = false;
  bool reaped_ = false;
};

}  // namespace mc::decoder
