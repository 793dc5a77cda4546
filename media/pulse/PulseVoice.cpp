// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseVoice.h"

#include <utility>

#include "PulseFormat.h"
#include "PulseLink.h"
#include "PulseLoop.h"
#include "PulseStream.h"
#include "Report.h"

namespace mc {
namespace {

// A layout the server cannot take is refused at once, so the alert can
// stand in before the call returns.
std::shared_ptr<Clip> ifServerTakes(std::unique_ptr<Clip> file) {
  if (file && !pulseFormatFor(file->format())) {
    report("cannot play %s: the sound server cannot take %d Hz, %d channels", file->path().c_str(),
           file->format().rate, file->format().channels);
    return nullptr;
  }
  return file;
}

}  // namespace

PulseVoice::PulseVoice(std::shared_ptr<PulseStream> stream, std::shared_ptr<PulseLoop> loop,
                       std::shared_ptr<PulseLink> link, const EngineOptions& options)
    : stream_(std::move(stream)),
      loop_(std::move(loop)),
      link_(std::move(link)),
      plays_(stream_->status(), options) {}

PulseVoice::~PulseVoice() {
  loop_->post([link = link_, stream = stream_] { link->remove(stream); });
}

bool PulseVoice::play(std::unique_ptr<Clip> clipFile, std::unique_ptr<Clip> alertFile) {
  const std::uint64_t play = plays_.next();
  std::shared_ptr<Clip> clip = ifServerTakes(std::move(clipFile));
  std::shared_ptr<Clip> alert = ifServerTakes(std::move(alertFile));
  if ((!clip && !alert) || link_->backingOff()) {
    // Refused at once; whatever played before is cut off all the same.
    plays_.endedAtOnce(play);
    loop_->post([stream = stream_, play] { stream->stop(play); });
    return false;
  }
  plays_.handedOver(clip.get(), alert.get());
  loop_->post([stream = stream_, play, clip, alert]() mutable {
    stream->play(play, clip, std::move(alert));
  });
  return true;
}

void PulseVoice::stop() {
  const std::uint64_t stop = plays_.next();
  plays_.endedAtOnce(stop);
  loop_->post([stream = stream_, stop] { stream->stop(stop); });
}

// Past its backstop a play is over, whatever the sound thread does: said,
// and stopped, so that a thread that comes back later plays nothing stale.
bool PulseVoice::playing() {
  if (plays_.pastBackstop()) giveUp();
  return plays_.playing();
}

bool PulseVoice::waitUntilEnded() {
  const std::uint64_t play = plays_.newest();
  if (!plays_.waitUntilEnded(play)) giveUp();
  return plays_.sounded(play);
}

void PulseVoice::giveUp() {
  report("%s did not end in time (the sound thread is held up); it is stopped",
         plays_.path().c_str());
  stop();
}

}  // namespace mc
