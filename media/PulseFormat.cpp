#include "PulseFormat.h"

namespace mc {

std::optional<PulseStreamFormat> pulseFormatFor(const ClipFormat& clip) {
  if (clip.channels <= 0 || clip.channels > static_cast<int>(PA_CHANNELS_MAX) || clip.rate <= 0)
    return std::nullopt;
  PulseStreamFormat out;
  switch (clip.kind) {
    case SampleKind::Int16:
      out.spec.format = PA_SAMPLE_S16NE;
      break;
    case SampleKind::Int32:
      out.spec.format = PA_SAMPLE_S32NE;
      break;
    case SampleKind::Float32:
      out.spec.format = PA_SAMPLE_FLOAT32NE;
      break;
  }
  out.spec.rate = static_cast<uint32_t>(clip.rate);
  out.spec.channels = static_cast<uint8_t>(clip.channels);
  if (pa_sample_spec_valid(&out.spec) == 0) return std::nullopt;
  // WAV files order their channels as WAVE_FORMAT_EXTENSIBLE does; channels
  // past its list become auxiliary ones.
  pa_channel_map_init_extend(&out.map, out.spec.channels, PA_CHANNEL_MAP_WAVEEX);
  return out;
}

}  // namespace mc
