// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#pragma once
// Analysis of recorded sound (mono 16-bit samples, see SinkRecorder):
// where the sounds are, what frequency they have, how loud they are.
// Precision, as measured by support_selftest on synthetic signals and on
// recordings of the test sink:
// - findSegments: bounds to the sample for a tone that starts and ends at
//   full level (a sine starting at a zero crossing is found late by
//   asin(threshold/amplitude)/(2*pi*f): 0.02 ms for 440 Hz at half scale).
//   Fades are cut where they cross the threshold.
// - zeroCrossingFrequency: better than 0.05 Hz for a clean tone of 10 or
//   more periods; meaningless for a mixture or noise.
// - dominantFrequency: the strongest component, within 0.1 Hz for a clean
//   tone of 0.05 s or more; of two tones it finds the louder one, unless
//   they are closer than about 4 * rate / min(size, 8192) Hz.
// - toneAmplitude: within 2% at the exact frequency of a tone of 20 or more
//   periods; lower by up to 15% half a bin (rate / size Hz) away.
// - rms: exact (double arithmetic).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace mc::test {

struct Segment {
  size_t begin = 0;  // first sample at or above the threshold
  size_t end = 0;    // one past the last such sample
  size_t length() const { return end - begin; }
  double seconds(int rate) const { return static_cast<double>(length()) / rate; }
};

struct SegmentOptions {
  // |sample| >= threshold counts as sound. 1000 is -30 dBFS: far above the
  // digital silence of the null sink, far below the test tones.
  int threshold = 1000;
  // Sound separated by less silence than this is one segment. It must
  // exceed the dips near a tone's zero crossings (2 ms for 50 Hz at -20 dBFS).
  double minGapMs = 30;
  // Shorter segments (clicks) are dropped.
  double minLengthMs = 1;
};

// The runs of sound in a mono recording, in order.
std::vector<Segment> findSegments(std::span<const int16_t> mono, int rate,
                                  const SegmentOptions& options = {});

// The silent stretches between consecutive segments: from the end of one to
// the beginning of the next.
std::vector<Segment> gapsBetween(const std::vector<Segment>& segments);

// The segments with every gap between two of them that bridged(gap) accepts
// closed: the two become one.
std::vector<Segment> bridgeGaps(const std::vector<Segment>& segments,
                                const std::function<bool(const Segment&)>& bridged);

// Whether a silent stretch is whole cycles of a clock that ticks every
// cycleFrames frames from frame 0: it holds one cycle or more from tick to
// tick, and reaches at most edgeFrames beyond them either side (a threshold
// finds the edge of a sound a few frames late near its zero crossings).
// False for cycleFrames 0.
bool isWholeCycles(const Segment& stretch, size_t cycleFrames, size_t edgeFrames);

// The frequency of a single clean tone from its upward zero crossings
// (interpolated, with hysteresis); 0 if there are fewer than two.
double zeroCrossingFrequency(std::span<const int16_t> mono, int rate);

// The frequency in [lowHz, highHz] (highHz 0: rate / 2) with the most
// energy: a Goertzel scan of up to 8192 samples from the middle, refined
// on up to 65536. 0 for silence.
double dominantFrequency(std::span<const int16_t> mono, int rate, double lowHz = 20,
                         double highHz = 0);

// The amplitude (full scale 1.0) of the component at freqHz, Hann-windowed
// Goertzel over the whole span.
double toneAmplitude(std::span<const int16_t> mono, int rate, double freqHz);

// Root mean square, full scale 1.0: a full-scale sine gives 0.707. 0 for
// an empty span.
double rms(std::span<const int16_t> mono);

// rms (or amplitude) in dB relative to full scale; -inf for 0.
double toDbfs(double level);

}  // namespace mc::test
