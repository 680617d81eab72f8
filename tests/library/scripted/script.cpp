/*
 * Lays out scripted media types as raw bytes and picks the status that answers a call.
 */
#include "script.h"

#include <cstring>

namespace scripted {

std::vector<BYTE> MediaTypeScript::laid_out_at(const BYTE* where) const {
    WM_MEDIA_TYPE type = header;
    // With a block of 40 bytes and 8 missing, cbFormat says 48 although only 40 follow the header.
    type.cbFormat = static_cast<ULONG>(block.size() + format_bytes_missing);
    // Points into the destination, not the returned vector, so the bytes must be copied to exactly
    // `where`.
    type.pbFormat = no_format_pointer ? nullptr : const_cast<BYTE*>(where + sizeof(WM_MEDIA_TYPE));
    std::vector<BYTE> bytes(size());
    std::memcpy(bytes.data(), &type, sizeof(type));
    if (!block.empty()) {
        std::memcpy(bytes.data() + sizeof(type), block.data(), block.size());
    }
    return bytes;
}

std::uintptr_t thread_exit_value() { return 0x5eed; }

HRESULT Script::status_of(const std::string& key) {
    if (auto queue = queued.find(key); queue != queued.end() && !queue->second.empty()) {
        const HRESULT status = queue->second.front();
        queue->second.pop_front();
        return status;
    }
    if (auto status = fixed.find(key); status != fixed.end()) {
        return status->second;
    }
    return S_OK;
}

}  // namespace scripted
