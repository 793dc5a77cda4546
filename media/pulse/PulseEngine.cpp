// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseEngine.h"

#include "PulseLink.h"
#include "PulseLoop.h"
#include "PulseStream.h"
#include "PulseVoice.h"
#include "SilentVoice.h"

namespace mc {
PulseEngine::PulseEngine(const Options& options) : options_(options), loop_(PulseLoop::start()) {
  if (!loop_) return;  // said; the player carries on silent
  link_ = std::make_shared<PulseLink>(options_, loop_);
  loop_->post([loop = loop_.get(), link = link_] {
    loop->onDeadline([link] { link->checkVoices(); });
    loop->onEnd([link] { link->shutdown(); });
  });
}

PulseEngine::~PulseEngine() { shutdown(std::chrono::steady_clock::now() + options_.stopWait); }

// The link shuts down as the loop ends.
void PulseEngine::shutdown(std::chrono::steady_clock::time_point by) {
  if (loop_) loop_->stop(by);
}

std::unique_ptr<Voice> PulseEngine::newVoice(const std::string& name) {
  if (!loop_) return std::make_unique<SilentVoice>();
  auto stream = std::make_shared<PulseStream>(*link_, name);
  loop_->post([link = link_, stream] { link->add(stream); });
  return std::make_unique<PulseVoice>(stream, loop_, link_, options_);
}

}  // namespace mc
