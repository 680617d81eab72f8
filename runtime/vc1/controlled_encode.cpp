#include "controlled_encode.h"

namespace vc1 {

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    const PictureType scheduled = encoder.next_type();
    PictureType type = scheduled;
    Quantiser q = control.choose(type, time);
    for (;;) {
        if (const Status status = encoder.encode(picture, q.pqindex, q.half_step, out); status != Status::ok)
            return status;
        // A scene cut made a P picture an I picture: what it cost says how I pictures cost.
        if (out.type != type) {
            type = out.type;
            if (const std::optional<Quantiser> finer = control.coded_as(type)) {
                encoder.forget_last();
                q = *finer;
                continue;
            }
        }
        const auto bits = static_cast<std::int64_t>(out.bytes.size()) * 8;
        if (bits <= control.ceiling()) {
            control.commit(q, bits);
            return Status::ok;
        }
        const std::optional<Quantiser> coarser = control.retry(q, bits);
        if (!coarser) {
            // The stream starts, and seeks land, on key frames: those go out whatever they cost.
            if (bits <= control.limit() || scheduled == PictureType::i) {
                control.commit(q, bits);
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
        q = *coarser;
    }
}

}  // namespace vc1
