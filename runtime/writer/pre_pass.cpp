#include "writer/pre_pass.h"

#include <algorithm>
#include <cstdlib>

#include "core/runtime_status.h"

namespace rt {

namespace {

constexpr int thumbnail_side = 16;

std::uint16_t scaled_mean(std::uint64_t sum, std::uint64_t count) {
    if (count == 0) return 0;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(sum * 16 / count, 0xFFFF));
}

}  // namespace

HRESULT PrePass::set_passes(DWORD passes) {
    if (state_ == State::open) return RT_E_PREPROCESS_STATE;
    if (passes > 1) return RT_E_PREPROCESS_REFUSED;
    state_ = passes == 1 ? State::requested : State::none;
    return S_OK;
}

HRESULT PrePass::begin() {
    if (state_ != State::requested) return RT_E_PREPROCESS_STATE;
    pictures_.clear();
    thumbnail_.clear();
    state_ = State::open;
    return S_OK;
}

HRESULT PrePass::end() {
    if (state_ != State::open) return RT_E_PREPROCESS_STATE;
    state_ = State::done;
    thumbnail_.clear();
    return S_OK;
}

void PrePass::add_picture(QWORD sample_time, const BYTE* luma, int width, int height) {
    const auto stride = static_cast<std::size_t>(width);
    const auto rows = static_cast<std::size_t>(height);
    std::uint64_t gradient = 0;
    for (std::size_t y = 0; y + 1 < rows; ++y) {
        const BYTE* row = luma + y * stride;
        for (std::size_t x = 0; x + 1 < stride; ++x)
            gradient += static_cast<std::uint64_t>(std::abs(row[x + 1] - row[x]) + std::abs(row[x + stride] - row[x]));
    }
    const auto pairs = static_cast<std::uint64_t>(width - 1) * static_cast<std::uint64_t>(height - 1) * 2;

    std::vector<std::uint8_t> thumbnail(thumbnail_side * thumbnail_side);
    for (int ty = 0; ty < thumbnail_side; ++ty)
        for (int tx = 0; tx < thumbnail_side; ++tx)
            thumbnail[static_cast<std::size_t>(ty * thumbnail_side + tx)] =
                luma[static_cast<std::size_t>(ty * height / thumbnail_side) * stride +
                     static_cast<std::size_t>(tx * width / thumbnail_side)];
    std::uint64_t change = 0;
    if (!thumbnail_.empty())
        for (std::size_t i = 0; i < thumbnail.size(); ++i)
            change += static_cast<std::uint64_t>(std::abs(thumbnail[i] - thumbnail_[i]));
    thumbnail_ = std::move(thumbnail);

    PictureStatistics picture;
    picture.spatial_activity = scaled_mean(gradient, pairs);
    picture.temporal_change = scaled_mean(change, thumbnail_.size());
    picture.sample_time_ms = static_cast<std::uint32_t>(std::min<QWORD>(sample_time / 10'000, 0xFFFFFFFFu));
    pictures_.push_back(picture);
}

}  // namespace rt
