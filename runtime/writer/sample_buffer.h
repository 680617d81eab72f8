// A sample buffer of a fixed capacity; its length says how much of it holds data.
#pragma once

#include <memory>

#include "core/counted_object.h"

namespace rt {

// Largest sample the writer allocates: more than a 4096x4096 planar frame,
// and minutes of PCM.
inline constexpr DWORD max_sample_size = 64u << 20;

class SampleBuffer final : public CountedObject<INSSBuffer> {
public:
    // A buffer of capacity bytes whose length starts at capacity.
    static HRESULT create(DWORD capacity, INSSBuffer** sample);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT GetLength(DWORD* length) override;
    HRESULT SetLength(DWORD length) override;
    HRESULT GetMaxLength(DWORD* length) override;
    HRESULT GetBuffer(BYTE** buffer) override;
    HRESULT GetBufferAndLength(BYTE** buffer, DWORD* length) override;

private:
    explicit SampleBuffer(DWORD capacity);
    // Never null, also for a capacity of 0, so that a copy of 0 bytes into it is valid.
    std::unique_ptr<BYTE[]> bytes_;
    DWORD capacity_;
    DWORD length_;
};

}  // namespace rt
