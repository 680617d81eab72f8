#include "motion_mode_choice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vc1 {
namespace {

// Every 16th row, from the middle of the first macroblock row: a sample that costs effort 0
// well under 1 % of a picture's time and still keeps the clips apart (on screen720 85 to 87 %
// of the pairs equal and 10 to 12 % fine in every picture; on film528, ball576, street576 and
// phone1080 17 to 75 % equal and 22 to 54 % fine, all but two black pictures of film528).
constexpr int row_step = 16;
constexpr int first_row = 8;
// Rendered where more than half of the pairs are equal and fewer than one in six fine; the
// first alone would take heavy grain (no pair equal, few fine) for a screen.
constexpr int equal_pair_share = 2;
constexpr int fine_pair_share = 6;
// A gradation is fine up to this difference.
constexpr unsigned finest_levels = 3;
constexpr int span = 255;

}  // namespace

bool looks_rendered(const AlignedPlane& luma, int width, int height) {
    if (width < 2) {
        return false;
    }
    int equal = 0;
    int fine = 0;
    int pairs = 0;
    for (int y = height > first_row ? first_row : height / 2; y < height; y += row_step) {
        const std::uint8_t* row = luma.samples.data() + static_cast<std::ptrdiff_t>(y) * luma.width;
        // Byte counts over spans they cannot overflow, which the compiler packs 16 to a register.
        for (int start = 1; start < width; start += span) {
            const int end = std::min(width, start + span);
            std::uint8_t span_equal = 0;
            std::uint8_t span_fine = 0;
            for (int x = start; x < end; ++x) {
                const std::uint8_t a = row[x];
                const std::uint8_t b = row[x - 1];
                const auto difference = static_cast<std::uint8_t>(a > b ? a - b : b - a);
                span_equal = static_cast<std::uint8_t>(span_equal + (difference == 0 ? 1 : 0));
                span_fine = static_cast<std::uint8_t>(
                    span_fine + (static_cast<std::uint8_t>(difference - 1) < finest_levels ? 1 : 0));
            }
            equal += span_equal;
            fine += span_fine;
        }
        pairs += width - 1;
    }
    return equal_pair_share * equal > pairs && fine_pair_share * fine < pairs;
}

}  // namespace vc1
