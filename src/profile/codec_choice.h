// Finding a codec in the runtime's catalogue by its name, and setting the
// enumeration settings that shape the formats it lists.
#pragma once

#include <cstdint>

#include "wm_runtime.h"

namespace asfw {

// The capacity of the name buffer each codec's name is read into.
inline constexpr DWORD codec_name_capacity = 128;

// Number of the first codec of `type` whose name query succeeds and whose name
// passes `matches`; -1 when none does or the codecs cannot be counted.
std::int32_t find_codec(IWMCodecInfo3& catalogue, REFGUID type, bool (*matches)(const WCHAR* name));

// Tells the codec whether to list variable-bitrate formats ("_VBRENABLED") and
// for how many passes ("_PASSESUSED"), in that order; false at the first refusal.
bool set_codec_mode(IWMCodecInfo3& catalogue, REFGUID type, DWORD codec, bool variable_bitrate, std::uint32_t passes);

}  // namespace asfw
