// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace makedemo {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::size_t samplesIn(double seconds) {
  return static_cast<std::size_t>(std::lround(seconds * kRate));
}

double timeAt(std::size_t i) { return static_cast<double>(i) / kRate; }

// A raised-cosine ramp from 0 at x = 0 to 1 at x = 1.
double ramp(double x) {
  return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

// Fades the first `in` and the last `out` seconds of a signal with raised cosines.
void fadeEnds(Signal& signal, double in, double out) {
  const double length = timeAt(signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const double t = timeAt(i);
    signal[i] *= ramp(t / in) * ramp((length - t) / out);
  }
}

constexpr double kForever = std::numeric_limits<double>::infinity();

// Adds a sine of `hz` starting at `phase`, whose loudness starts at `gain` and
// falls to 1/e of that every `decay` seconds.
void addSine(Signal& out, double hz, double gain, double decay = kForever, double phase = 0.0) {
  const double step = kTwoPi * hz / kRate;
  const double fall = std::exp(-1.0 / (decay * kRate));
  for (double& v : out) {
    v += gain * std::sin(phase);
    gain *= fall;
    phase += step;
    if (phase >= kTwoPi) phase -= kTwoPi;
  }
}

double bump(double t, double seconds) {
  const double s = std::sin(std::numbers::pi * t / seconds);
  return s * s;
}

// The same uniform noise in [-1, 1) on every run (xorshift32).
class Noise {
 public:
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_ = 0x9e3779b9u;
};

}  // namespace

double noteHz(int midi) { return 440.0 * std::exp2((midi - 69) / 12.0); }

Signal strike(double hz, double seconds, std::span<const Partial> partials) {
  Signal out(samplesIn(seconds));
  for (const Partial& p : partials) addSine(out, hz * p.ratio, p.gain, p.decay);
  fadeEnds(out, 0.004, 0.03);
  return out;
}

Signal pad(double hz, double seconds, double attack, double release) {
  struct Harmonic {
    double n;
    double gain;
  };
  static constexpr Harmonic kHarmonics[] = {{1, 1.0}, {2, 0.3}, {3, 0.12}};
  constexpr double kDetune = 0.0009;  // about 1.5 cents each way
  Signal out(samplesIn(seconds));
  for (const Harmonic& h : kHarmonics) {
    addSine(out, hz * h.n * (1 + kDetune), 0.5 * h.gain);
    addSine(out, hz * h.n * (1 - kDetune), 0.5 * h.gain, kForever, 1.0);
  }
  fadeEnds(out, attack, release);
  return out;
}

Signal brass(double hz, double seconds, double release) {
  Signal out(samplesIn(seconds));
  // The upper harmonics mellow after the attack, as a horn's do.
  addSine(out, hz, 1.0);
  for (int n = 2; n <= 8; ++n) addSine(out, hz * n, 1.0 / n, 0.5 / (n - 1));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] *= 0.75 + 0.25 * std::exp(-timeAt(i) / 0.08);
  fadeEnds(out, 0.015, release);
  return out;
}

Signal glide(double fromHz, double toHz, double seconds, int harmonics, double wobble) {
  Signal out(samplesIn(seconds));
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = timeAt(i);
    double v = 0.0;
    for (int k = 1; k <= harmonics; ++k) v += std::sin(k * phase) / k;
    out[i] = v * bump(t, seconds);
    const double hz = fromHz * std::pow(toHz / fromHz, t / seconds) *
                      (1.0 + wobble * std::sin(kTwoPi * 22.0 * t));
    phase = std::fmod(phase + kTwoPi * hz / kRate, kTwoPi);
  }
  return out;
}

Signal whoosh(double fromHz, double toHz, double seconds) {
  // A state-variable band-pass filter in its trapezoidal form, which stays
  // stable while its centre moves.
  constexpr double kDamping = 1.0 / 1.5;  // 1/Q
  Noise noise;
  double ic1 = 0.0;
  double ic2 = 0.0;
  Signal out(samplesIn(seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = timeAt(i);
    const double centre = fromHz * std::pow(toHz / fromHz, t / seconds);
    const double g = std::tan(std::numbers::pi * centre / kRate);
    const double a1 = 1.0 / (1.0 + g * (g + kDamping));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = noise.next() - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0 * v1 - ic1;
    ic2 = 2.0 * v2 - ic2;
    out[i] = v1 * bump(t, seconds);
  }
  return out;
}

void mix(Signal& out, const Signal& in, double at, double gain) {
  const std::size_t start = samplesIn(at);
  if (out.size() < start + in.size()) out.resize(start + in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[start + i] += gain * in[i];
}

void finish(Signal& signal, double seconds) {
  signal.resize(samplesIn(seconds));
  fadeEnds(signal, 0.002, 0.15);
  double peak = 0.0;
  for (const double v : signal) peak = std::max(peak, std::abs(v));
  if (peak == 0.0) return;
  const double gain = std::pow(10.0, -6.0 / 20.0) / peak;
  for (double& v : signal) v *= gain;
}

}  // namespace makedemo
