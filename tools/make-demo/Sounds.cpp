// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Sounds.h"

namespace makedemo {
namespace {

// MIDI note numbers of the notes used.
constexpr int F3 = 53, A3 = 57, C4 = 60, F4 = 65, G4 = 67, A4 = 69, B4 = 71, C5 = 72, D5 = 74,
              E5 = 76, G5 = 79, C6 = 84;

// Notes struck one after another, each ringing on to the end of the clip.
struct Strike {
  int note;
  // The seconds from the clip's start at which the note is struck.
  double at;
};

Signal strikes(std::span<const Strike> notes, std::span<const Partial> instrument, double seconds) {
  Signal out;
  for (const Strike& s : notes) mix(out, strike(noteHz(s.note), seconds - s.at, instrument), s.at);
  return out;
}

Signal arpeggio() {
  constexpr double kSeconds = 2.0;
  static constexpr Strike kNotes[] = {{C5, 0.0}, {E5, 0.16}, {G5, 0.32}, {C6, 0.48}};
  Signal out = strikes(kNotes, kBell, kSeconds);
  // finish cuts or pads the clip to kSeconds, fades its ends and scales it to −6 dBFS.
  finish(out, kSeconds);
  return out;
}

Signal marimba() {
  constexpr double kSeconds = 1.8;
  static constexpr Strike kNotes[] = {{G4, 0.0},  {B4, 0.13}, {D5, 0.26},
                                      {E5, 0.52}, {D5, 0.65}, {G5, 0.91}};
  Signal out = strikes(kNotes, kMarimba, kSeconds);
  finish(out, kSeconds);
  return out;
}

Signal doorbell() {
  constexpr double kSeconds = 2.4;
  // The doorbell is two notes, E5 and then C5 0.55 s later, on the chime partials.
  static constexpr Strike kNotes[] = {{E5, 0.0}, {C5, 0.55}};
  Signal out = strikes(kNotes, kChime, kSeconds);
  finish(out, kSeconds);
  return out;
}

Signal swell() {
  constexpr double kSeconds = 2.6;
  Signal out;
  // Five notes of an F chord across two octaves start together. Each swells in over 1 s and fades
  // over its last 0.9 s of 2.6 s.
  for (const int note : {F3, A3, C4, F4, A4}) mix(out, pad(noteHz(note), kSeconds, 1.0, 0.9), 0.0);
  finish(out, kSeconds);
  return out;
}

Signal birdsong() {
  constexpr double kSeconds = 1.2;
  struct Chirp {
    double at;
    double fromHz;
    double toHz;
    double seconds;
  };
  // Three quick rising chirps, a long falling one, and a rise and fall.
  static constexpr Chirp kChirps[] = {{0.0, 2300, 3300, 0.07},  {0.11, 2300, 3300, 0.07},
                                      {0.22, 2300, 3300, 0.07}, {0.42, 3600, 2200, 0.14},
                                      {0.68, 2600, 3700, 0.09}, {0.79, 3700, 2500, 0.12}};
  Signal out;
  // Each chirp is placed at its own start time. The last one ends at 0.91 s, leaving silence up to
  // 1.2 s.
  for (const Chirp& c : kChirps) mix(out, glide(c.fromHz, c.toHz, c.seconds), c.at);
  finish(out, kSeconds);
  return out;
}

}  // namespace

std::vector<Clip> demoClips() {
  return {{"Arpeggio.wav", arpeggio()},
          {"Marimba.wav", marimba()},
          {"Doorbell.wav", doorbell()},
          {"Swell.wav", swell()},
          {"Birdsong.wav", birdsong()}};
}

Signal openingClip() {
  constexpr double kSeconds = 1.3;
  Signal out;
  // A 160 to 880 Hz glide over 0.5 s with 4 harmonics and a 5% vibrato. Because finish rescales
  // the whole clip, only the gains relative to one another matter.
  mix(out, glide(160, 880, 0.5, 4, 0.05), 0.0, 0.8);  // the "zorp"
  mix(out, whoosh(500, 5000, 0.5), 0.0, 2.0);
  mix(out, brass(noteHz(G5), 0.13, 0.03), 0.42, 0.5);  // ta-
  for (const int note : {C5, E5, G5, C6}) {            // -da!
    // The chord starts at 0.56 s and lasts to the clip's end, 1.3 − 0.56 = 0.74 s.
    mix(out, brass(noteHz(note), kSeconds - 0.56, 0.35), 0.56, 0.35);
  }
  // Twice C6's frequency is the octave above it.
  mix(out, strike(noteHz(C6) * 2, kSeconds - 0.56, kBell), 0.56, 0.25);  // a sparkle on top
  finish(out, kSeconds);
  return out;
}

Signal farewellClip() {
  constexpr double kSeconds = 1.4;
  static constexpr Strike kNotes[] = {{G5, 0.0}, {E5, 0.2}, {C5, 0.4}};
  Signal out = strikes(kNotes, kBell, kSeconds);
  // A low C4 at half gain sits under the final C5, struck at the same 0.4 s.
  mix(out, strike(noteHz(C4), kSeconds - 0.4, kBell), 0.4, 0.5);
  finish(out, kSeconds);
  return out;
}

}  // namespace makedemo
