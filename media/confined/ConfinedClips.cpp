// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "ConfinedClips.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "DecoderProcess.h"
#include "MemoryClip.h"
#include "Report.h"
#include "SharedRing.h"
#include "UniqueFd.h"

namespace mc::decoder {

using Clock = std::chrono::steady_clock;

namespace {

// How often the supervisor looks at a ring while decoding fills it: the
// alert's, and an open clip's while a refill is under way.
constexpr std::chrono::milliseconds kWatchEvery{250};
// How long a pool let go without stop() waits for its thread and decoders.
constexpr std::chrono::milliseconds kEndWait{1000};
// How long open() waits for a decoder to come free.
constexpr std::chrono::milliseconds kIdleWait{100};
// How long a decoder may take to start and confine itself.
constexpr std::chrono::milliseconds kStartTimeout{2000};
// A decoder that cannot be started is tried again after this.
constexpr std::chrono::milliseconds kRestartAfter{1000};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The decoder said it: printable ASCII only, so no file can write to the
// user's terminal through it.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 200)) out += c >= ' ' && c <= '~' ? c : '?';
  return out;
}

bool validRing(const Message& format) {
  const std::size_t frameBytes = format.format.frameBytes();
  return format.ringBytes >= frameBytes && format.ringBytes <= kRingDataBytes &&
         format.ringBytes % frameBytes == 0;
}

}  // namespace

// What a clip and its source hold of their decoder's session. The process
// object (and so the ring's mapping) lives as long as they do, even once the
// decoder is killed.
struct Lease {
  std::shared_ptr<DecoderPool> pool;
  std::shared_ptr<DecoderProcess> process;
  std::size_t slot = 0;
  std::uint64_t session = 0;
  std::size_t ringBytes = 0;
  ClipFormat format;
  std::string path;
  std::atomic<bool> failed{false};  // killed, or its decoder died: no more sound
  // When the sound loop last told the decoder that its ring has room (clock
  // ticks): from then on its decoding must make progress.
  std::atomic<Clock::rep> roomToldAt{0};

  ~Lease();
};

class DecoderPool : public std::enable_shared_from_this<DecoderPool> {
 public:
  explicit DecoderPool(DecoderOptions options)
      : options_(std::move(options)),
        slots_(static_cast<std::size_t>(std::max(options_.decoders, 1))),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~DecoderPool() {
    if (thread_.joinable()) thread_.detach();  // a thread left behind by stop()
  }
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  void start();
  void stop(Clock::time_point by);
  std::unique_ptr<Clip> open(const std::string& path, const char* action);
  std::unique_ptr<Clip> alert();
  std::shared_ptr<ClipSource> startSource(const std::shared_ptr<Lease>& lease,
                                          std::function<void()> onSound);
  void release(std::size_t slot, std::uint64_t session);
  std::vector<pid_t> processes() const;
  int freeDecoders() const;

 private:
  struct Slot {
    enum class State {
      Dead,      // no decoder
      Starting,  // started, not yet Ready
      Idle,      // a decoder waiting for a clip
      Opening,   // its header asked for by open()
      Open,      // a clip the player holds
      Closing,   // its Close sent, not yet answered
      Alert,     // decoding the alert into memory
    };
    State state = State::Dead;
    std::shared_ptr<DecoderProcess> process;
    std::uint64_t session = 0;
    std::string path;
    Clock::time_point deadline;      // Starting, Opening, Closing
    std::optional<Message> answer;   // Opening: the decoder's answer
    bool abandoned = false;          // Opening: open() gave up
    std::weak_ptr<Lease> lease;      // Open
    ClipFormat format;               // Open
    std::size_t ringBytes = 0;       // Open
    std::function<void()> onSound;   // Open, once started
    std::uint64_t lastWritten = 0;   // Open, Alert
    Clock::time_point lastProgress;  // Open, Alert
    // Open: when decoding that made no progress since will have stalled.
    Clock::time_point stallDue = Clock::time_point::max();
    // Open: the last look saw decoding move with room left for more, so
    // that the next look dates its end closely.
    bool decoding = false;
    bool saidBreak = false;                   // Open: the break-off was said
    std::unique_ptr<RingConsumer> alertRing;  // Alert
    std::vector<unsigned char> alertSound;    // Alert
    ClipFormat alertFormat;                   // Alert
    Clock::time_point restartAt;              // Dead
  };
  using Callbacks = std::vector<std::function<void()>>;

  void run();
  void wake();
  void spawn(Slot& slot, std::unique_lock<std::mutex>& lock);
  void kill(Slot& slot, Callbacks& callbacks);
  void beginAlert(Slot& slot);
  void drainAlert(Slot& slot, Callbacks& callbacks);
  void handle(Slot& slot, const Message& message, Callbacks& callbacks);
  void died(Slot& slot, Callbacks& callbacks);
  void watch(Slot& slot, Clock::time_point now, Callbacks& callbacks);
  // Says once that an open clip's data broke off, if it did.
  void sayBreakOff(Slot& slot);
  std::optional<Clock::time_point> nextWake(Clock::time_point now) const;

  const DecoderOptions options_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;                              // guarded by lock_
  std::vector<std::shared_ptr<DecoderProcess>> killed_;  // guarded by lock_
  std::uint64_t sessions_ = 0;                           // guarded by lock_
  std::shared_ptr<const MemoryClip::Sound> alertSound_;  // guarded by lock_
  ClipFormat alertFormat_;                               // guarded by lock_
  bool started_ = false;                                 // guarded by lock_
  bool quit_ = false;                                    // guarded by lock_
  Clock::time_point stopBy_;                             // guarded by lock_
  bool done_ = false;                                    // guarded by lock_
  bool saidNoStart_ = false;                             // guarded by lock_
  bool saidStuck_ = false;                               // guarded by lock_
  const UniqueFd wake_;
  std::thread thread_;
};

Lease::~Lease() { pool->release(slot, session); }

namespace {

// A clip whose decoder has read its header.
class ConfinedClip final : public Clip {
 public:
  explicit ConfinedClip(std::shared_ptr<Lease> lease) : lease_(std::move(lease)) {}
  const ClipFormat& format() const override { return lease_->format; }
  const std::string& path() const override { return lease_->path; }
  std::shared_ptr<ClipSource> start(std::function<void()> onSound) override {
    return lease_->pool->startSource(lease_, std::move(onSound));
  }

 private:
  std::shared_ptr<Lease> lease_;
};

// The sound loop's side of a decoder's ring.
class RingSource final : public ClipSource {
 public:
  RingSource(std::shared_ptr<Lease> lease, std::function<void()> onSound)
      : lease_(std::move(lease)),
        ring_(lease_->process->ring(), lease_->ringBytes, lease_->format.frameBytes()),
        onSound_(std::move(onSound)) {}

  std::size_t take(void* out, std::size_t maxBytes) override {
    if (lease_->failed.load()) return 0;
    const std::size_t taken = ring_.take(out, maxBytes);
    // Refills in few large batches: the decoder wakes once three quarters
    // of the ring are free, while the server asks every 600-800 ms.
    if (taken > 0 && ring_.freeBytes() >= ring_.size() / 4 * 3) {
      lease_->roomToldAt.store(Clock::now().time_since_epoch().count());
      lease_->process->tellRoom();
    }
    return taken;
  }
  void askToWake() override {
    if (lease_->failed.load() || !ring_.askToBeTold()) onSound_();
  }
  std::size_t available() const override { return lease_->failed.load() ? 0 : ring_.available(); }
  bool drained() const override {
    return lease_->failed.load() || ring_.broken() ||
           (ring_.ended() != RingEnd::No && ring_.available() == 0);
  }

 private:
  const std::shared_ptr<Lease> lease_;
  RingConsumer ring_;
  const std::function<void()> onSound_;
};

}  // namespace

// --- Any thread --------------------------------------------------------------

void DecoderPool::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void DecoderPool::start() {
  const std::lock_guard<std::mutex> lock(lock_);
  if (started_) return;
  started_ = true;
  try {
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
  } catch (const std::system_error& e) {
    report("cannot start the thread that looks after the decoders: %s", e.what());
    done_ = true;
  }
}

void DecoderPool::stop(Clock::time_point by) {
  std::unique_lock<std::mutex> lock(lock_);
  if (!quit_) stopBy_ = by;
  quit_ = true;
  wake();
  const bool ended =
      !thread_.joinable() || changed_.wait_until(lock, stopBy_, [&] { return done_; });
  lock.unlock();
  if (!thread_.joinable()) return;
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

std::vector<pid_t> DecoderPool::processes() const {
  const std::lock_guard<std::mutex> lock(lock_);
  std::vector<pid_t> pids;
  for (const Slot& slot : slots_)
    if (slot.process) pids.push_back(slot.process->pid());
  for (const auto& process : killed_) pids.push_back(process->pid());
  return pids;
}

int DecoderPool::freeDecoders() const {
  const std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) {
    return slot.state == Slot::State::Idle;
  }));
}

std::unique_ptr<Clip> DecoderPool::open(const std::string& path, const char* action) {
  start();
  std::unique_lock<std::mutex> lock(lock_);
  // A decoder coming back from its last clip is waited for a moment, one
  // still starting (the first plays) as long as for a header; a pool whose
  // decoders are all held fails the open at once.
  const bool starting = std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) {
    return s.state == Slot::State::Starting || s.state == Slot::State::Dead;
  });
  const Clock::time_point idleBy = Clock::now() + (starting ? options_.probeTimeout : kIdleWait);
  Slot* slot = nullptr;
  changed_.wait_until(lock, idleBy, [&] {
    for (Slot& s : slots_)
      if (s.state == Slot::State::Idle) slot = &s;
    return slot != nullptr || done_;
  });
  if (slot == nullptr) {
    report("cannot %s %s: every clip decoder is busy", action, path.c_str());
    return nullptr;
  }
  const Clock::time_point deadline = Clock::now() + options_.probeTimeout;
  const std::uint64_t session = ++sessions_;
  slot->state = Slot::State::Opening;
  slot->session = session;
  slot->path = path;
  slot->deadline = deadline;
  slot->answer.reset();
  slot->abandoned = !slot->process->send(makeMessage(MessageKind::Open, session, path));
  wake();
  changed_.wait_until(lock, deadline, [&] {
    return slot->abandoned || slot->answer || slot->session != session ||
           slot->state != Slot::State::Opening;
  });
  const bool ours = slot->session == session && slot->state == Slot::State::Opening;
  if (!ours || !slot->answer || slot->abandoned) {
    if (ours) slot->abandoned = true;  // the supervisor kills it
    wake();
    if (!ours && Clock::now() < deadline) {
      report("cannot %s %s: its decoder ended without an answer", action, path.c_str());
    } else {
      report("cannot %s %s: its header was not read within %.1f s (its decoder was stopped)",
             action, path.c_str(), seconds(options_.probeTimeout));
    }
    return nullptr;
  }
  const Message answer = std::move(*slot->answer);
  slot->answer.reset();
  if (answer.kind != MessageKind::Format || !validRing(answer)) {
    if (answer.kind == MessageKind::Failed) {
      slot->state = Slot::State::Idle;
      changed_.notify_all();
      report("cannot %s %s: %s", action, path.c_str(), printable(answer.text).c_str());
    } else {
      slot->abandoned = true;
      wake();
      report("cannot %s %s: its decoder answered what no decoder says; it was stopped", action,
             path.c_str());
    }
    return nullptr;
  }
  auto lease = std::make_shared<Lease>();
  lease->pool = shared_from_this();
  lease->process = slot->process;
  lease->slot = static_cast<std::size_t>(slot - slots_.data());
  lease->session = session;
  lease->ringBytes = answer.ringBytes;
  lease->format = answer.format;
  lease->path = path;
  slot->state = Slot::State::Open;
  slot->lease = lease;
  slot->format = answer.format;
  slot->ringBytes = answer.ringBytes;
  slot->onSound = nullptr;
  slot->lastWritten = 0;
  slot->lastProgress = Clock::now();
  slot->stallDue = slot->lastProgress + options_.stallLimit;
  slot->decoding = true;  // it fills the ring at once
  slot->saidBreak = false;
  wake();  // the watchdog looks after it from now on
  return std::make_unique<ConfinedClip>(std::move(lease));
}

std::unique_ptr<Clip> DecoderPool::alert() {
  const std::lock_guard<std::mutex> lock(lock_);
  if (!alertSound_) return nullptr;
  return std::make_unique<MemoryClip>(options_.alertPath, alertFormat_, alertSound_);
}

std::shared_ptr<ClipSource> DecoderPool::startSource(const std::shared_ptr<Lease>& lease,
                                                     std::function<void()> onSound) {
  {
    const std::lock_guard<std::mutex> lock(lock_);
    Slot& slot = slots_[lease->slot];
    if (!lease->failed.load() && slot.session == lease->session &&
        slot.state == Slot::State::Open) {
      slot.onSound = onSound;
      return std::make_shared<RingSource>(lease, std::move(onSound));
    }
  }
  report("cannot play %s: its decoder was stopped", lease->path.c_str());
  return nullptr;
}

void DecoderPool::release(std::size_t index, std::uint64_t session) {
  const std::lock_guard<std::mutex> lock(lock_);
  Slot& slot = slots_[index];
  if (slot.session != session || slot.state != Slot::State::Open) return;
  sayBreakOff(slot);  // a clip let go before the watchdog looked
  slot.onSound = nullptr;
  if (slot.process->send(makeMessage(MessageKind::Close, session))) {
    slot.state = Slot::State::Closing;
    slot.deadline = Clock::now() + options_.closeTimeout;
  } else {
    slot.abandoned = true;
    slot.state = Slot::State::Opening;  // killed as an abandoned open
    slot.deadline = Clock::now();
  }
  wake();
}

// --- The supervising thread --------------------------------------------------

void DecoderPool::spawn(Slot& slot, std::unique_lock<std::mutex>& lock) {
  // Starting a process takes a while, and only this thread touches a dead
  // slot: an open() meanwhile is not held up.
  std::string why;
  lock.unlock();
  std::shared_ptr<DecoderProcess> process = DecoderProcess::start(options_.program, why);
  lock.lock();
  const Clock::time_point now = Clock::now();
  if (!process) {
    if (!saidNoStart_) report("cannot start the clip decoder: %s", why.c_str());
    saidNoStart_ = true;
    slot.restartAt = now + kRestartAfter;
    return;
  }
  saidNoStart_ = false;
  slot = Slot{};
  slot.process = std::move(process);
  slot.state = Slot::State::Starting;
  slot.deadline = now + kStartTimeout;
}

void DecoderPool::kill(Slot& slot, Callbacks& callbacks) {
  if (slot.process) {
    slot.process->kill();
    killed_.push_back(std::move(slot.process));
  }
  if (std::shared_ptr<Lease> lease = slot.lease.lock()) {
    lease->failed.store(true);
    if (slot.onSound) callbacks.push_back(std::move(slot.onSound));
    // Its last share may go only with the lock let go: letting go of a
    // lease takes the lock.
    callbacks.push_back([held = std::move(lease)] {});
  }
  slot = Slot{};  // Dead; a new decoder takes its place
}

void DecoderPool::beginAlert(Slot& slot) {
  const std::uint64_t session = ++sessions_;
  if (!slot.process->send(makeMessage(MessageKind::Open, session, options_.alertPath))) return;
  slot.state = Slot::State::Alert;
  slot.session = session;
  slot.path = options_.alertPath;
  slot.deadline = Clock::now() + options_.probeTimeout;
  slot.lastProgress = Clock::now();
}

void DecoderPool::drainAlert(Slot& slot, Callbacks& callbacks) {
  if (!slot.alertRing) return;
  RingConsumer& ring = *slot.alertRing;
  const auto most = static_cast<std::size_t>(options_.alertAtMost.count()) *
                    static_cast<std::size_t>(slot.alertFormat.rate) * slot.alertFormat.frameBytes();
  unsigned char piece[16384];
  while (const std::size_t got = ring.take(piece, sizeof piece)) {
    slot.alertSound.insert(slot.alertSound.end(), piece, piece + got);
    if (slot.alertSound.size() > most || ring.broken()) {
      report("cannot use %s as the alert: longer than %lld s", slot.path.c_str(),
             static_cast<long long>(options_.alertAtMost.count()));
      kill(slot, callbacks);
      return;
    }
  }
  slot.process->tellRoom();
  if (ring.ended() == RingEnd::No) {
    ring.askToBeTold();
    return;
  }
  alertFormat_ = slot.alertFormat;
  alertSound_ = std::make_shared<const MemoryClip::Sound>(std::move(slot.alertSound));
  slot.alertRing.reset();
  slot.alertSound.clear();
  if (slot.process->send(makeMessage(MessageKind::Close, slot.session))) {
    slot.state = Slot::State::Closing;
    slot.deadline = Clock::now() + options_.closeTimeout;
  } else {
    kill(slot, callbacks);
  }
}

void DecoderPool::handle(Slot& slot, const Message& message, Callbacks& callbacks) {
  if (message.session != slot.session) return;  // a late answer to a session gone
  switch (slot.state) {
    case Slot::State::Starting:
      if (message.kind == MessageKind::Ready) slot.state = Slot::State::Idle;
      break;
    case Slot::State::Opening:
      if (message.kind == MessageKind::Format || message.kind == MessageKind::Failed)
        slot.answer = message;
      break;
    case Slot::State::Closing:
      if (message.kind == MessageKind::Closed) {
        slot.state = Slot::State::Idle;
        slot.session = 0;
      }
      break;
    case Slot::State::Alert:
      if (message.kind == MessageKind::Format && validRing(message)) {
        slot.alertFormat = message.format;
        slot.alertRing = std::make_unique<RingConsumer>(slot.process->ring(), message.ringBytes,
                                                        message.format.frameBytes());
        slot.lastProgress = Clock::now();
        drainAlert(slot, callbacks);
      } else if (message.kind == MessageKind::Failed) {
        report("cannot use %s as the alert: %s", slot.path.c_str(),
               printable(message.text).c_str());
        slot.state = Slot::State::Idle;
        slot.session = 0;
      } else {
        kill(slot, callbacks);
      }
      break;
    default:
      break;
  }
}

void DecoderPool::died(Slot& slot, Callbacks& callbacks) {
  // An open() still waiting finds its session gone and says so itself.
  if (slot.state == Slot::State::Open || slot.state == Slot::State::Alert)
    report("%s: its decoder ended unexpectedly", slot.path.c_str());
  kill(slot, callbacks);
}

void DecoderPool::sayBreakOff(Slot& slot) {
  const RingHeader& header = slot.process->ring().header();
  if (slot.saidBreak || static_cast<RingEnd>(header.ended.load()) != RingEnd::BrokeOff) return;
  // The file shrank or could not be read while playing: what was decoded
  // plays, and the clip ends there.
  slot.saidBreak = true;
  const double rate = slot.format.rate;
  const auto frameBytes = static_cast<double>(slot.format.frameBytes());
  const std::string why = printable(
      std::string(header.why, std::find(header.why, header.why + sizeof header.why, '\0')));
  report("%s breaks off after %.2f s of %.2f s%s%s", slot.path.c_str(),
         static_cast<double>(header.written.load()) / frameBytes / rate,
         static_cast<double>(slot.format.frames) / rate, why.empty() ? "" : ": ", why.c_str());
}

void DecoderPool::watch(Slot& slot, Clock::time_point now, Callbacks& callbacks) {
  switch (slot.state) {
    case Slot::State::Starting:
      if (now >= slot.deadline) {
        report("a clip decoder did not start within %.1f s; it was stopped",
               seconds(kStartTimeout));
        kill(slot, callbacks);
      }
      return;
    case Slot::State::Opening:
      if (slot.abandoned || (!slot.answer && now >= slot.deadline)) kill(slot, callbacks);
      return;
    case Slot::State::Closing:
      if (now >= slot.deadline) {
        report("closing %s took longer than %.1f s; its decoder was stopped", slot.path.c_str(),
               seconds(options_.closeTimeout));
        kill(slot, callbacks);
      }
      return;
    case Slot::State::Alert:
      if (!slot.alertRing && now >= slot.deadline) {
        report("cannot use %s as the alert: its header was not read within %.1f s",
               slot.path.c_str(), seconds(options_.probeTimeout));
        kill(slot, callbacks);
        return;
      }
      break;
    case Slot::State::Open:
      break;
    default:
      return;
  }
  // Decoding must make progress whenever the ring has room for it.
  const RingHeader& header = slot.process->ring().header();
  const std::uint64_t written = header.written.load();
  const std::uint64_t taken = header.taken.load();
  const std::uint64_t ringBytes = slot.state == Slot::State::Alert
                                      ? (slot.alertRing ? slot.alertRing->size() : 0)
                                      : slot.ringBytes;
  if (written < taken || written - taken > ringBytes) {
    report("%s: its decoder wrote what no decoder writes; it was stopped", slot.path.c_str());
    kill(slot, callbacks);
    return;
  }
  const auto ended = static_cast<RingEnd>(header.ended.load());
  if (ended != RingEnd::No) {
    if (slot.state == Slot::State::Open) sayBreakOff(slot);
    return;
  }
  const std::uint64_t free = ringBytes - (written - taken);
  if (written != slot.lastWritten || free < ringBytes / 4 * 3) {
    // Moving, or waiting for room that the player has not yet made.
    slot.lastWritten = written;
    slot.lastProgress = now;
    slot.stallDue = Clock::time_point::max();
    slot.decoding = free >= ringBytes / 4 * 3;
    return;
  }
  // No progress since the last look, with room: reckoned from the later of
  // that look and the moment the player made the room, so that room made
  // just before a look is not taken for room long unused.
  Clock::time_point since = slot.lastProgress;
  if (const auto lease = slot.lease.lock(); lease && slot.state == Slot::State::Open)
    since = std::max(since, Clock::time_point(Clock::duration(lease->roomToldAt.load())));
  slot.stallDue = since + options_.stallLimit;
  slot.decoding = false;
  if (now >= slot.stallDue) {
    report("%s: decoding made no progress for %.1f s; its decoder was stopped", slot.path.c_str(),
           seconds(options_.stallLimit));
    kill(slot, callbacks);
  }
}

std::optional<Clock::time_point> DecoderPool::nextWake(Clock::time_point now) const {
  std::optional<Clock::time_point> at;
  const auto soonest = [&](Clock::time_point t) { at = at ? std::min(*at, t) : t; };
  const bool canStart = killed_.size() < static_cast<std::size_t>(options_.killedAtMost);
  for (const Slot& slot : slots_) {
    switch (slot.state) {
      case Slot::State::Starting:
      case Slot::State::Opening:
      case Slot::State::Closing:
        soonest(slot.deadline);
        break;
      case Slot::State::Open:
        // Room the player makes is seen at the next look, which comes
        // before that room can have gone unused for stallLimit; then the
        // look at the moment it would have. While decoding moves with room
        // left (a refill takes milliseconds), looks come often, so that a
        // decoder stuck part-way is dated from where it stopped.
        soonest(slot.decoding ? now + kWatchEvery
                              : std::min(now + options_.stallLimit, slot.stallDue));
        break;
      case Slot::State::Alert:
        soonest(now + kWatchEvery);
        break;
      case Slot::State::Dead:
        // Started again once it may be; with too many killed ones left,
        // when one of them is reaped.
        if (canStart) soonest(std::max(slot.restartAt, now));
        break;
      case Slot::State::Idle:
        break;
    }
  }
  return at;
}

void DecoderPool::run() {
  std::unique_lock<std::mutex> lock(lock_);
  bool alertBegun = options_.alertPath.empty();
  while (!quit_) {
    Callbacks callbacks;
    const Clock::time_point now = Clock::now();
    for (Slot& slot : slots_) {
      if (slot.state == Slot::State::Dead && now >= slot.restartAt) {
        if (killed_.size() >= static_cast<std::size_t>(options_.killedAtMost)) {
          if (!saidStuck_)
            report("%zu clip decoders are stuck; clips cannot play until one ends", killed_.size());
          saidStuck_ = true;
          break;
        }
        spawn(slot, lock);
      }
    }
    if (!alertBegun && slots_.front().state == Slot::State::Idle) {
      beginAlert(slots_.front());
      alertBegun = true;
    }
    changed_.notify_all();

    // What to listen to: the pool's wake, each decoder's socket, sound and
    // end, and the end of every killed one.
    std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
    for (const Slot& slot : slots_) {
      if (!slot.process) continue;
      fds.push_back({slot.process->controlFd(), POLLIN, 0});
      fds.push_back({slot.process->soundFd(), POLLIN, 0});
      fds.push_back({slot.process->pidFd(), POLLIN, 0});
    }
    for (const auto& process : killed_) fds.push_back({process->pidFd(), POLLIN, 0});
    int timeout = -1;
    if (const auto at = nextWake(now))
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(std::max(*at - now, Clock::duration{}))
              .count());
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout);
    lock.lock();
    if (quit_) break;

    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof count);
    std::size_t at = 1;
    for (Slot& slot : slots_) {
      if (!slot.process) continue;
      // Processes change only on this thread, so the slot's three are still
      // the ones polled.
      const pollfd& control = fds[at];
      const pollfd& sound = fds[at + 1];
      const pollfd& end = fds[at + 2];
      at += 3;
      if (control.revents != 0) {
        while (slot.process) {
          const std::optional<Message> message = slot.process->receive();
          if (!message) break;
          handle(slot, *message, callbacks);
        }
        if (slot.process && slot.process->closed()) died(slot, callbacks);
      }
      if (slot.process && sound.revents != 0) {
        slot.process->clearSound();
        if (slot.state == Slot::State::Open && slot.onSound) callbacks.push_back(slot.onSound);
        if (slot.state == Slot::State::Alert) drainAlert(slot, callbacks);
      }
      if (slot.process && end.revents != 0) died(slot, callbacks);
    }
    std::erase_if(killed_, [](const std::shared_ptr<DecoderProcess>& p) { return p->reap(); });
    if (killed_.size() < static_cast<std::size_t>(options_.killedAtMost)) saidStuck_ = false;
    for (Slot& slot : slots_) watch(slot, Clock::now(), callbacks);
    changed_.notify_all();
    if (!callbacks.empty()) {
      lock.unlock();
      for (const auto& callback : callbacks) callback();
      callbacks.clear();
      lock.lock();
    }
  }
  // Every decoder goes with the pool, reaped as it ends (so its CPU counts
  // as the player's) until the stop's deadline at most; one stuck in the
  // kernel is reaped by the system once it is free.
  Callbacks callbacks;
  for (Slot& slot : slots_) kill(slot, callbacks);
  const Clock::time_point reapBy = stopBy_;
  for (;;) {
    std::erase_if(killed_, [](const std::shared_ptr<DecoderProcess>& p) { return p->reap(); });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(reapBy - Clock::now());
    if (killed_.empty() || left.count() <= 0) break;
    std::vector<pollfd> ends;
    for (const auto& process : killed_) ends.push_back({process->pidFd(), POLLIN, 0});
    lock.unlock();
    ::poll(ends.data(), ends.size(), static_cast<int>(left.count()));
    lock.lock();
  }
  done_ = true;
  changed_.notify_all();
  lock.unlock();
  for (const auto& callback : callbacks) callback();
  callbacks.clear();
}

// --- ConfinedClips ------------------------------------------------------------

ConfinedClips::ConfinedClips(DecoderOptions options)
    : pool_(std::make_shared<DecoderPool>(std::move(options))) {}

ConfinedClips::~ConfinedClips() { stop(Clock::now() + kEndWait); }

void ConfinedClips::stop(std::chrono::steady_clock::time_point by) { pool_->stop(by); }

void ConfinedClips::start() { pool_->start(); }

std::unique_ptr<Clip> ConfinedClips::open(const std::string& path, const char* action) {
  return pool_->open(path, action);
}

std::unique_ptr<Clip> ConfinedClips::alert() { return pool_->alert(); }

std::vector<pid_t> ConfinedClips::decoderProcesses() const { return pool_->processes(); }

int ConfinedClips::freeDecoders() const { return pool_->freeDecoders(); }

std::string installedDecoderProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "mumblecrates-decoder";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return MUMBLECRATES_DECODER_PROGRAM;
}

}  // namespace mc::decoder
