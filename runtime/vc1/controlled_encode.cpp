#include "controlled_encode.h"

#include <functional>
#include <optional>

namespace vc1 {

namespace {

// `code` with what it asks before a P picture that turned out a scene cut becomes an I picture.
using CodeAtAsking = std::function<Status(Quantiser, const std::function<bool()>& keep_cut, EncodedPicture&)>;

// Asked by the encoder before it codes a scene cut as an I picture at the P picture's step.
struct CutQuestion {
    CutQuestion(RateController& control_asked, PictureType type) : control(control_asked), expected(type) {}

    RateController& control;
    PictureType expected;  // the type the controller chose the step for
    bool asked = false;
    std::optional<Quantiser> finer;  // the controller's step for the cut, if it codes it again

    bool keep() {
        if (expected == PictureType::i) return true;
        asked = true;
        finer = control.coded_as(PictureType::i);
        return !finer;
    }
};

Status code_under_control(Encoder& encoder, RateController& control, PictureType scheduled, const CodeAtAsking& code,
                          std::int64_t time, EncodedPicture& out) {
    PictureType type = scheduled;
    Quantiser q = control.choose(type, time);
    for (;;) {
        // A cut the controller codes at a step of its own need not be coded as an I picture at
        // this one first (film528, effort 0, 1000 kbit/s: 2.8 % of its instructions).
        CutQuestion cut(control, type);
        const std::function<bool()> keep_cut = [&cut] { return cut.keep(); };
        if (const Status status = code(q, keep_cut, out); status != Status::ok) return status;
        // A scene cut made a P picture an I picture, or a B picture came out intra: what it cost
        // says how that type costs.
        if (out.type != type) {
            type = out.type;
            const std::optional<Quantiser> finer = cut.asked ? cut.finer : control.coded_as(type);
            if (finer) {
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
            // A B picture is no reference; at the coarsest it is a few bytes more than a repeat.
            if (bits <= control.limit() || scheduled == PictureType::i || !is_reference(scheduled)) {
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

}  // namespace

Status encode_controlled(Encoder& encoder, RateController& control, const PictureView& picture, std::int64_t time,
                         EncodedPicture& out) {
    const CodeAtAsking code = [&](Quantiser q, const std::function<bool()>& keep_cut, EncodedPicture& coded) {
        return encoder.encode(picture, q.pqindex, q.half_step, keep_cut, coded);
    };
    return code_under_control(encoder, control, encoder.next_type(), code, time, out);
}

Status encode_controlled(Encoder& encoder, RateController& control, PictureType scheduled, const CodeAt& code,
                         std::int64_t time, EncodedPicture& out) {
    const CodeAtAsking code_at = [&](Quantiser q, const std::function<bool()>&, EncodedPicture& coded) {
        return code(q, coded);
    };
    return code_under_control(encoder, control, scheduled, code_at, time, out);
}

}  // namespace vc1
