/*
 * Halves the index range on trial sizes until one index remains.
 */
#include "quantizer_choice.h"

namespace vc1 {

int choose_pqindex(std::int64_t target_bits, const std::function<std::int64_t(int pqindex)>& bits_for) {
    int low = 1;
    int high = 31;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (bits_for(middle) <= target_bits) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // 31 is never tried, only left over when all smaller trials fail.
    return low;
}

}  // namespace vc1
