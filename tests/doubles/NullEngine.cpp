// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "NullEngine.h"

#include <vector>

namespace mc {

class NullVoice final : public Voice {
 public:
  NullVoice(NullEngine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

  bool play(std::unique_ptr<SoundFile> clip, std::unique_ptr<SoundFile> alert) override {
    cutOff();
    sounded_ = false;
    if (clip && start(std::move(clip))) return true;
    return alert && start(std::move(alert));
  }

  void stop() override {
    cutOff();
    engine_.journal_.push_back(name_ + " stop");
  }

  bool playing() override {
    if (playing_ && engine_.now_ >= end_) playing_ = false;
    return playing_;
  }

  bool waitUntilEnded() override {
    if (playing()) engine_.now_ = end_;
    playing_ = false;
    return sounded_;
  }

 private:
  bool start(std::unique_ptr<SoundFile> clip) {
    if (!engine_.serverAvailable_) {
      engine_.journal_.push_back(name_ + " refused " + clip->path());
      return false;
    }
    // Decode the whole clip, as a device would, to learn its true length:
    // the header's frame count may promise more than the data holds.
    const ClipFormat& f = clip->format();
    std::vector<char> buffer(f.frameBytes() * 4096);
    std::int64_t frames = 0;
    for (std::size_t got = 0; (got = clip->read(buffer.data(), 4096)) > 0;)
      frames += static_cast<std::int64_t>(got);
    const auto length = NullEngine::Clock(frames * 1'000'000 / f.rate);
    path_ = clip->path();
    end_ = engine_.now_ + length;
    playing_ = true;
    sounded_ = true;
    engine_.journal_.push_back(name_ + " play " + path_ + " " +
                               std::to_string(length.count() / 1000) + "ms");
    return true;
  }

  void cutOff() {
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
