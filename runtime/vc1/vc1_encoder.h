// VC-1 Simple/Main profile (FourCC WMV3) video encoder: the interface the
// runtime's writer drives. One object per stream; objects share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vc1 {

enum class Status {
    ok,
    invalid_size,            // width or height outside 1..4096
    invalid_frame_duration,  // frame duration <= 0
    invalid_quantizer,       // pqindex outside 0..31
    invalid_picture,         // a null plane or a stride shorter than the plane
    not_configured,          // encode before a successful configure
    invalid_bit_target,      // pqindex 0 without a target_bits_per_picture
    invalid_inter_setting,   // key_frame_spacing < 0, effort outside 0..4, an unknown motion mode or threads < 0
    no_picture_to_repeat,    // encode_repeat where the next picture must be a key frame
    invalid_simd_setting,    // ASFW_SIMD names no instruction-set level
    invalid_b_position,      // encode_b with a position outside 1..interval-1 or an interval outside 2..8
    no_reference_pair,       // encode_b or encode_bi without max_b_pictures, or before two references
};

// A short text naming the failure, for error messages.
const char* describe(Status status);

enum class QuantizerMode {
    uniform,
    non_uniform,
};

// How P and B pictures interpolate motion-compensated predictions.
enum class MotionMode {
    // Per picture from its content: half-sample bilinear for filmed pictures, whose grain the
    // smoother filter predicts better, quarter-sample bicubic (with 4MV at effort 4) for rendered
    // ones such as screen recordings, whose sharp edges want the sharper filter.
    automatic,
    quarter_sample_bicubic,  // with 4MV macroblocks at effort 4
    half_sample_bilinear,
};

struct EncoderConfig {
    int width = 0;
    int height = 0;
    std::int64_t frame_duration = 0;  // 100-ns units
    // Fixed quantiser index 1..31, or 0 to choose one per picture from
    // target_bits_per_picture.
    int pqindex = 0;
    bool half_qp = false;  // half-step AC quantiser, for pictures with pqindex <= 8 only
    QuantizerMode quantizer = QuantizerMode::uniform;
    std::uint32_t target_bits_per_picture = 0;
    // At most this many pictures from one key frame to the next (1 or 0: every picture is
    // one). Key frames also start the stream and follow scene cuts.
    int key_frame_spacing = 0;
    // How hard P pictures search for motion and modes: 0 (fastest, for live capture) .. 4.
    // 0: a short diamond search and the half-sample ring (in bicubic pictures each ring's cross
    // and one corner), no AC prediction in intra macroblocks;
    // 1: a longer diamond and the whole quarter-sample ring; 2: also coarse-to-fine hexagons
    // for far motion; 3: also the 8x4, 4x8 and 4x4 transforms;
    // 4: also 4MV macroblocks (in bicubic pictures), intra tried everywhere, a square step and a
    // full-sample window around the best vector, and trellis-quantised levels. The switches of
    // each level are in effort_presets.cpp.
    int effort = 2;
    MotionMode motion_mode = MotionMode::automatic;
    bool loop_filter = true;  // in-loop deblocking (the sequence header's LOOPFILTER)
    // The most B pictures the stream places between two references (MAXBFRAMES, 0..7). Above
    // 0 the I pictures' type code takes a bit more and decoders hold each reference back
    // until the pictures before it in display order are out; 0 keeps the stream as it was.
    int max_b_pictures = 0;
    // The threads a picture is coded on: 0 takes ASFW_THREADS, else the processors the process
    // may run on. At most one per macroblock row is used. The bytes are the same for any count.
    int threads = 0;
    // DQUANT in the sequence header: P-picture macroblocks may have quantisers of their own,
    // given to encode. I pictures keep one quantiser.
    bool macroblock_quantizers = false;
    // Spatial adaptive quantisation of P pictures, 0 (off) .. 400: busy macroblocks coarser,
    // flat ones finer, by 2^(strength / 100 * log2 of the luma energy against the picture's
    // mean / 6), at most twice or half the picture's quantiser. Sends macroblock quantisers.
    int adaptive_quantization = 0;
    // Whether reconstruction() holds the last picture. Without it a picture's copy, cropped
    // from the working planes, is saved: the writer reads only the bytes.
    bool keep_reconstruction = true;
};

// One 8-bit plane, read-only. Rows are stride bytes apart.
struct PlaneView {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

// An I420 picture of the configured size; chroma planes are
// ((width + 1) / 2) x ((height + 1) / 2).
struct PictureView {
    PlaneView y;
    PlaneView u;
    PlaneView v;
};

// An owned picture, e.g. the encoder's reconstruction (display size, tight strides).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;
};

// In the order of the rate control's per-type arrays. B pictures are predicted from the
// references on both sides and are no reference themselves; BI is a B picture coded intra.
enum class PictureType {
    i,
    p,
    b,   // predicted from the two references around it; no reference itself
    bi,  // intra-coded in a B picture's place; no reference either
};

inline constexpr int picture_type_count = 4;

// References are what later pictures predict from: I and P.
constexpr bool is_reference(PictureType type) { return type == PictureType::i || type == PictureType::p; }

struct EncodedPicture {
    std::vector<std::uint8_t> bytes;  // one compressed frame, as carried in ASF
    bool key_frame = false;
    int pqindex = 0;  // the quantiser index used
    PictureType type = PictureType::i;
};

// How the last picture was coded, for rate control and tests.
struct PictureStatistics {
    // The coded picture's bits; a P picture's bytes add one zero byte after them, which the
    // decoder needs to read the last macroblocks.
    std::int64_t bits = 0;
    // AC events sent as regular codes, and as escapes of mode 1, 2 and 3.
    int regular_codes = 0;
    int escapes[3] = {0, 0, 0};
    int ac_predicted_macroblocks = 0;
    int luma_ac_table = 0;    // TRANSACFRM2 (I) or TRANSACFRM (P)
    int chroma_ac_table = 0;  // TRANSACFRM
    int dc_table = 0;         // TRANSDCTAB
    PictureType type = PictureType::i;
    // Macroblocks of a P picture by how they were coded.
    int skipped_macroblocks = 0;
    int inter_macroblocks = 0;
    int intra_macroblocks = 0;
    int four_mv_macroblocks = 0;  // of the inter ones
    // How the skip and 4MV bitplanes went out: 0 raw, 1 Norm-2, 2 Diff-2, 3 Norm-6,
    // 4 Diff-6, 5 row skip, 6 column skip; -1 where a picture has no such plane.
    int skip_bitplane_mode = -1;
    // Coded inter blocks by transform: 8x8, 8x4, 4x8, 4x4; and macroblocks whose transform
    // type went out once for all their blocks.
    int inter_blocks_by_transform[4] = {0, 0, 0, 0};
    int transform_per_macroblock = 0;
    bool transform_per_picture = false;  // every coded inter block 8x8, said once
    int four_mv_bitplane_mode = -1;
    int mvrange = 0;  // the motion-vector range the picture header gave
    // Inter and skipped macroblocks whose luma prediction reads beyond the coded picture.
    int predictions_from_outside = 0;
    bool scene_cut = false;        // a key frame because the picture did not resemble the last one
    bool bilinear_motion = false;  // a P or B picture's half-sample bilinear vectors (MVMODE)
    // Macroblocks of a B picture by prediction: direct, forward, backward, interpolated (the
    // skipped ones included, which skipped_macroblocks counts too); intra_macroblocks counts
    // its intra ones. How the DIRECTMB bitplane went out (skip_bitplane_mode has SKIPMB's).
    int b_macroblocks[4] = {0, 0, 0, 0};
    int b_skipped_macroblocks[4] = {0, 0, 0, 0};
    int direct_bitplane_mode = -1;
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    Status configure(const EncoderConfig& config);

    // The 4-byte sequence header that follows the BITMAPINFOHEADER.
    std::vector<std::uint8_t> codec_private_data() const;

    Status encode(const PictureView& picture, EncodedPicture& out);

    // Encodes with the given quantiser index (1..31) instead of the configured choice, for
    // an outside rate control.
    Status encode(const PictureView& picture, int pqindex, EncodedPicture& out);
    // The same with this picture's own HALFQP (the half step above pqindex), which only
    // pqindex <= 8 sends: above that it is dropped.
    Status encode(const PictureView& picture, int pqindex, bool half_qp, EncodedPicture& out);
    // The same, asking keep_cut() before a P picture that turned out a scene cut is coded as an
    // I picture at pqindex. False leaves it uncoded (type i, no bytes): the caller forgets it and
    // codes it again, e.g. at a quantiser of its own for I pictures.
    Status encode(const PictureView& picture, int pqindex, bool half_qp, const std::function<bool()>& keep_cut,
                  EncodedPicture& out);
    // The same with a quantiser 1..31 for each macroblock of a P picture (row by row; no half
    // step), which the stream needs macroblock_quantizers for; an I picture codes all at pqindex.
    Status encode(const PictureView& picture, int pqindex, const std::vector<std::uint8_t>& macroblock_pquant,
                  EncodedPicture& out);

    // Codes the next picture as a P picture whose macroblocks are all skipped: a few bytes
    // with which the decoder shows the reference again, for a picture that no quantiser fits
    // into the buffer. The prediction state goes on as after any P picture.
    // no_picture_to_repeat where next_type() is a key frame.
    Status encode_repeat(EncodedPicture& out);

    // Codes a B picture between the two references coded last: the earlier one coded is the
    // forward reference (before the picture in display order), the last one the backward
    // reference (after it). So a caller codes P(n+k) before B(n+1) .. B(n+k-1). The picture
    // lies `position` pictures after the forward reference of `interval` (2..8) pictures
    // from one reference to the other; the fraction goes out as BFRACTION. pqindex 1..31,
    // half_qp as for encode. A B picture changes no prediction state: references, vectors and
    // rounding control stay as the backward reference left them; it counts in the key-frame
    // schedule, which counts the pictures shown.
    // no_reference_pair without max_b_pictures or before two references have been coded (or
    // after forget_last of the last reference).
    Status encode_b(const PictureView& picture, int pqindex, bool half_qp, int position, int interval,
                    EncodedPicture& out);
    // The same place coded as intra (a BI picture), e.g. for a scene cut between the
    // references; no reference either. Unlike a B picture it sets the rounding control as an
    // I picture does (the decoder does so): the next P picture rounds with 0.
    Status encode_bi(const PictureView& picture, int pqindex, bool half_qp, EncodedPicture& out);

    // Each macroblock's step in the P pictures coded from now on, as log2 of a factor to the
    // picture's in 1/256 (row by row), on top of adaptive quantisation's, in pictures coded at
    // PQINDEX 9 or coarser; empty for none. Needs macroblock_quantizers and one offset per
    // macroblock, else it is refused (false).
    bool set_step_offsets(std::vector<std::int32_t> offsets_q8);

    // The type the key-frame schedule gives the next reference picture; a scene cut may still
    // make a P picture an I picture.
    PictureType next_type() const;

    // How many pictures the key-frame schedule lets go by before it asks for a key frame: 0 when
    // the next picture must be one.
    int pictures_before_key() const;

    // The threads a picture is coded on, the caller's included (after configure).
    int threads() const;

    // Forgets the last encoded picture, which the caller codes again or repeats: the next
    // picture is coded as if it had never been (for a B or BI picture: only its FRMCNT and
    // reconstruction go), so predicted from what the decoder has, and a
    // key frame where the schedule or the stream's start asked for one. Once per encode; a
    // second call does nothing.
    void forget_last();

    // What the decoder reconstructs from the last encoded picture; empty unless the
    // configuration keeps it.
    const Picture& reconstruction() const;

    const PictureStatistics& statistics() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vc1
