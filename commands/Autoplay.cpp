// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// Autoplay: the opening clip, then the clips of the list in turn, wrapping
// from the last entry to the first. It moves on by polling the device's Mode
// at each tick; all its state lives in the controls.

#include "Arithmetic16.h"
#include "Commands.h"

namespace mc {
namespace {

constexpr const char16_t* kOpeningClip = u"\\mumblecrates\\zorp.WAV";

// Hands a clip to the device in seven writes. The file name is asked for
// only when it is written, after the first three writes.
template <typename FileName>
void startClip(MciControl& device, MciTruth wait, FileName fileName) {
  device.put(MciMember::Wait, wait);
  device.put(MciMember::Shareable, MCI_FALSE);
  device.put(MciMember::DeviceType, WideText(u"WaveAudio"));
  device.put(MciMember::FileName, fileName());
  device.put(MciMember::Command, WideText(u"Open"));
  device.put(MciMember::Notify, MCI_TRUE);
  device.put(MciMember::Command, WideText(u"play"));
}

void startAutoplay(PlayerControls& form, std::int32_t pollPeriod) {
  startClip(form.MMControl1, MCI_TRUE, [] { return WideText(kOpeningClip); });
  form.Timer1.setInterval(pollPeriod);
  form.Timer1.setEnabled(true);
}

}  // namespace

void Image3_Click(PlayerControls& form) { startAutoplay(form, kNoDelayPoll); }

void Image4_Click(PlayerControls& form) { startAutoplay(form, kDelayPoll); }

void Image5_Click(PlayerControls& form) {
  form.Timer1.setEnabled(false);
  form.MMControl1.put(MciMember::Command, WideText(u"close"));
}

void Timer1_Timer(PlayerControls& form) {
  if (std::get<std::int32_t>(form.MMControl1.get(MciMember::Mode)) == MCI_MODE_PLAY) return;
  form.MMControl1.put(MciMember::Command, WideText(u"close"));

  const std::int16_t position = form.File1.ListIndex();
  const std::int16_t count = form.File1.ListCount();
  // An empty list has no entry to move on to; the step ends quietly.
  if (count == 0) return;
  if (add16(count, -1) == position) form.File1.setListIndex(-1);
  form.File1.setListIndex(add16(form.File1.ListIndex(), 1));

  startClip(form.MMControl1, MCI_FALSE, [&] { return form.File1.FileName(); });
}

}  // namespace mc
