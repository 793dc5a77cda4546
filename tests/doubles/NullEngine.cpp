// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "NullEngine.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace mc {

// A voice that plays on the engine's clock and writes to the engine's journal. It reaches both
// through the friendship NullEngine grants it.
class NullVoice final : public Voice {
 public:
  NullVoice(NullEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

  // Whatever still sounds is cut off first. The alert is tried only if there is no clip or the
  // clip will not start. sounded_ is reset so that waitUntilEnded reports on this play alone.
  bool play(std::unique_ptr<Clip> clip, std::unique_ptr<Clip> alert) override {
    cutOff();
    sounded_ = false;
    if (clip && start(std::move(clip))) return true;
    return alert && start(std::move(alert));
  }

  void stop() override {
    cutOff();
    engine_.journal_.push_back(name_ + " stop");
  }

  // A clip ends lazily: the first check after the clock reaches end_ clears playing_.
  bool playing() override {
    if (playing_ && engine_.now_ >= end_) playing_ = false;
    return playing_;
  }

  // Waiting moves the clock straight to the clip's end, without real time passing.
  bool waitUntilEnded() override {
    if (playing()) engine_.now_ = end_;
    playing_ = false;
    return sounded_;
  }

 private:
  // Every frame of the clip's sound, taken as a device takes it.
  static std::int64_t framesOf(Clip& clip) {
    struct Wake {
      std::mutex lock;
      std::condition_variable changed;
      bool woken = false;
    };
    const auto wake = std::make_shared<Wake>();
    // The callback shares ownership of Wake, so it stays valid even if the source wakes it after
    // this function returns.
    const std::shared_ptr<ClipSource> source = clip.start([wake] {
      const std::lock_guard<std::mutex> guard(wake->lock);
      wake->woken = true;
      wake->changed.notify_all();
    });
    if (!source) return 0;
    std::vector<char> buffer(clip.format().frameBytes() * 4096);
    std::size_t bytes = 0;
    // A take of zero bytes means no data is ready yet. The loop asks to be woken and waits up to 5
    // s; on a timeout it keeps the frames counted so far.
    while (!source->drained()) {
      if (const std::size_t got = source->take(buffer.data(), buffer.size())) {
        bytes += got;
        continue;
      }
      source->askToWake();
      std::unique_lock<std::mutex> lock(wake->lock);
      if (!wake->changed.wait_for(lock, std::chrono::seconds(5), [&] { return wake->woken; }))
        break;
      wake->woken = false;
    }
    return static_cast<std::int64_t>(bytes / clip.format().frameBytes());
  }

  bool start(std::unique_ptr<Clip> clip) {
    // A refusal leaves the clock, path_ and playing_ as they were.
    if (!engine_.serverAvailable_) {
      engine_.journal_.push_back(name_ + " refused " + clip->path());
      return false;
    }
    // Decode the whole clip, as a device would, to learn its true length:
    // the header's frame count may promise more than the data holds.
    const std::int64_t frames = framesOf(*clip);
    // Frames become microseconds: 22050 frames at 44100 Hz give 500000 µs, journaled as "500ms".
    const auto length = NullEngine::Clock(frames * 1'000'000 / clip->format().rate);
    path_ = clip->path();
    end_ = engine_.now_ + length;
    playing_ = true;
    sounded_ = true;
    engine_.journal_.push_back(name_ + " play " + path_ + " " +
                               std::to_string(length.count() / 1000) + "ms");
    return true;
  }

  void cutOff() {
    // Only a clip still sounding at the current clock is journaled as cut. One that has already
    // run out is not.
    if (playing()) engine_.journal_.push_back(name_ + " cut " + path_);
    playing_ = false;
  }

  NullEngine& engine_;
  std::string name_;
  std::string path_;
  NullEngine::Clock end_{0};
  bool playing_ = false;
  bool sounded_ = false;
};

std::unique_ptr<Voice> NullEngine::newVoice(const std::string& name) {
  return std::make_unique<NullVoice>(*this, name);
}

}  // namespace mc
