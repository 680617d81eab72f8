// The reorder queue against a coder that only records what it is asked: which pictures become
// references, which B pictures lie between which references, the times they carry, and that the
// look-ahead's choices follow the content and the key-frame schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture_reorder.h"

namespace {

using vc1::CodedPicture;
using vc1::EncodedPicture;
using vc1::PictureReorder;
using vc1::PictureType;
using vc1::PictureView;
using vc1::Status;

constexpr int width = 32;
constexpr int height = 32;
constexpr std::int64_t frame = 400'000;  // 25 frames a second

// A flat picture: its luma level is what the look-ahead sees, its chroma tells the fake coder
// which picture it is handed.
struct FlatPicture {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(width * height);
    std::vector<std::uint8_t> c = std::vector<std::uint8_t>((width / 2) * (height / 2));
    FlatPicture(int level, int identity) {
        std::fill(y.begin(), y.end(), static_cast<std::uint8_t>(level));
        std::fill(c.begin(), c.end(), static_cast<std::uint8_t>(identity));
    }
    PictureView view() const { return {{y.data(), width}, {c.data(), width / 2}, {c.data(), width / 2}}; }
};

// Codes by recording: a picture's bytes are its identity. The key-frame schedule counts every
// picture coded, B pictures included, as the encoder's does.
struct RecordingCoder : vc1::GroupCoder {
    int spacing = 1000;
    int since_key = 0;
    bool coded_any = false;
    std::vector<std::int64_t> times;  // the times handed to the rate control, in coding order
    int propagations = 0;             // look-ahead offsets handed on, one per macroblock each time
    int references = 0;

    Status code_reference(const PictureView& picture, std::int64_t time, EncodedPicture& out) override {
        const bool key = !coded_any || since_key + 1 >= spacing;
        out = {};
        out.bytes = {picture.u.data[0]};
        out.type = key ? PictureType::i : PictureType::p;
        out.key_frame = key;
        since_key = key ? 0 : since_key + 1;
        coded_any = true;
        ++references;
        times.push_back(time);
        return Status::ok;
    }
    Status code_b(const PictureView& picture, std::int64_t time, int position, int intervals,
                  EncodedPicture& out) override {
        EXPECT_GT(position, 0);
        EXPECT_LT(position, intervals);
        out = {};
        out.bytes = {picture.u.data[0]};
        out.type = PictureType::b;
        ++since_key;
        times.push_back(time);
        return Status::ok;
    }
    void set_propagation(const std::vector<std::int32_t>& offsets_q8) override {
        EXPECT_EQ(offsets_q8.size(), static_cast<std::size_t>((width / 16) * (height / 16)));
        ++propagations;
    }
    // B pictures do not pay while this many references are coded, from `unpaid_from` on.
    int unpaid_from = 0;
    int unpaid_for = 0;
    bool b_pictures_pay() const override { return references < unpaid_from || references >= unpaid_from + unpaid_for; }
    int pictures_before_key() const override {
        if (!coded_any || since_key + 1 >= spacing) return 0;
        return spacing - 1 - since_key;
    }
};

struct QueueRun {
    std::vector<CodedPicture> out;
    std::string pattern;  // types in decode order with display indices, e.g. "I0 P3 B1 B2"
};

// Picture n has luma levels[n] and identity n.
// Without a start-up run of references unless `startup` says.
QueueRun run(const std::vector<int>& levels, int max_b, RecordingCoder& coder, int lookahead = 0, int startup = 0) {
    PictureReorder queue(width, height, max_b, frame, lookahead, startup);
    QueueRun r;
    const auto drain = [&] {
        CodedPicture coded;
        while (queue.receive(coded))
            r.out.push_back(coded);
    };
    for (std::size_t n = 0; n < levels.size(); ++n) {
        const FlatPicture picture(levels[n], static_cast<int>(n));
        EXPECT_EQ(queue.submit(picture.view(), static_cast<std::int64_t>(n) * frame, coder), Status::ok);
        drain();
    }
    EXPECT_EQ(queue.flush(coder), Status::ok);
    drain();
    EXPECT_EQ(queue.queued(), 0u);
    for (const CodedPicture& c : r.out) {
        const int index = c.encoded.bytes.at(0);
        if (!r.pattern.empty()) r.pattern += ' ';
        r.pattern += c.encoded.type == PictureType::i ? 'I' : c.encoded.type == PictureType::p ? 'P' : 'B';
        r.pattern += std::to_string(index);
    }
    return r;
}

// What any output must hold: every picture once; a B picture between the two references last
// decoded; decode times non-decreasing and never after the presentation times; presentation
// times the pictures' own, a frame later with B pictures on; a reader that decodes with one
// picture's delay shows them in order.
void expect_well_formed(const QueueRun& r, const std::vector<int>& levels, int max_b) {
    ASSERT_EQ(r.out.size(), levels.size()) << r.pattern;
    const std::int64_t delay = max_b > 0 ? frame : 0;
    std::vector<bool> seen(levels.size(), false);
    std::int64_t earlier_ref = -1;
    std::int64_t later_ref = -1;
    std::int64_t last_decode = INT64_MIN;
    int b_run = 0;
    for (const CodedPicture& c : r.out) {
        const std::int64_t index = c.encoded.bytes.at(0);
        ASSERT_LT(static_cast<std::size_t>(index), levels.size());
        EXPECT_FALSE(seen[static_cast<std::size_t>(index)]) << r.pattern;
        seen[static_cast<std::size_t>(index)] = true;
        EXPECT_EQ(c.presentation_time, index * frame + delay) << r.pattern;
        EXPECT_GE(c.decode_time, last_decode) << r.pattern;
        EXPECT_LE(c.decode_time, c.presentation_time) << r.pattern;
        last_decode = c.decode_time;
        if (c.encoded.type == PictureType::b) {
            EXPECT_GT(index, earlier_ref) << r.pattern;
            EXPECT_LT(index, later_ref) << r.pattern;
            EXPECT_LE(++b_run, max_b) << r.pattern;
        } else {
            // A reference follows everything shown before it: the last one and its B pictures.
            EXPECT_GT(index, later_ref) << r.pattern;
            earlier_ref = later_ref;
            later_ref = index;
            b_run = 0;
        }
    }
    // With B pictures a decoder shows, after each packet, the picture before it in display
    // order: the packet's decode time is that picture's presentation time. Without, each
    // picture decodes as it shows.
    for (std::size_t k = 0; k < r.out.size(); ++k) {
        if (max_b == 0) {
            EXPECT_EQ(r.out[k].decode_time, r.out[k].presentation_time) << r.pattern;
        } else if (k > 0) {
            EXPECT_EQ(r.out[k].decode_time, static_cast<std::int64_t>(k - 1) * frame + delay) << r.pattern;
        }
    }
}

TEST(PictureReorder, GroupsFollowTheContentAndTheSchedule) {
    // Creeping content's levels differ by one a picture, slow motion's by five, fast motion's by
    // fourteen, a cut's by a hundred; standing content's not at all.
    struct Case {
        const char* name;
        std::vector<int> levels;
        int max_b;
        int spacing;
        const char* pattern;
    };
    const std::vector<int> creeping = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    const std::vector<int> cut = {20, 21, 22, 23, 24, 25, 130, 131, 132, 133};
    const std::vector<int> motion = {20, 34, 48, 62, 76, 90, 104, 118, 132};
    const std::vector<int> slow = {20, 25, 30, 35, 40, 45, 50};
    const std::vector<int> standing = {20, 20, 20, 20, 20, 20, 21, 22, 23, 24};
    for (const Case& c : std::vector<Case>{
             {"no B pictures: straight through", creeping, 0, 1000, "I0 P1 P2 P3 P4 P5 P6 P7 P8 P9"},
             {"creeping: full groups, the last one short", creeping, 3, 1000, "I0 P4 B1 B2 B3 P8 B5 B6 B7 P9"},
             {"one B picture", creeping, 1, 1000, "I0 P2 B1 P4 B3 P6 B5 P8 B7 P9"},
             {"seven B pictures", creeping, 7, 1000, "I0 P8 B1 B2 B3 B4 B5 B6 B7 P9"},
             {"a scene cut ends the group before it, and starts one", cut, 3, 1000, "I0 P4 B1 B2 B3 P5 P6 P9 B7 B8"},
             {"fast motion: no B pictures", motion, 3, 1000, "I0 P1 P2 P3 P4 P5 P6 P7 P8"},
             {"slow motion: as many as stay close to the reference", slow, 3, 1000, "I0 P2 B1 P4 B3 P6 B5"},
             {"a key frame every 4: none across it", creeping, 3, 4, "I0 P3 B1 B2 I4 P7 B5 B6 I8 P9"},
             {"standing still: P pictures, until it moves", standing, 3, 1000, "I0 P1 P2 P3 P4 P5 P9 B6 B7 B8"},
             {"a key frame every picture", creeping, 3, 1, "I0 I1 I2 I3 I4 I5 I6 I7 I8 I9"},
         }) {
        // A look-ahead holds pictures longer, but decides the groups alike and hands every
        // reference its offsets.
        for (const int lookahead : {0, 1, 5}) {
            SCOPED_TRACE(std::string(c.name) + ", look-ahead " + std::to_string(lookahead));
            RecordingCoder coder;
            coder.spacing = c.spacing;
            const QueueRun r = run(c.levels, c.max_b, coder, lookahead);
            EXPECT_EQ(r.pattern, c.pattern);
            expect_well_formed(r, c.levels, c.max_b);
            // The rate control counts in decode times, which go forward.
            EXPECT_TRUE(std::is_sorted(coder.times.begin(), coder.times.end()));
            EXPECT_EQ(coder.propagations, lookahead > 0 ? coder.references : 0);
        }
    }
    // The start-up's references come first, then the groups.
    std::vector<int> longer;
    for (int n = 0; n < 14; ++n)
        longer.push_back(20 + n);
    RecordingCoder coder;
    const QueueRun r = run(longer, 3, coder, 0, 3);
    EXPECT_EQ(r.pattern, "I0 P1 P2 P3 P7 B4 B5 B6 P11 B8 B9 B10 P13 B12");
    expect_well_formed(r, longer, 3);
}

// While B pictures do not pay every picture is a reference, coded as it comes (nothing is held
// without a look-ahead); the first picture after them stands alone, for the reference before it
// has no thumbnail to measure against, and then the groups come back.
TEST(PictureReorder, WhereBPicturesDoNotPayEveryPictureIsAReference) {
    const std::vector<int> creeping = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    struct Case {
        const char* name;
        int unpaid_from;
        int unpaid_for;
        int lookahead;
        const char* pattern;
    };
    for (const Case& c : std::vector<Case>{
             {"never pay", 0, 1000, 0, "I0 P1 P2 P3 P4 P5 P6 P7 P8 P9 P10 P11 P12"},
             {"never pay, with a look-ahead", 0, 1000, 1, "I0 P1 P2 P3 P4 P5 P6 P7 P8 P9 P10 P11 P12"},
             {"pay, then not for three references, then again", 2, 3, 0, "I0 P4 B1 B2 B3 P5 P6 P7 P8 P12 B9 B10 B11"},
             // Held pictures keep their thumbnails: the groups come back at once.
             {"the same with a look-ahead", 2, 3, 1, "I0 P4 B1 B2 B3 P5 P6 P7 P11 B8 B9 B10 P12"},
         }) {
        {
            SCOPED_TRACE(c.name);
            RecordingCoder coder;
            coder.unpaid_from = c.unpaid_from;
            coder.unpaid_for = c.unpaid_for;
            const QueueRun r = run(creeping, 3, coder, c.lookahead);
            EXPECT_EQ(r.pattern, c.pattern);
            expect_well_formed(r, creeping, 3);
        }
    }
    RecordingCoder coder;
    coder.unpaid_for = 1000;
    PictureReorder queue(width, height, 3, frame, 0, 0);
    for (int n = 0; n < 6; ++n) {
        const FlatPicture picture(20 + n, n);
        ASSERT_EQ(queue.submit(picture.view(), n * frame, coder), Status::ok);
        EXPECT_EQ(queue.queued(), 0u) << n;
    }
}

TEST(PictureReorder, FlushCodesWhatIsPendingWithAFinalReference) {
    // 1 + pending pictures: the first goes out alone, the rest wait for a full group of 8.
    for (int pending = 0; pending <= 7; ++pending) {
        SCOPED_TRACE("pending " + std::to_string(pending));
        std::vector<int> distinct;
        for (int n = 0; n < 1 + pending; ++n)
            distinct.push_back(20 + n);
        RecordingCoder coder;
        PictureReorder queue(width, height, 7, frame, 0, 0);
        std::size_t out_before_flush = 0;
        CodedPicture coded;
        for (int n = 0; n <= pending; ++n) {
            const FlatPicture picture(distinct[static_cast<std::size_t>(n)], n);
            ASSERT_EQ(queue.submit(picture.view(), n * frame, coder), Status::ok);
            while (queue.receive(coded))
                ++out_before_flush;
        }
        EXPECT_EQ(out_before_flush, 1u);
        EXPECT_EQ(queue.queued(), static_cast<std::size_t>(pending));
        RecordingCoder fresh;
        const QueueRun r = run(distinct, 7, fresh);
        expect_well_formed(r, distinct, 7);
        // The last picture is the group's reference: the stream ends on a P picture.
        if (pending > 0) {
            EXPECT_EQ(r.out[1].encoded.type, PictureType::p);
        }
        EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(),
                                [](const CodedPicture& c) { return c.encoded.type == PictureType::b; }),
                  std::max(0, pending - 1));
    }
}

TEST(PictureReorder, ThumbnailsMeasureBlockMeans) {
    const FlatPicture dark(10, 0);
    const FlatPicture light(70, 1);
    const vc1::Thumbnail a = vc1::make_thumbnail(dark.view().y, width, height);
    const vc1::Thumbnail b = vc1::make_thumbnail(light.view().y, width, height);
    EXPECT_EQ(a.width, width / 8);
    EXPECT_EQ(vc1::thumbnail_difference(a, b), 60 * 16);
    EXPECT_EQ(vc1::thumbnail_difference(a, a), 0);
    // Motion that moves one block's mean of the sixteen by 8 is half a level over the picture:
    // below one level, yet no still picture.
    FlatPicture spot(10, 2);
    for (int y = 0; y < 8; ++y)
        std::fill_n(spot.y.begin() + y * width, 8, std::uint8_t{18});
    const int moved = vc1::thumbnail_difference(a, vc1::make_thumbnail(spot.view().y, width, height));
    EXPECT_EQ(moved, 8);
    EXPECT_GE(moved, vc1::still_difference);
    // A picture smaller than a block is one block.
    EXPECT_EQ(vc1::make_thumbnail(dark.view().y, 3, 2).means.size(), 1u);
}

}  // namespace
