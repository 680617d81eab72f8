// Codes the final levels of one I picture: per-macroblock AC prediction choice, coded-block
// flags and CBPCY, the picture's table choice, mode-3 escape sizes, and the bitstream.
#pragma once

#include <cstdint>
#include <vector>

#include "entropy_coder.h"
#include "headers.h"
#include "prediction.h"
#include "quantizer.h"

namespace vc1 {

// Final levels of every block: 64 per block in natural order (DC level first), indexed
// as BlockGrid. These are what the decoder ends up with after undoing all prediction.
struct PictureLevels {
    BlockGrid grid;
    std::vector<std::int16_t> levels;
};

struct CodingStatistics {
    std::int64_t bits = 0;
    int escapes[4] = {0, 0, 0, 0};  // events by EscapeMode (index 0 = regular codes)
    int ac_predicted_macroblocks = 0;
    PictureTables tables;
    Mode3Sizes mode3_sizes;
};

class PictureCoder {
public:
    // Makes every coding decision for the levels and returns the exact size of the coded
    // picture in bits. The levels must stay alive and unchanged until write().
    std::int64_t plan(const PictureQuantizer& q, const PictureLevels& levels);

    // Writes the picture planned last.
    std::vector<std::uint8_t> write(int frame_count);

    // The MVRANGE the headers carry (no_mvrange without EXTENDED_MV); set before planning.
    void set_mvrange(int mvrange) { mvrange_ = mvrange; }
    // How the header's PTYPE goes out (I with or without B pictures, BI); set before planning.
    void set_picture_code(IntraPictureCode code) { picture_code_ = code; }

    const CodingStatistics& statistics() const { return statistics_; }

private:
    struct BlockPlan {
        std::int16_t dc_differential = 0;
        std::uint8_t event_count = 0;
        std::uint32_t first_event = 0;
    };
    struct MacroblockPlan {
        std::uint8_t cbpcy = 0;
        bool ac_prediction = false;
    };
    // One way of coding a macroblock's six blocks.
    struct Candidate {
        BlockPlan blocks[blocks_per_macroblock];
        AcEvent events[blocks_per_macroblock][63];
        std::uint8_t cbpcy = 0;
        std::int64_t bits = 0;
    };

    void analyse_macroblock(int mbx, int mby, bool ac_prediction, Candidate& candidate);
    void choose_tables();
    void choose_mode3_sizes();
    std::int64_t count_bits();
    const tables::AcCodingSet& ac_set(int block) const;

    PictureQuantizer q_;
    int mvrange_ = no_mvrange;
    IntraPictureCode picture_code_ = IntraPictureCode::i;
    const PictureLevels* levels_ = nullptr;
    std::vector<MacroblockPlan> macroblocks_;
    std::vector<BlockPlan> blocks_;
    std::vector<std::uint8_t> coded_flags_;
    std::vector<AcEvent> events_;
    Candidate candidates_[2];
    CodingStatistics statistics_;
};

}  // namespace vc1
