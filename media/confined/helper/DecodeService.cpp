// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DecodeService.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "DecoderProtocol.h"
#include "SoundFile.h"

namespace mc::decoder {
namespace {

bool send(const Message& message) {
  const std::vector<unsigned char> bytes = encode(message);
  ssize_t sent = 0;
  do {
    sent = ::send(kControlFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(bytes.size());
}

// The player's next message; null once its socket has closed. A packet that
// is no message is passed over.
std::optional<Message> receive() {
  unsigned char packet[kMaxMessageBytes];
  for (;;) {
    const ssize_t got = ::recv(kControlFd, packet, sizeof packet, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (auto message = decode({packet, static_cast<std::size_t>(got)})) return message;
  }
}

void notify(int eventFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

void drain(int eventFd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(eventFd, &count, sizeof count);
}

// The ring for a clip (kReadAheadSeconds), in whole frames; zero when not
// one frame fits.
std::size_t ringBytesFor(const ClipFormat& f) {
  const std::size_t frameBytes = f.frameBytes();
  const auto readAhead = static_cast<std::size_t>(std::ceil(f.rate * kReadAheadSeconds));
  const std::size_t most = kRingDataBytes / frameBytes;
  return std::min(std::max<std::size_t>(readAhead, 4096), most) * frameBytes;
}

// One clip, from its Format answer to the player's Close.
class Session {
 public:
  Session(const RingMapping& ring, std::unique_ptr<SoundFile> clip, std::size_t ringBytes)
      : clip_(std::move(clip)),
        format_(clip_->format()),
        frameBytes_(format_.frameBytes()),
        ring_(ring, ringBytes),
        // The first piece is a sixteenth of a second, so that the clip
        // sounds as soon as that is decoded; then an eighth of the ring.
        firstPiece_(std::max<std::size_t>(static_cast<std::size_t>(format_.rate / 16), 1)),
        piece_(std::max<std::size_t>(ringBytes / frameBytes_ / 8, 1)) {}

  // True once the player closed the session; false if its socket closed.
  bool run(std::uint64_t session) {
    for (;;) {
      const bool decoding = !ended_ && decodePiece();
      pollfd fds[] = {{kControlFd, POLLIN, 0}, {kRoomFd, POLLIN, 0}};
      // Between pieces only a look; with the ring full or the clip ended, a
      // wait for room or for the player.
      if (::poll(fds, std::size(fds), decoding ? 0 : -1) < 0 && errno != EINTR) return false;
      if ((fds[1].revents & POLLIN) != 0) drain(kRoomFd);
      if (fds[0].revents == 0) continue;
      const std::optional<Message> message = receive();
      if (!message) return false;
      if (message->kind == MessageKind::Close) {
        clip_.reset();  // closes the file before the answer
        return send(makeMessage(MessageKind::Closed, session));
      }
    }
  }

 private:
  // Decodes one piece if the ring has room for it; false if it had none or
  // the clip ended.
  bool decodePiece() {
    const std::size_t piece = decoded_ == 0 ? std::min(firstPiece_, piece_) : piece_;
    if (ring_.freeBytes() < piece * frameBytes_) return false;
    const std::size_t frames = std::min(piece, ring_.contiguousFree() / frameBytes_);
    const std::size_t got = clip_->read(ring_.writeAt(), frames);
    decoded_ += static_cast<std::int64_t>(got);
    if (ring_.commit(got * frameBytes_)) notify(kSoundFd);
    if (got == frames) return true;
    ended_ = true;
    const bool brokeOff = decoded_ < format_.frames;
    if (ring_.end(brokeOff ? RingEnd::BrokeOff : RingEnd::Whole, brokeOff ? clip_->error() : ""))
      notify(kSoundFd);
    return false;
  }

  std::unique_ptr<SoundFile> clip_;
  const ClipFormat format_;
  const std::size_t frameBytes_;
  RingProducer ring_;
  const std::size_t firstPiece_;
  const std::size_t piece_;
  std::int64_t decoded_ = 0;
  bool ended_ = false;
};

}  // namespace

void serveSessions(const RingMapping& ring) {
  if (!send(makeMessage(MessageKind::Ready, 0))) return;
  while (const std::optional<Message> message = receive()) {
    if (message->kind != MessageKind::Open) {
      // Nothing is open: a Close is answered at once.
      if (message->kind == MessageKind::Close)
        send(makeMessage(MessageKind::Closed, message->session));
      continue;
    }
    std::string why;
    std::unique_ptr<SoundFile> clip = SoundFile::open(message->text, why);
    const std::size_t ringBytes = clip ? ringBytesFor(clip->format()) : 0;
    if (clip && ringBytes == 0) why = "too many channels";
    if (!clip || ringBytes == 0) {
      if (!send(makeMessage(MessageKind::Failed, message->session, why))) return;
      continue;
    }
    RingProducer(ring, ringBytes).reset();
    Message format = makeMessage(MessageKind::Format, message->session);
    format.format = clip->format();
    format.file = {static_cast<std::uint64_t>(clip->id().device),
                   static_cast<std::uint64_t>(clip->id().inode)};
    format.ringBytes = ringBytes;
    if (!send(format)) return;
    if (!Session(ring, std::move(clip), ringBytes).run(message->session)) return;
  }
}

}  // namespace mc::decoder
