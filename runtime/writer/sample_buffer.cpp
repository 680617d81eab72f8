/*
 * Puts one fixed block of memory behind INSSBuffer. create checks the size and allocates; the
 * other calls then move the length or hand out the same block, so a pointer from GetBuffer stays
 * good as long as the object lives.
 */
#include "writer/sample_buffer.h"

#include "core/call_guard.h"

namespace rt {

// The bytes start uninitialised while the length counts them all, so a caller that fills less has
// to call SetLength.
SampleBuffer::SampleBuffer(DWORD capacity)
    : bytes_(std::make_unique_for_overwrite<BYTE[]>(capacity == 0 ? 1 : capacity)),
      capacity_(capacity),
      length_(capacity) {}

HRESULT SampleBuffer::create(DWORD capacity, INSSBuffer** sample) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    // The limit itself passes: 67,108,864 bytes are allocated, one more is refused.
    if (capacity > max_sample_size) return RT_E_SAMPLE_SIZE;
    return guarded([&] {
        *sample = new SampleBuffer(capacity);
        return S_OK;
    });
}

HRESULT SampleBuffer::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_INSSBuffer) return hand_out<INSSBuffer>(this, out);
    return E_NOINTERFACE;
}

HRESULT SampleBuffer::GetLength(DWORD* length) {
    if (length == nullptr) return E_POINTER;
    *length = length_;
    return S_OK;
}

HRESULT SampleBuffer::SetLength(DWORD length) {
    // The length may shrink and grow again up to the capacity; the bytes stay as they are.
    if (length > capacity_) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HRESULT SampleBuffer::GetMaxLength(DWORD* length) {
    if (length == nullptr) return E_POINTER;
    *length = capacity_;
    return S_OK;
}

HRESULT SampleBuffer::GetBuffer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = bytes_.get();
    return S_OK;
}

HRESULT SampleBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length) {
    if (buffer == nullptr || length == nullptr) return E_POINTER;
    *buffer = bytes_.get();
    *length = length_;
    return S_OK;
}

}  // namespace rt
