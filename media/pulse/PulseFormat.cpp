// SPDX-FileCopyrightText: the mumblecrates authors
// SPDX-License-Identifier: MIT

#include "PulseFormat.h"

#include <sndfile.h>

namespace mc {
namespace {

// The server's place for a channel the file places (SF_CHANNEL_MAP_*);
// places the server has no name for become auxiliary channels.
pa_channel_position_t positionOf(int place, unsigned& nextAux) {
  switch (place) {
    case SF_CHANNEL_MAP_MONO:
      return PA_CHANNEL_POSITION_MONO;
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
      return PA_CHANNEL_POSITION_FRONT_LEFT;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
      return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
      return PA_CHANNEL_POSITION_FRONT_CENTER;
    case SF_CHANNEL_MAP_REAR_CENTER:
      return PA_CHANNEL_POSITION_REAR_CENTER;
    case SF_CHANNEL_MAP_REAR_LEFT:
      return PA_CHANNEL_POSITION_REAR_LEFT;
    case SF_CHANNEL_MAP_REAR_RIGHT:
      return PA_CHANNEL_POSITION_REAR_RIGHT;
    case SF_CHANNEL_MAP_LFE:
      return PA_CHANNEL_POSITION_LFE;
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
      return PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
      return PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case SF_CHANNEL_MAP_SIDE_LEFT:
      return PA_CHANNEL_POSITION_SIDE_LEFT;
    case SF_CHANNEL_MAP_SIDE_RIGHT:
      return PA_CHANNEL_POSITION_SIDE_RIGHT;
    case SF_CHANNEL_MAP_TOP_CENTER:
      return PA_CHANNEL_POSITION_TOP_CENTER;
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      return PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      return PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      return PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      return PA_CHANNEL_POSITION_TOP_REAR_LEFT;
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      return PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case SF_CHANNEL_MAP_TOP_REAR_CENTER:
      return PA_CHANNEL_POSITION_TOP_REAR_CENTER;
    default:
      return static_cast<pa_channel_position_t>(PA_CHANNEL_POSITION_AUX0 + nextAux++);
  }
}

// The file's own channel places, if it gives a usable set.
bool mapFromFile(const std::vector<int>& places, pa_channel_map& map) {
  if (places.empty() || places.size() > PA_CHANNELS_MAX) return false;
  map.channels = static_cast<uint8_t>(places.size());
  unsigned nextAux = 0;
  for (std::size_t i = 0; i < places.size(); ++i) map.map[i] = positionOf(places[i], nextAux);
  return pa_channel_map_valid(&map) != 0;
}

}  // namespace

std::optional<PulseStreamFormat> pulseFormatFor(const ClipFormat& clip) {
  if (clip.channels <= 0 || clip.channels > static_cast<int>(PA_CHANNELS_MAX) ||
      clip.rate < kLowestClipRate)
    return std::nullopt;
  PulseStreamFormat out;
  switch (clip.kind) {
    case SampleKind::Int16:
      out.sample.format = PA_SAMPLE_S16NE;
      break;
    case SampleKind::Int32:
      out.sample.format = PA_SAMPLE_S32NE;
      break;
    case SampleKind::Float32:
      out.sample.format = PA_SAMPLE_FLOAT32NE;
      break;
  }
  out.sample.rate = static_cast<uint32_t>(clip.rate);
  out.sample.channels = static_cast<uint8_t>(clip.channels);
  if (pa_sample_spec_valid(&out.sample) == 0) return std::nullopt;
  // A single channel sounds everywhere, whatever place the file gives it.
  // More go where the file says, or else in the order WAVE_FORMAT_EXTENSIBLE
  // lists the places; channels past its list become auxiliary ones.
  if (clip.channels == 1 || !mapFromFile(clip.channelMap, out.map))
    pa_channel_map_init_extend(&out.map, out.sample.channels, PA_CHANNEL_MAP_WAVEEX);
  return out;
}

}  // namespace mc
