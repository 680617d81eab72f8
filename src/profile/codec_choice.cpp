/*
 * Walks the catalogue by codec number until a name passes the caller's test, and writes
 * enumeration settings for a codec found that way. The settings are kept by the catalogue object,
 * so they must be set before its formats are counted or fetched.
 */
#include "codec_choice.h"

#include <array>

#include "platform/wide_literal.h"

namespace asfw {
namespace {

// The value is a local copy whose address is valid only during the call; a WMT_TYPE_BOOL setting
// also goes over as four bytes.
HRESULT set_dword(IWMCodecInfo3& catalogue, REFGUID type, DWORD codec, LPCWSTR name, WMT_ATTR_DATATYPE data_type,
                  std::uint32_t value) {
    return catalogue.SetCodecEnumerationSetting(type, codec, name, data_type, reinterpret_cast<const BYTE*>(&value),
                                                sizeof(value));
}

}  // namespace

std::int32_t find_codec(IWMCodecInfo3& catalogue, REFGUID type, bool (*matches)(const WCHAR* name)) {
    DWORD count = 0;
    if (FAILED(catalogue.GetCodecInfoCount(type, &count))) {
        return -1;
    }
    for (DWORD codec = 0; codec < count; ++codec) {
        std::array<WCHAR, codec_name_capacity> name{};
        // Set anew for each codec, because the query may overwrite it.
        DWORD capacity = codec_name_capacity;
        if (FAILED(catalogue.GetCodecName(type, codec, name.data(), &capacity))) {
            // A codec whose name cannot be read is passed over, and the later ones keep their
            // numbers.
            continue;
        }
        // A name that filled the whole buffer is cut short here, never read past
        // its end; no name sought is that long.
        name.back() = 0;
        if (matches(name.data())) {
            return static_cast<std::int32_t>(codec);
        }
    }
    return -1;
}

bool set_codec_mode(IWMCodecInfo3& catalogue, REFGUID type, DWORD codec, bool variable_bitrate, std::uint32_t passes) {
    const std::uint32_t vbr_enabled = variable_bitrate ? 1u : 0u;
    return SUCCEEDED(set_dword(catalogue, type, codec, ASFW_WIDE("_VBRENABLED"), WMT_TYPE_BOOL, vbr_enabled)) &&
           SUCCEEDED(set_dword(catalogue, type, codec, ASFW_WIDE("_PASSESUSED"), WMT_TYPE_DWORD, passes));
}

}  // namespace asfw
