#include "controlled_encode.h"

namespace vc1 {

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    PictureType type = encoder.next_type();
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
            if (bits <= control.limit()) {
                control.commit(pqindex, bits);
            } else {
                control.drop();
                encoder.forget_last();
                out.bytes.clear();
                out.key_frame = false;
            }
            return Status::ok;
        }
        // Again from the reference the decoder has, not from this trial.
        encoder.forget_last();
        pqindex = coarser;
    }
}

}  // namespace vc1
