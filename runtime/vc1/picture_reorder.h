// Pictures in display order in, coded pictures out in decode order. With B pictures on, the
// queue holds up to max_b_pictures + 1 pictures, picks by a cheap look-ahead how many of them lie
// between two references, codes the later reference first and then the B pictures before it.
// Without B pictures every picture goes straight through.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "temporal_propagation.h"
#include "vc1_encoder.h"

namespace vc1 {

// What codes the pictures the queue hands on, with whatever rate control it keeps.
class GroupCoder {
public:
    virtual ~GroupCoder() = default;
    // A reference: I or P, as the key-frame schedule and scene cuts decide. `time` is when it is
    // decoded (100 ns), the time rate control counts in.
    virtual Status code_reference(const PictureView& picture, std::int64_t time, EncodedPicture& out) = 0;
    // A B picture between the last two references coded, `position` of `intervals` (1..intervals-1)
    // of the way from the earlier to the later.
    virtual Status code_b(const PictureView& picture, std::int64_t time, int position, int intervals,
                          EncodedPicture& out) = 0;
    // Whether B pictures pay at the quantisers the references are coded at now: where they do not,
    // every picture is a reference.
    virtual bool b_pictures_pay() const { return true; }
    // Pictures the key-frame schedule lets go by before it asks for a key frame.
    virtual int pictures_before_key() const = 0;
    // With a look-ahead, before each reference: per macroblock, the log2 step factor (1/256, 0 or
    // below) that what the pictures after it reuse of it asks for.
    virtual void set_propagation(const std::vector<std::int32_t>& /*offsets_q8*/) {}
};

// One picture as the multiplexer stores it.
struct CodedPicture {
    EncodedPicture encoded;
    std::int64_t presentation_time = 0;  // when it shows
    std::int64_t decode_time = 0;        // non-decreasing in output order, at most presentation_time
};

// The look-ahead's view of a picture: the means of its 8x8 luma blocks.
struct Thumbnail {
    int width = 0;  // in blocks
    int height = 0;
    std::vector<std::uint8_t> means;
};

Thumbnail make_thumbnail(const PlaneView& luma, int width, int height);
// The mean absolute difference of two thumbnails of one size, in sixteenths (0..255 * 16).
int thumbnail_difference(const Thumbnail& a, const Thumbnail& b);

// Two neighbouring pictures this far apart (thumbnail_difference) are a scene cut: no B picture
// predicts across it.
inline constexpr int scene_cut_difference = 40 * 16;
// A reference this far from the last one is too far for B pictures between them to gain: the
// group ends before it.
inline constexpr int high_motion_difference = 10 * 16;
// A picture nearer than this to the last reference is still: a P picture refines it. Screen
// content measures 0 picture to picture; natural pictures whose motion moves few block means
// much, 11 and more (ball576, phone1080: grass, a ball, a hand), and B pictures pay there.
inline constexpr int still_difference = 4;
// The stream's first pictures after its first are references: rate control climbs from the
// first I picture's step by P pictures, and B pictures between them would halve its pace.
inline constexpr int startup_references = 8;

class PictureReorder {
public:
    // frame_duration: the stream's (100 ns), by which B pictures delay the display. `lookahead`:
    // how many pictures after a reference the queue holds to measure what they reuse of it
    // (0: none, and pictures go straight through without B pictures). `startup`: how many
    // references follow the first picture before groups with B pictures begin.
    PictureReorder(int width, int height, int max_b_pictures, std::int64_t frame_duration, int lookahead = 0,
                   int startup = startup_references);

    // How much later than its time each picture shows: the decoder holds a reference back until
    // the B pictures before it are shown, so every picture shows a frame later.
    std::int64_t delay() const { return max_b_ > 0 ? frame_duration_ : 0; }

    // A picture in display order at `time`; codes what the look-ahead can decide.
    Status submit(const PictureView& picture, std::int64_t time, GroupCoder& coder);
    // Codes every picture still queued, the last one as a reference.
    Status flush(GroupCoder& coder);
    // The next coded picture in decode order, false when none is ready.
    bool receive(CodedPicture& out);

    std::size_t queued() const { return queue_.size(); }

private:
    struct Queued {
        Picture picture;
        Thumbnail thumbnail;
        LookaheadCosts costs;  // with a look-ahead only
        std::int64_t time = 0;
    };

    // How many of the queued pictures the next group takes (its last is the reference), or 0
    // when more pictures must come first.
    int group_size(bool flushing, const GroupCoder& coder) const;
    // Whether a picture with this thumbnail, next after the last reference, is a reference
    // whatever pictures follow it.
    bool stands_alone(const Thumbnail& thumbnail, const GroupCoder& coder) const;
    // Codes a reference and takes it (its thumbnail: empty where none was made) as the last.
    Status code_reference(const PictureView& picture, std::int64_t time, Thumbnail thumbnail, GroupCoder& coder);
    Status code_group(int size, GroupCoder& coder);
    // The look-ahead's offsets for the reference at queue_[index], to the coder.
    void propagate(std::size_t index, GroupCoder& coder) const;
    std::int64_t next_decode_time(std::int64_t own_time);

    int width_;
    int height_;
    int max_b_;
    std::int64_t frame_duration_;
    int lookahead_;
    int startup_;
    Dsp dsp_;
    HalfLuma last_half_;  // of the last picture submitted, which the next is searched against
    std::deque<Queued> queue_;
    Thumbnail last_reference_;
    bool have_reference_ = false;
    int references_coded_ = 0;
    std::deque<std::int64_t> display_times_;  // of the pictures submitted, for the decode times
    bool first_out_ = true;
    std::deque<CodedPicture> ready_;
};

}  // namespace vc1
