// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseVoice.h"

#include <utility>

#include "PulseFormat.h"
#include "PulseLink.h"
#include "Report.h"
#include "SoundLoop.h"
#include "VoiceStream.h"

namespace mc {
namespace {

// A layout the server cannot take is refused at once, so the alert can
// stand in before the call returns.
std::shared_ptr<SoundFile> ifServerTakes(std::unique_ptr<SoundFile> file) {
  if (file && !pulseFormatFor(file->format())) {
    report("cannot play %s: the sound server cannot take %d Hz, %d channels", file->path().c_str(),
           file->format().rate, file->format().channels);
    return nullptr;
  }
  return file;
}

PulseVoice::Clock::duration lengthOf(const SoundFile* file) {
  if (file == nullptr) return {};
  const ClipFormat& f = file->format();
  return std::chrono::duration_cast<PulseVoice::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(f.frames) / f.rate));
}

}  // namespace

PulseVoice::PulseVoice(std::shared_ptr<VoiceStream> stream, std::shared_ptr<SoundLoop> loop,
                       std::shared_ptr<PulseLink> link, const EngineOptions& options)
    : stream_(std::move(stream)),
      loop_(std::move(loop)),
      link_(std::move(link)),
      options_(options) {}

PulseVoice::~PulseVoice() {
  loop_->post([link = link_, stream = stream_] { link->remove(stream); });
}

PulseVoice::Clock::time_point PulseVoice::backstop(const SoundFile* clip,
                                                   const SoundFile* alert) const {
  // Each file's stream may take connectTimeout to come up; a playing one
  // ends within longestWaitPastEnd of its length; and the loop may have
  // been held up as long again by a blocking read of the sound library's.
  Clock::duration wait = options_.connectTimeout + lengthOf(clip) + options_.longestWaitPastEnd() +
                         options_.stallLimit;
  if (alert != nullptr) wait += options_.connectTimeout + lengthOf(alert);
  return Clock::now() + wait;
}

bool PulseVoice::play(std::unique_ptr<SoundFile> clipFile, std::unique_ptr<SoundFile> alertFile) {
  const std::uint64_t play = ++plays_;
  VoiceStatus& status = stream_->status();
  status.requested.store(play);
  std::shared_ptr<SoundFile> clip = ifServerTakes(std::move(clipFile));
  std::shared_ptr<SoundFile> alert = ifServerTakes(std::move(alertFile));
  if ((!clip && !alert) || link_->backingOff()) {
    // Refused at once; whatever played before is cut off all the same.
    status.markEnded(play);
    loop_->post([stream = stream_, play] { stream->stop(play); });
    return false;
  }
  deadline_ = backstop(clip.get(), alert.get());
  path_ = (clip ? clip : alert)->path();
  loop_->post([stream = stream_, play, clip, alert]() mutable {
    stream->play(play, std::move(clip), std::move(alert));
  });
  return true;
}

void PulseVoice::stop() {
  const std::uint64_t stop = ++plays_;
  stream_->status().requested.store(stop);
  stream_->status().markEnded(stop);
  loop_->post([stream = stream_, stop] { stream->stop(stop); });
}

bool PulseVoice::playing() { return stream_->status().ended.load() < plays_; }

bool PulseVoice::waitUntilEnded() {
  const std::uint64_t play = plays_;
  VoiceStatus& status = stream_->status();
  std::unique_lock<std::mutex> lock(status.lock);
  const bool ended =
      status.changed.wait_until(lock, deadline_, [&] { return status.ended.load() >= play; });
  lock.unlock();
  if (!ended) {
    report("%s did not end in time (the sound thread is held up); it is stopped", path_.c_str());
    stop();
  }
  return status.sounded.load() >= play;
}

}  // namespace mc
