// The coding report read back from a file's header, and the warnings asfenc prints for it.
#include "coding_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace asfenc {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes header_id = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes extension_id = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                            0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const Bytes metadata_id = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                           0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
const Bytes other_id(16, 0x5A);

// Appends the low size bytes of v, lowest first: le(out, 0x1234, 4) adds 34 12 00 00. size may be
// at most 8, as a shift by 64 bits is undefined.
void le(Bytes& out, uint64_t v, int size) {
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Prefixes a body with its 16-byte id and an 8-byte size that counts those 24 bytes as well, so a
// 10-byte body gives 34.
Bytes object(const Bytes& id, const Bytes& body) {
    Bytes out = id;
    le(out, 24 + body.size(), 8);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct Record {
    std::string name;
    uint16_t type;
    Bytes data;
};

Bytes metadata(const std::vector<Record>& records) {
    Bytes body;
    le(body, records.size(), 2);
    for (const Record& r : records) {
        le(body, 0, 2);
        le(body, 1, 2);
        // The name length is in bytes and includes the closing zero: the five letters of "Title"
        // give 2 * (5 + 1) = 12.
        le(body, 2 * (r.name.size() + 1), 2);
        le(body, r.type, 2);
        le(body, r.data.size(), 4);
        for (char c : r.name)
            le(body, static_cast<uint8_t>(c), 2);
        le(body, 0, 2);
        body.insert(body.end(), r.data.begin(), r.data.end());
    }
    return object(metadata_id, body);
}

Bytes qword(uint64_t v) {
    Bytes out;
    le(out, v, 8);
    return out;
}

// A header whose extension holds `inner`, after an unrelated object; then the data's start.
Bytes file_with(const Bytes& inner) {
    Bytes extension_body(16, 0x11);
    le(extension_body, 6, 2);
    const Bytes unrelated = object(other_id, Bytes(10, 0));
    // Must count both objects appended below, the unrelated one and inner.
    le(extension_body, unrelated.size() + inner.size(), 4);
    extension_body.insert(extension_body.end(), unrelated.begin(), unrelated.end());
    extension_body.insert(extension_body.end(), inner.begin(), inner.end());
    const Bytes first = object(other_id, Bytes(80, 0));
    const Bytes extension = object(extension_id, extension_body);
    Bytes body;
    // Two objects follow in this header: first and extension.
    le(body, 2, 4);
    body.push_back(0x01);
    body.push_back(0x02);
    body.insert(body.end(), first.begin(), first.end());
    body.insert(body.end(), extension.begin(), extension.end());
    Bytes file = object(header_id, body);
    // Added after object() stored the size, so these 50 bytes lie outside the header object.
    file.resize(file.size() + 50, 0x77);
    return file;
}

// The figures are mixed with two foreign records, so a reader has to pick them by name rather than
// by position.
const std::vector<Record> full_report = {
    {"AspectRatioX", 3, {1, 0, 0, 0}},
    {"RateControl.Pictures", 4, qword(190)},
    {"RateControl.RepeatedPictures", 4, qword(91)},
    {"Title", 0, {'x', 0, 0, 0}},
    {"RateControl.OverflowedKeyFrames", 4, qword(2)},
    {"RateControl.LargestBufferBits", 4, qword(375'000)},
    {"RateControl.BufferBits", 4, qword(150'000)},
};

TEST(CodingReport, FoundAmongOtherRecordsAndObjects) {
    const std::optional<CodingReport> report = parse_coding_report(file_with(metadata(full_report)));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->pictures, 190u);
    EXPECT_EQ(report->repeated_pictures, 91u);
    EXPECT_EQ(report->overflowed_key_frames, 2u);
    EXPECT_EQ(report->largest_buffer_bits, 375'000u);
    EXPECT_EQ(report->buffer_bits, 150'000u);
}

TEST(CodingReport, AbsentOrDamagedHeadersGiveNone) {
    EXPECT_FALSE(parse_coding_report(file_with({})).has_value()) << "no Metadata Object";
    EXPECT_FALSE(parse_coding_report(file_with(metadata({{"AspectRatioX", 3, {1, 0, 0, 0}}}))).has_value());
    // A figure of the wrong type is not taken.
    EXPECT_FALSE(parse_coding_report(file_with(metadata({{"RateControl.Pictures", 3, {1, 0, 0, 0}}}))).has_value());
    const Bytes whole = file_with(metadata(full_report));
    // The cuts leave nothing, part of the first 24 bytes, a stop inside the unrelated object in
    // the extension (bytes 180 to 213), and a header short of its last 10 bytes. The last one
    // still holds four complete figures, yet no partial report may come back.
    for (const size_t cut : {size_t{0}, size_t{20}, size_t{200}, whole.size() - 60}) {
        EXPECT_FALSE(parse_coding_report(std::span(whole).first(cut)).has_value()) << "cut at " << cut;
    }
    // A record whose name runs past its object ends the reading there.
    Bytes broken = metadata({{"RateControl.Pictures", 4, qword(5)}});
    // Skips the 24-byte object head, the 2-byte count and two 2-byte fields to reach the low byte
    // of the name length. That raises it from 42 to 255, while name and data together hold only 50
    // bytes.
    broken[24 + 2 + 4] = 0xFF;
    EXPECT_FALSE(parse_coding_report(file_with(broken)).has_value());
    // A file that cannot be opened gives an empty result, not an exception.
    EXPECT_FALSE(read_coding_report("/nonexistent/file.wmv").has_value());
}

struct WarningCase {
    const char* name;
    CodingReport report;
    RateRequest request;
    std::vector<std::string> wanted;    // each in the text
    std::vector<std::string> unwanted;  // none in it
    size_t lines;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

class CodingWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(CodingWarnings, SayWhatWasGivenUpAndWhatMayDoBetter) {
    const WarningCase& c = GetParam();
    const std::string text = coding_warnings(c.report, c.request);
    // Counting lines also catches an extra warning that none of the wanted or unwanted texts
    // mention.
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << text;
    for (const std::string& w : c.wanted)
        EXPECT_NE(text.find(w), std::string::npos) << w << " in:\n" << text;
    for (const std::string& w : c.unwanted)
        EXPECT_EQ(text.find(w), std::string::npos) << w << " in:\n" << text;
}

// Buffer figures become seconds when divided by the bitrate: at 50 kbit/s, 150'000 bits are 3.0 s
// and 375'000 bits are 7.5 s. The advice on repeats shrinks as the request already uses more: one
// pass is told of --passes 2, two passes of --quality 50, and two passes with 50 as the second
// figure only of a higher --kbps.
const WarningCase warning_cases[] = {
    {"nothing_given_up", {190, 0, 0, 120'000, 150'000}, {50, 0, 1}, {}, {"warning"}, 0},
    {"quality_mode", {190, 0, 0, 0, 0}, {1000, 70, 1}, {}, {"warning"}, 0},
    {"repeats_in_one_pass",
     {190, 91, 0, 150'000, 150'000},
     {1000, 0, 1},
     {"asfenc: warning: held 1000 kbit/s by repeating 91 of 190 pictures", "raise --kbps", "--passes 2"},
     {"--quality", "key frame"},
     1},
    {"repeats_in_two_passes",
     {190, 91, 0, 0, 150'000},
     {1000, 0, 2},
     {"--quality 50 --passes 2"},
     {"try --passes 2"},
     1},
    {"repeats_under_a_peak", {190, 91, 0, 0, 0}, {1000, 50, 2}, {"raise --kbps"}, {"try"}, 1},
    {"key_frames_over_the_buffer",
     {190, 91, 2, 375'000, 150'000},
     {50, 0, 1},
     {"2 key frames did not fit", "the buffer of 3.0 s reached 7.5 s", "header declares"},
     {},
     2},
    {"one_key_frame_over_a_peak", {190, 0, 1, 0, 0}, {50, 50, 2}, {"1 key frame did not fit"}, {"reached"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Reports, CodingWarnings, ::testing::ValuesIn(warning_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace asfenc
