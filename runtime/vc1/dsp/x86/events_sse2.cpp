#include <emmintrin.h>

#include "dsp/x86/init_x86.h"

namespace vc1 {
namespace {

// A mask of the non-zero levels, turned into scan positions by the inverse scan, then walked
// in scan order: the work grows with the count of levels, not with the scan's length.
int collect_inter(const std::int16_t* levels, const std::uint8_t* scan, const std::uint8_t* inverse_scan,
                  int scan_length, AcEvent* events) {
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t natural = 0;
    for (int row = 0; row < 8; row += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * row));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * row + 8));
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        natural |= static_cast<std::uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (8 * row);
    }
    std::uint64_t in_scan = 0;
    while (natural != 0) {
        const unsigned position = inverse_scan[__builtin_ctzll(natural)];
        natural &= natural - 1;
        // Levels outside the scan are not sent, as the C form never reaches them.
        const std::uint64_t inside = position < static_cast<unsigned>(scan_length) ? ~std::uint64_t{0} : 0;
        in_scan |= (std::uint64_t{1} << (position & 63)) & inside;
    }
    int count = 0;
    int previous = -1;
    while (in_scan != 0) {
        const int position = __builtin_ctzll(in_scan);
        in_scan &= in_scan - 1;
        events[count++] = {static_cast<std::uint8_t>(position - previous - 1), false, levels[scan[position]]};
        previous = position;
    }
    if (count > 0) {
        events[count - 1].last = true;
    }
    return count;
}

}  // namespace

void init_events_sse2(EventKernels& kernels) { kernels.collect_inter = collect_inter; }

}  // namespace vc1
