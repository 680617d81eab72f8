#include "controlled_encode.h"

namespace vc1 {

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    int pqindex = control.choose(encoder.next_picture_type(), time);
    for (bool again = false;; again = true) {
        // A picture coded again replaces its first coding in the encoder's state.
        const Status status =
            again ? encoder.encode_again(picture, pqindex, out) : encoder.encode(picture, pqindex, out);
        if (status != Status::ok) return status;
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
                out.bytes.clear();
                out.key_frame = false;
            }
            return Status::ok;
        }
        pqindex = coarser;
    }
}

}  // namespace vc1
