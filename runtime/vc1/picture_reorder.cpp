#include "picture_reorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vc1 {

namespace {

PictureView view_of(const Picture& p) {
    const std::ptrdiff_t chroma = (p.width + 1) / 2;
    return {{p.y.data(), p.width}, {p.u.data(), chroma}, {p.v.data(), chroma}};
}

void copy_plane(const PlaneView& from, int width, int height, std::vector<std::uint8_t>& to) {
    to.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(to.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    from.data + row * from.stride, static_cast<std::size_t>(width));
}

}  // namespace

Thumbnail make_thumbnail(const PlaneView& luma, int width, int height) {
    Thumbnail t;
    t.width = std::max(1, width / 8);
    t.height = std::max(1, height / 8);
    t.means.resize(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height));
    const int block_w = std::min(8, width);
    const int block_h = std::min(8, height);
    const int used_width = t.width * block_w;
    // Column sums over a row of blocks first: a loop the compiler vectorises, where summing
    // block by block cost a tenth of screen720's encoding with B pictures on.
    std::vector<std::uint16_t> columns(static_cast<std::size_t>(used_width));
    for (int by = 0; by < t.height; ++by) {
        std::fill(columns.begin(), columns.end(), std::uint16_t{0});
        for (int y = 0; y < block_h; ++y) {
            const std::uint8_t* row = luma.data + (by * block_h + y) * luma.stride;
            for (int x = 0; x < used_width; ++x)
                columns[static_cast<std::size_t>(x)] =
                    static_cast<std::uint16_t>(columns[static_cast<std::size_t>(x)] + row[x]);
        }
        for (int bx = 0; bx < t.width; ++bx) {
            int sum = 0;
            for (int x = 0; x < block_w; ++x)
                sum += columns[static_cast<std::size_t>(bx * block_w + x)];
            t.means[static_cast<std::size_t>(by * t.width + bx)] =
                static_cast<std::uint8_t>((sum + block_w * block_h / 2) / (block_w * block_h));
        }
    }
    return t;
}

int thumbnail_difference(const Thumbnail& a, const Thumbnail& b) {
    if (a.means.empty() || a.means.size() != b.means.size()) return 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < a.means.size(); ++i)
        sum += std::abs(int{a.means[i]} - int{b.means[i]});
    return static_cast<int>(16 * sum / static_cast<std::int64_t>(a.means.size()));
}

PictureReorder::PictureReorder(int width, int height, int max_b_pictures, std::int64_t frame_duration, int lookahead,
                               int startup)
    : width_(width),
      height_(height),
      max_b_(std::clamp(max_b_pictures, 0, 7)),
      frame_duration_(frame_duration),
      lookahead_(std::max(0, lookahead)),
      startup_(std::max(0, startup)),
      // SADs are the same integers in every variant; a refused ASFW_SIMD fails the encoder anyway.
      dsp_(make_dsp(simd_cap_from_environment().value_or(SimdLevel::none))) {}

Status PictureReorder::submit(const PictureView& picture, std::int64_t time, GroupCoder& coder) {
    if (max_b_ == 0 && lookahead_ == 0) {
        EncodedPicture encoded;
        if (const Status status = coder.code_reference(picture, time, encoded); status != Status::ok) return status;
        ready_.push_back({std::move(encoded), time, time});
        return Status::ok;
    }
    if (max_b_ > 0) display_times_.push_back(time);
    if (picture.y.data == nullptr || picture.u.data == nullptr || picture.v.data == nullptr)
        return Status::invalid_picture;
    // A picture that stands alone whatever follows is coded from the caller's samples, without
    // the copy (where no B picture is placed, copies and thumbnails cost screen720 a tenth more
    // instructions).
    const bool held = !queue_.empty() || lookahead_ > 0;
    // Only groups of B pictures look at thumbnails; while B pictures do not pay, a picture coded
    // at once needs none, and the next picture after it stands alone and gets one.
    Thumbnail thumbnail;
    if (max_b_ > 0 && (held || coder.b_pictures_pay())) thumbnail = make_thumbnail(picture.y, width_, height_);
    if (!held && stands_alone(thumbnail, coder)) return code_reference(picture, time, std::move(thumbnail), coder);
    Queued q;
    q.time = time;
    q.thumbnail = std::move(thumbnail);
    q.picture.width = width_;
    q.picture.height = height_;
    const int cw = (width_ + 1) / 2;
    const int ch = (height_ + 1) / 2;
    copy_plane(picture.y, width_, height_, q.picture.y);
    copy_plane(picture.u, cw, ch, q.picture.u);
    copy_plane(picture.v, cw, ch, q.picture.v);
    if (lookahead_ > 0) {
        HalfLuma half = half_luma(picture.y, width_, height_);
        q.costs = lookahead_costs(half, last_half_.samples.empty() ? nullptr : &last_half_, dsp_.pixel);
        last_half_ = std::move(half);
    }
    queue_.push_back(std::move(q));
    while (const int size = group_size(false, coder))
        if (const Status status = code_group(size, coder); status != Status::ok) return status;
    return Status::ok;
}

Status PictureReorder::flush(GroupCoder& coder) {
    while (const int size = group_size(true, coder))
        if (const Status status = code_group(size, coder); status != Status::ok) return status;
    return Status::ok;
}

bool PictureReorder::receive(CodedPicture& out) {
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

int PictureReorder::group_size(bool flushing, const GroupCoder& coder) const {
    const int queued = static_cast<int>(queue_.size());
    if (queued == 0) return 0;
    // The look-ahead sees this many pictures past the longest group.
    if (lookahead_ > 0 && !flushing && queued < max_b_ + 1 + lookahead_) return 0;
    if (stands_alone(queue_.front().thumbnail, coder)) return 1;
    const int most = std::min(max_b_ + 1, coder.pictures_before_key());
    for (int size = 1; size <= most; ++size) {
        if (size > queued) return flushing ? queued : 0;
        const Thumbnail& previous = size == 1 ? last_reference_ : queue_[static_cast<std::size_t>(size - 2)].thumbnail;
        const Thumbnail& here = queue_[static_cast<std::size_t>(size - 1)].thumbnail;
        // A cut before this picture: the group ends before it, or with it when it is the first.
        if (thumbnail_difference(previous, here) > scene_cut_difference) return std::max(1, size - 1);
        // Too far from the last reference for B pictures between them to pay.
        if (size > 1 && thumbnail_difference(last_reference_, here) > high_motion_difference) return size - 1;
    }
    return most;
}

bool PictureReorder::stands_alone(const Thumbnail& thumbnail, const GroupCoder& coder) const {
    // The first picture, and one the schedule makes a key frame, stand alone: no B picture
    // before a key frame may predict from the pictures before it.
    // So are the references of the start-up.
    if (!have_reference_ || references_coded_ <= startup_) return true;
    if (coder.pictures_before_key() == 0 || !coder.b_pictures_pay()) return true;
    // A still picture is coded as a P picture, which refines what the last one left (screen
    // content sharpens picture by picture); B pictures would leave that to every group's end.
    // So is one after a reference coded without a thumbnail.
    return thumbnail_difference(last_reference_, thumbnail) < still_difference;
}

Status PictureReorder::code_reference(const PictureView& picture, std::int64_t time, Thumbnail thumbnail,
                                      GroupCoder& coder) {
    EncodedPicture encoded;
    const std::int64_t decode_time = next_decode_time(time);
    if (const Status status = coder.code_reference(picture, decode_time, encoded); status != Status::ok) return status;
    ready_.push_back({std::move(encoded), time + delay(), decode_time});
    last_reference_ = std::move(thumbnail);
    have_reference_ = true;
    ++references_coded_;
    return Status::ok;
}

Status PictureReorder::code_group(int size, GroupCoder& coder) {
    const auto last = static_cast<std::size_t>(size - 1);
    Queued& reference = queue_[last];
    if (lookahead_ > 0) propagate(last, coder);
    if (const Status status =
            code_reference(view_of(reference.picture), reference.time, std::move(reference.thumbnail), coder);
        status != Status::ok)
        return status;
    EncodedPicture encoded;
    for (std::size_t i = 0; i < last; ++i) {
        const Queued& b = queue_[i];
        const std::int64_t decode_time = next_decode_time(b.time);
        if (const Status status = coder.code_b(view_of(b.picture), decode_time, static_cast<int>(i) + 1, size, encoded);
            status != Status::ok)
            return status;
        ready_.push_back({std::move(encoded), b.time + delay(), decode_time});
    }
    queue_.erase(queue_.begin(), queue_.begin() + size);
    return Status::ok;
}

void PictureReorder::propagate(std::size_t index, GroupCoder& coder) const {
    std::vector<const LookaheadCosts*> chain;
    for (std::size_t i = index; i < queue_.size(); ++i)
        chain.push_back(&queue_[i].costs);
    // The next key frame predicts from nothing before it; the schedule counts the B pictures
    // before the reference, which it has not coded yet.
    const int before_key = coder.pictures_before_key();
    const int cut_at = before_key > 0 ? std::max(0, before_key - static_cast<int>(index)) : 0;
    coder.set_propagation(propagation_offsets(chain, cut_at));
}

std::int64_t PictureReorder::next_decode_time(std::int64_t own_time) {
    // Without B pictures each picture decodes at its own time.
    if (max_b_ == 0) return own_time;
    // The n-th picture out decodes when the (n-1)-th in display order shows: the decoder then
    // outputs the picture before it, so each shows at its own time. There are never more out
    // than in.
    if (first_out_) {
        first_out_ = false;
        return display_times_.front();
    }
    const std::int64_t time = display_times_.front() + delay();
    display_times_.pop_front();
    return time;
}

}  // namespace vc1
