// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// How the player and a decoder process talk. A decoder is a small program of
// our own (mumblecrates-decoder) that opens, probes and decodes clips for the
// player under a seccomp filter, so that a hostile file can at worst hang or
// crash a process the player kills and replaces.
//
// A decoder starts with four descriptors and nothing else:
//   kControlFd  a SOCK_SEQPACKET socket to the player, one message a packet
//   kRingFd     a memfd holding the shared ring (SharedRing.h)
//   kSoundFd    an eventfd the decoder writes when sound, or the end, arrives
//               for a player that asked to be told
//   kRoomFd     an eventfd the player writes when it has made room in the ring
//
// Once confined, the decoder says Ready (session 0). Then one clip at a
// time, a session:
//   player  -> Open(session, path)
//   decoder -> Format(session, format, file, ringBytes) or Failed(session, why)
//   ...the decoder fills the ring while it has room, until the clip ends...
//   player  -> Close(session)
//   decoder -> Closed(session), once the file is closed
// A decoder whose socket closes exits. Sessions are numbered by the player;
// a decoder answers every message with the session it names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ClipFormat.h"

namespace mc::decoder {

inline constexpr int kControlFd = 3;
inline constexpr int kRingFd = 4;
inline constexpr int kSoundFd = 5;
inline constexpr int kRoomFd = 6;

// The longest packet either side sends: a path of PATH_MAX and then some.
inline constexpr std::size_t kMaxMessageBytes = 8192;

// Which file on which device a clip is, whatever name it was opened by.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

enum class MessageKind : std::uint32_t {
  Open = 1,  // text: the path to open
  Close,
  Format,  // format, file, ringBytes
  Failed,  // text: why
  Closed,
  Ready,  // the decoder is confined and waits for its first Open
};

struct Message {
  MessageKind kind = MessageKind::Close;
  std::uint64_t session = 0;
  std::string text;
  ClipFormat format;
  FileId file;
  std::uint64_t ringBytes = 0;  // of the ring's data that this clip uses
};

// A message of kind for session, with text (Open, Failed) or nothing else.
Message makeMessage(MessageKind kind, std::uint64_t session, std::string text = {});

std::vector<unsigned char> encode(const Message& message);
// Null for a packet that is not a well-formed message.
std::optional<Message> decode(std::span<const unsigned char> packet);

}  // namespace mc::decoder
