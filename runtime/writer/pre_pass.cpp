/*
 * Codes the pictures of a first pass at a fixed quantiser and keeps only the type and size in bits
 * of each. set_passes(), begin() and end() take the state from none through requested and open to
 * done, after which set_passes() can ask for another pass. add_picture() sends frames through the
 * reorder queue, which calls back into Coder, and take_coded() collects what comes out.
 */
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
    // Earlier statistics go only now, so they stay readable after end() until another pass begins.
    pictures_.clear();
    coder_.reset();
    reorder_.reset();
    next_time_ = 0;
    state_ = State::open;
    return S_OK;
}

HRESULT PrePass::end() {
    if (state_ != State::open) return RT_E_PREPROCESS_STATE;
    // Set before the flush, so a pass whose flush fails is over as well.
    state_ = State::done;
    if (reorder_) {
        const vc1::Status flushed = reorder_->flush(*coder_);
        // Comes before the status check, so pictures coded before a failure are still counted.
        take_coded();
        if (flushed != vc1::Status::ok) return RT_E_ENCODER;
    }
    coder_.reset();
    reorder_.reset();
    return S_OK;
}

HRESULT PrePass::add_picture(const vc1::EncoderConfig& config, const RawVideoFormat& format, const BYTE* frame) {
    if (!coder_) {
        vc1::EncoderConfig first = config;
        first.pqindex = vc1::first_pass_pqindex;
        auto coder = std::make_unique<Coder>();
        if (coder->encoder.configure(first) != vc1::Status::ok) return RT_E_ENCODER;
        // Stored only after configure() took the settings; a refusal leaves coder_ empty, and the
        // next picture tries again.
        coder_ = std::move(coder);
        reorder_.emplace(config.width, config.height, config.max_b_pictures, config.frame_duration);
    }
    // Only the order matters here: the pictures follow one another at the frame rate.
    if (reorder_->submit(planar_picture(format, frame), next_time_, *coder_) != vc1::Status::ok) return RT_E_ENCODER;
    next_time_ += config.frame_duration;
    take_coded();
    return S_OK;
}

void PrePass::take_coded() {
    vc1::CodedPicture coded;
    // B pictures wait for the reference after them, so one submitted frame may release no picture
    // or several. A coded picture of 1,500 bytes is recorded as 12,000 bits.
    while (reorder_->receive(coded)) {
        vc1::FirstPassPicture picture;
        picture.type = coded.encoded.type;
        picture.bits = static_cast<std::uint32_t>(coded.encoded.bytes.size() * 8);
        pictures_.push_back(picture);
    }
}

vc1::Status PrePass::Coder::code_reference(const vc1::PictureView& picture, std::int64_t, vc1::EncodedPicture& out) {
    return encoder.encode(picture, out);
}

vc1::Status PrePass::Coder::code_b(const vc1::PictureView& picture, std::int64_t, int position, int intervals,
                                   vc1::EncodedPicture& out) {
    // A B picture gets the fixed quantiser as an argument, while a reference picture takes it from
    // the configuration set in add_picture().
    return encoder.encode_b(picture, vc1::first_pass_pqindex, false, position, intervals, out);
}

}  // namespace rt
