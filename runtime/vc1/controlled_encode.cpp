#include "controlled_encode.h"

namespace vc1 {

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    // The encoder codes every picture as an I picture.
    int pqindex = control.choose(PictureType::i, time);
    for (;;) {
        if (const Status status = encoder.encode(picture, pqindex, out); status != Status::ok) return status;
        const auto bits = static_cast<std::int64_t>(out.bytes.size()) * 8;
        if (bits <= control.limit()) {
            control.commit(pqindex, bits);
            return Status::ok;
        }
        pqindex = control.retry(pqindex, bits);
        if (pqindex == 0) {
            control.drop();
            out.bytes.clear();
            out.key_frame = false;
            return Status::ok;
        }
    }
}

}  // namespace vc1
