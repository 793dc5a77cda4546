// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace mc::test {
namespace {

// The magnitude of the most negative int16, so -32768 maps to -1.0.
constexpr double kFullScale = 32768.0;

size_t msToFrames(double ms, int rate) {
  // Rounds up: 1 ms at 44100 Hz is 44.1 frames, which becomes 45.
  return static_cast<size_t>(std::ceil(ms * rate / 1000.0));
}

// Computed in int so that -32768 gives 32768 without overflowing int16_t.
int magnitude(int16_t s) { return s < 0 ? -static_cast<int>(s) : s; }

// The span times a Hann window, computed once for many Goertzel runs.
std::vector<double> hannWindowed(std::span<const int16_t> x) {
  std::vector<double> out(x.size());
  // With fewer than two samples, the step would divide by zero, so the result is all zeros.
  if (x.size() < 2) return out;
  // A symmetric window: weight 0 at both ends and 1 at the centre sample.
  const double step = 2 * std::numbers::pi / static_cast<double>(x.size() - 1);
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = (0.5 - 0.5 * std::cos(step * static_cast<double>(i))) * x[i];
  }
  return out;
}

// Power at freqHz (Goertzel), unnormalised.
double goertzelPower(const std::vector<double>& x, int rate, double freqHz) {
  // Any frequency can be probed, not only FFT bin centres. The final two states yield |X|^2 at
  // freqHz.
  const double coeff = 2 * std::cos(2 * std::numbers::pi * freqHz / rate);
  double s1 = 0;
  double s2 = 0;
  for (const double v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// |X[k]|^2 for k = 0..n/2 of x zero-padded to n, the next power of two
// (iterative radix-2 FFT).
std::vector<double> powerSpectrum(const std::vector<double>& x) {
  // n is the next power of two at or above the size; an empty input gives n = 1.
  size_t n = 1;
  while (n < x.size()) n *= 2;
  std::vector<std::complex<double>> a(n);
  std::copy(x.begin(), x.end(), a.begin());
  // Bit-reversal permutation. j is i with its bits reversed, advanced by a carry running down from
  // the top bit, and each pair is swapped once because of the i < j check.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Butterfly stages of size 2, 4, …, n. w steps through powers of e^(-2πi/len).
  for (size_t len = 2; len <= n; len *= 2) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> wlen(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wlen;
      }
    }
  }
  // Bins 0 to n/2, up to the Nyquist frequency; for real input the upper half mirrors these.
  std::vector<double> power(n / 2 + 1);
  for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
  return power;
}

std::span<const int16_t> middle(std::span<const int16_t> x, size_t maxSize) {
  if (x.size() <= maxSize) return x;
  // A centred slice: 10000 samples limited to 8192 start at offset 904.
  return x.subspan((x.size() - maxSize) / 2, maxSize);
}

}  // namespace

std::vector<Segment> findSegments(std::span<const int16_t> mono, int rate,
                                  const SegmentOptions& options) {
  // The minimum of one frame stops adjacent loud samples from each closing a segment, since a gap
  // of 0 would satisfy the check.
  const size_t minGap = std::max<size_t>(1, msToFrames(options.minGapMs, rate));
  const size_t minLength = msToFrames(options.minLengthMs, rate);
  std::vector<Segment> segments;
  bool open = false;
  Segment current;
  auto close = [&] {
    // Segments shorter than minLength are discarded here.
    if (open && current.length() >= minLength) segments.push_back(current);
    open = false;
  };
  for (size_t i = 0; i < mono.size(); ++i) {
    if (magnitude(mono[i]) < options.threshold) continue;
    // The gap is the number of quiet samples since the last loud one. At 48000 Hz with minGap
    // 1440, a loud sample at 99 followed by the next at 1539 starts a new segment.
    if (open && i - current.end >= minGap) close();
    if (!open) {
      current.begin = i;
      open = true;
    }
    current.end = i + 1;
  }
  // Closes the segment still open when the data ends.
  close();
  return segments;
}

std::vector<Segment> gapsBetween(const std::vector<Segment>& segments) {
  std::vector<Segment> gaps;
  // n segments give n - 1 gaps, and fewer than two give none.
  for (size_t i = 1; i < segments.size(); ++i)
    gaps.push_back(Segment{segments[i - 1].end, segments[i].begin});
  return gaps;
}

std::vector<Segment> bridgeGaps(const std::vector<Segment>& segments,
                                const std::function<bool(const Segment&)>& bridged) {
  std::vector<Segment> out;
  for (const Segment& s : segments) {
    // The gap is measured from the merged segment's current end, so a chain of accepted gaps
    // merges into one segment.
    if (!out.empty() && bridged(Segment{out.back().end, s.begin})) {
      out.back().end = s.end;
    } else {
      out.push_back(s);
    }
  }
  return out;
}

bool isWholeCycles(const Segment& stretch, size_t cycleFrames, size_t edgeFrames) {
  if (cycleFrames == 0 || stretch.end <= stretch.begin) return false;
  // The start is rounded up to a tick and the end rounded down. For cycle 480, begin 955, end 1925
  // and edge 5: ticks 960 and 1920, both edges 5, spanning two cycles, so the result is true.
  const size_t firstTick = (stretch.begin + cycleFrames - 1) / cycleFrames * cycleFrames;
  const size_t lastTick = stretch.end / cycleFrames * cycleFrames;
  return firstTick - stretch.begin <= edgeFrames && stretch.end - lastTick <= edgeFrames &&
         lastTick >= firstTick + cycleFrames;
}

double zeroCrossingFrequency(std::span<const int16_t> mono, int rate) {
  int peak = 0;
  for (int16_t s : mono) peak = std::max(peak, magnitude(s));
  // The signal must drop below -peak/4 and then rise above +peak/4 to count one upward crossing,
  // which stops noise near zero from adding crossings. For silence the hysteresis is 1.
  const int hysteresis = std::max(1, peak / 4);
  bool low = false;
  size_t lastNonPositive = 0;
  double first = -1;
  double last = -1;
  size_t count = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    const int s = mono[i];
    if (s <= 0) lastNonPositive = i;
    if (s < -hysteresis) {
      low = true;
    } else if (low && s > hysteresis) {
      low = false;
      // The crossing lies between lastNonPositive and the next sample.
      const size_t k = lastNonPositive;
      const double a = mono[k];
      // k < i, because sample i is positive, so k + 1 stays within the span.
      const double b = mono[k + 1];
      // Linear interpolation: with a = -100 and b = 300 at k = 10, t = 10.25.
      const double t = static_cast<double>(k) + (b == a ? 0.0 : -a / (b - a));
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2 || last <= first) return 0;
  // There are count - 1 periods between the first and last crossings. For example, 11 crossings
  // over 1000 samples at 48000 Hz give 480 Hz.
  return static_cast<double>(count - 1) / (last - first) * rate;
}

double dominantFrequency(std::span<const int16_t> mono, int rate, double lowHz, double highHz) {
  if (highHz <= 0) highHz = rate / 2.0;
  const std::vector<double> coarse = hannWindowed(middle(mono, 8192));
  if (coarse.size() < 16) return 0;
  // Coarse: the strongest FFT bin in range (zero-padded to a power of two).
  const std::vector<double> power = powerSpectrum(coarse);
  // The bin spacing is rate over the FFT length 2 * (size - 1): 8192 at 48000 Hz gives about 5.86
  // Hz.
  const double bin = rate / static_cast<double>(2 * (power.size() - 1));
  double best = 0;
  double bestPower = 0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    if (f >= lowHz && f <= highHz && power[k] > bestPower) {
      bestPower = power[k];
      best = f;
    }
  }
  // Silence, or no bin inside the range, gives 0.
  if (bestPower <= 0) return 0;
  // Fine: the peak lies within a bin of the best one. On the longer span
  // the main lobe (4 * rate / size wide) is narrower: scan at a quarter of
  // its half width so the scan lands on it, then golden-section its top.
  const std::vector<double> fine = hannWindowed(middle(mono, 65536));
  // 65536 samples at 48000 Hz give a step of about 0.37 Hz.
  const double step = rate / static_cast<double>(fine.size()) / 2;
  double a = std::max(lowHz, best - bin);
  double b = std::min(highHz, best + bin);
  double top = best;
  double topPower = 0;
  for (double f = a; f <= b; f += step) {
    const double p = goertzelPower(fine, rate, f);
    if (p > topPower) {
      topPower = p;
      top = f;
    }
  }
  // A golden-section search over one step on each side of the scan maximum. It keeps two inner
  // points, discards the side with less power, and reuses one evaluation per round.
  a = std::max(lowHz, top - step);
  b = std::min(highHz, top + step);
  const double g = (std::sqrt(5.0) - 1) / 2;
  double c = b - g * (b - a);
  double d = a + g * (b - a);
  double pc = goertzelPower(fine, rate, c);
  double pd = goertzelPower(fine, rate, d);
  // Stops when the bracket is 0.005 Hz wide and returns its midpoint.
  while (b - a > 0.005) {
    if (pc > pd) {
      b = d;
      d = c;
      pd = pc;
      c = b - g * (b - a);
      pc = goertzelPower(fine, rate, c);
    } else {
      a = c;
      c = d;
      pc = pd;
      d = a + g * (b - a);
      pd = goertzelPower(fine, rate, d);
    }
  }
  return (a + b) / 2;
}

double toneAmplitude(std::span<const int16_t> mono, int rate, double freqHz) {
  if (mono.size() < 2) return 0;
  // A Hann window's coherent gain is 1/2: |X| = amplitude * n / 4.
  const double power = goertzelPower(hannWindowed(mono), rate, freqHz);
  // The clamp guards against a slightly negative power caused by rounding.
  const double magnitudeX = std::sqrt(std::max(0.0, power));
  return 4 * magnitudeX / static_cast<double>(mono.size()) / kFullScale;
}

double rms(std::span<const int16_t> mono) {
  if (mono.empty()) return 0;
  double sum = 0;
  // Squares are summed in double so they cannot overflow. A sine of amplitude 32767 gives about
  // 0.707.
  for (int16_t s : mono) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(mono.size())) / kFullScale;
}

double toDbfs(double level) {
  // For example, a level of 0.5 gives about -6.02 dB and 0.1 gives -20 dB.
  return level > 0 ? 20 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

}  // namespace mc::test
