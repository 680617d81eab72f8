// The two codecs the catalogue offers, and the video encoder's effort scale.
#pragma once

#include "wm_runtime.h"

namespace rt {

inline constexpr LPCWSTR video_codec_name = u"Windows Media Video 9";
inline constexpr LPCWSTR audio_codec_name = u"Windows Media Audio 9.2";
inline constexpr WORD audio_format_tag = 0x0161;

// Effort of the video encoder, from 0 (fastest, fit for live capture) to
// max_video_effort. "_COMPLEXITYEX" on a stream picks one.
inline constexpr DWORD live_video_effort = 1;
inline constexpr DWORD offline_video_effort = 3;
inline constexpr DWORD max_video_effort = 4;

// Sizes the video encoder takes, in pixels.
inline constexpr LONG min_frame_side = 1;
inline constexpr LONG max_frame_side = 4096;

// Setting and property names.
inline constexpr LPCWSTR setting_vbr_enabled = u"_VBRENABLED";
inline constexpr LPCWSTR setting_passes_used = u"_PASSESUSED";
inline constexpr LPCWSTR property_complexity = u"_COMPLEXITYEX";
inline constexpr LPCWSTR property_vbr_quality = u"_VBRQUALITY";
inline constexpr LPCWSTR property_peak_bitrate = u"_RMAX";
inline constexpr LPCWSTR property_peak_buffer = u"_BMAX";
inline constexpr LPCWSTR prop_complexity_offline = u"_COMPLEXITYEXOFFLINE";
inline constexpr LPCWSTR prop_complexity_live = u"_COMPLEXITYEXLIVE";
inline constexpr LPCWSTR prop_complexity_max = u"_COMPLEXITYEXMAX";

}  // namespace rt
