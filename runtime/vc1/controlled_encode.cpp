#include "controlled_encode.h"

namespace vc1 {

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    const PictureType scheduled = encoder.next_type();
    PictureType type = scheduled;
    int pqindex = control.choose(type, time);
    for (;;) {
        if (const Status status = encoder.encode(picture, pqindex, out); status != Status::ok) return status;
        // A scene cut made a P picture an I picture: what it cost says how I pictures cost.
        if (out.type != type) {
            type = out.type;
            control.coded_as(type);
        }
        const auto bits = static_cast<std::int64_t>(out.bytes.size()) * 8;
        if (bits <= control.ceiling()) {
            control.commit(pqindex, bits);
            return Status::ok;
        }
        const int coarser = control.retry(pqindex, bits);
        if (coarser == 0) {
            // The stream starts, and seeks land, on key frames: those go out whatever they cost.
            if (bits <= control.limit() || scheduled == PictureType::i) {
                control.commit(pqindex, bits);
                return Status::ok;
            }
            // A P picture, or a scene cut the schedule did not ask for, that no quantiser fits:
            // the decoder shows the last picture again, and the buffer drains meanwhile.
            encoder.forget_last();
            if (const Status status = encoder.encode_repeat(out); status != Status::ok) return status;
            control.commit_repeat(static_cast<std::int64_t>(out.bytes.size()) * 8);
            return Status::ok;
        }
        // Again from the reference the decoder has, not from this trial.
        encoder.forget_last();
        pqindex = coarser;
    }
}

}  // namespace vc1
