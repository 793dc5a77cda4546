// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "DecoderProtocol.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace mc::decoder {
namespace {

// Both ends are the same build on the same machine: fields go as they lie
// in memory, and only their count and ranges need checking on the way in.
class Writer {
 public:
  // Appends the value's raw bytes in host order. For example, a uint32 kind followed by a uint64
  // session makes 12 bytes, with nothing between them.
  template <typename T>
  void put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out_.insert(out_.end(), bytes, bytes + sizeof value);
  }
  // A uint32 length, then the bytes with no terminator. For example, "ab" becomes 4 bytes holding
  // 2, then 'a' and 'b': 6 bytes in all.
  void putText(const std::string& text) {
    put(static_cast<std::uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  std::vector<unsigned char> take() { return std::move(out_); }

 private:
  std::vector<unsigned char> out_;
};

// Each get fails without moving when too few bytes remain. So decode's chained checks stop at the
// first short field.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> in) : in_(in) {}
  template <typename T>
  bool get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (in_.size() < sizeof value) return false;
    std::memcpy(&value, in_.data(), sizeof value);
    in_ = in_.subspan(sizeof value);
    return true;
  }
  // The declared size is checked against what is left before copying. A prefix of 1000 in a
  // 20-byte packet is refused, not read past the end.
  bool getText(std::string& text) {
    std::uint32_t size = 0;
    if (!get(size) || in_.size() < size) return false;
    text.assign(reinterpret_cast<const char*>(in_.data()), size);
    in_ = in_.subspan(size);
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::span<const unsigned char> in_;
};

// Relies on the kinds being contiguous, from Open = 1 through Ready. A kind added after Ready must
// move this bound.
bool validKind(std::uint32_t kind) {
  return kind >= static_cast<std::uint32_t>(MessageKind::Open) &&
         kind <= static_cast<std::uint32_t>(MessageKind::Ready);
}

bool validSampleKind(std::int32_t kind) {
  return kind >= static_cast<std::int32_t>(SampleKind::Int16) &&
         kind <= static_cast<std::int32_t>(SampleKind::Float32);
}

}  // namespace

// Format, file and ringBytes keep their defaults, which is all Open, Close, Failed, Closed and
// Ready need.
Message makeMessage(MessageKind kind, std::uint64_t session, std::string text) {
  Message m;
  m.kind = kind;
  m.session = session;
  m.text = std::move(text);
  return m;
}

// Every packet starts with kind and session. Only Open and Failed add text, and only Format adds
// the rest, with its int fields sent as int32. The channel map goes after its count, so decode
// knows how many entries to read.
std::vector<unsigned char> encode(const Message& message) {
  Writer w;
  w.put(static_cast<std::uint32_t>(message.kind));
  w.put(message.session);
  switch (message.kind) {
    case MessageKind::Open:
    case MessageKind::Failed:
      w.putText(message.text);
      break;
    case MessageKind::Format: {
      const ClipFormat& f = message.format;
      w.put(static_cast<std::int32_t>(f.kind));
      w.put(static_cast<std::int32_t>(f.rate));
      w.put(static_cast<std::int32_t>(f.channels));
      w.put(f.frames);
      w.put(static_cast<std::uint32_t>(f.channelMap.size()));
      for (const int place : f.channelMap) w.put(static_cast<std::int32_t>(place));
      w.put(message.file.device);
      w.put(message.file.inode);
      w.put(message.ringBytes);
      break;
    }
    case MessageKind::Close:
    case MessageKind::Closed:
    case MessageKind::Ready:
      break;
  }
  return w.take();
}

// Checks run in the same order the fields were written. A packet over kMaxMessageBytes, an unknown
// kind or a short field gives null.
std::optional<Message> decode(std::span<const unsigned char> packet) {
  if (packet.size() > kMaxMessageBytes) return std::nullopt;
  Reader r(packet);
  Message m;
  std::uint32_t kind = 0;
  if (!r.get(kind) || !validKind(kind) || !r.get(m.session)) return std::nullopt;
  m.kind = static_cast<MessageKind>(kind);
  switch (m.kind) {
    case MessageKind::Open:
    case MessageKind::Failed:
      if (!r.getText(m.text)) return std::nullopt;
      break;
    case MessageKind::Format: {
      std::int32_t sampleKind = 0;
      std::int32_t rate = 0;
      std::int32_t channels = 0;
      std::uint32_t places = 0;
      // Rate, channels and frames must be positive, and the map may not be longer than channels.
      // With channels 2 and a count of 3, the packet is refused before any entry is read.
      if (!r.get(sampleKind) || !validSampleKind(sampleKind) || !r.get(rate) || rate <= 0 ||
          !r.get(channels) || channels <= 0 || !r.get(m.format.frames) || m.format.frames <= 0 ||
          !r.get(places) || places > static_cast<std::uint32_t>(channels))
        return std::nullopt;
      m.format.kind = static_cast<SampleKind>(sampleKind);
      m.format.rate = rate;
      m.format.channels = channels;
      for (std::uint32_t i = 0; i < places; ++i) {
        std::int32_t place = 0;
        if (!r.get(place)) return std::nullopt;
        m.format.channelMap.push_back(place);
      }
      if (!r.get(m.file.device) || !r.get(m.file.inode) || !r.get(m.ringBytes)) return std::nullopt;
      break;
    }
    case MessageKind::Close:
    case MessageKind::Closed:
    case MessageKind::Ready:
      break;
  }
  // Leftover bytes, such as text after a Close, make the whole packet invalid.
  if (!r.done()) return std::nullopt;
  return m;
}

}  // namespace mc::decoder
