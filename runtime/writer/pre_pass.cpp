#include "writer/pre_pass.h"

#include "core/runtime_status.h"

namespace rt {

HRESULT PrePass::set_passes(DWORD passes) {
    if (state_ == State::open) return RT_E_PREPROCESS_STATE;
    if (passes > 1) return RT_E_PREPROCESS_REFUSED;
    state_ = passes == 1 ? State::requested : State::none;
    return S_OK;
}

HRESULT PrePass::begin() {
    if (state_ != State::requested) return RT_E_PREPROCESS_STATE;
    pictures_.clear();
    encoder_.reset();
    state_ = State::open;
    return S_OK;
}

HRESULT PrePass::end() {
    if (state_ != State::open) return RT_E_PREPROCESS_STATE;
    state_ = State::done;
    encoder_.reset();
    return S_OK;
}

HRESULT PrePass::add_picture(const vc1::EncoderConfig& config, const RawVideoFormat& format, const BYTE* frame) {
    if (!encoder_) {
        vc1::EncoderConfig first = config;
        first.pqindex = vc1::first_pass_pqindex;
        auto encoder = std::make_unique<vc1::Encoder>();
        if (encoder->configure(first) != vc1::Status::ok) return RT_E_ENCODER;
        encoder_ = std::move(encoder);
    }
    vc1::EncodedPicture coded;
    if (encoder_->encode(planar_picture(format, frame), coded) != vc1::Status::ok) return RT_E_ENCODER;
    vc1::FirstPassPicture picture;
    picture.type = coded.key_frame ? vc1::PictureType::i : vc1::PictureType::p;
    picture.bits = static_cast<std::uint32_t>(coded.bytes.size() * 8);
    pictures_.push_back(picture);
    return S_OK;
}

}  // namespace rt
