// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

// The building blocks of the demo's sounds: struck notes, held notes, glides,
// filtered noise and a mixer. A signal is mono, kRate samples a second, with
// full scale at ±1.
#pragma once

#include <span>
#include <vector>

namespace makedemo {

inline constexpr int kRate = 44100;

using Signal = std::vector<double>;

// The frequency of a MIDI note number: 69 is A4, 440 Hz.
double noteHz(int midi);

// One partial of a struck note: its frequency as a multiple of the note's, its
// loudness, and the seconds it takes to die away to 1/e of that.
struct Partial {
  double ratio;
  double gain;
  double decay;
};

// A soft bell: nearly harmonic, the upper partials fading first.
inline constexpr Partial kBell[] = {
    {1.0, 1.0, 0.9}, {2.0, 0.35, 0.45}, {3.0, 0.12, 0.25}, {4.2, 0.06, 0.15}};
// A wooden bar: a short fundamental with its tuned fourth and tenth partials.
inline constexpr Partial kMarimba[] = {{1.0, 1.0, 0.32}, {3.93, 0.22, 0.07}, {9.2, 0.04, 0.025}};
// A doorbell chime: a long ring with a slow beat against a slightly sharp twin.
inline constexpr Partial kChime[] = {
    {1.0, 1.0, 1.3}, {1.003, 0.35, 1.1}, {2.0, 0.2, 0.6}, {3.0, 0.08, 0.35}};

// A struck note: the partials start together after a 4 ms attack and decay
// exponentially. The note lasts `seconds`, fading out over its last 30 ms.
Signal strike(double hz, double seconds, std::span<const Partial> partials);

// A held note of a few soft harmonics, each doubled with a slightly detuned
// copy, swelling in over `attack` seconds and dying away over `release`.
Signal pad(double hz, double seconds, double attack, double release);

// A brass-like note: eight harmonics falling off as 1/n, the upper ones
// mellowing after a quick, slightly louder attack, and a `release` at the end.
Signal brass(double hz, double seconds, double release);

// A sine-like tone whose pitch glides exponentially from `fromHz` to `toHz`,
// shaped by a sin² bump so that it rises from silence and returns to it.
// `harmonics` adds partials 2, 3, ... at falling loudness for a buzzier tone,
// and `wobble` (a fraction of the pitch) adds a 22 Hz vibrato.
Signal glide(double fromHz, double toHz, double seconds, int harmonics = 1, double wobble = 0.0);

// White noise through a band-pass filter whose centre glides exponentially
// from `fromHz` to `toHz`, under a sin² bump: a whoosh. Always the same noise.
Signal whoosh(double fromHz, double toHz, double seconds);

// Adds `in`, times `gain`, into `out` from `at` seconds on, lengthening `out`
// if `in` runs past its end.
void mix(Signal& out, const Signal& in, double at, double gain = 1.0);

// Makes a signal ready to save: pads or cuts it to `seconds`, fades its first
// 2 ms in and its last 150 ms out, so that it starts and ends in silence, and
// scales it to peak at -6 dBFS.
void finish(Signal& signal, double seconds);

}  // namespace makedemo
