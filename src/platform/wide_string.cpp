/*
 * Compares and measures UTF-16 text unit by unit, with no regard to locale or surrogate pairs.
 * Both comparisons settle null pointers first through one shared helper, then walk the strings
 * until they differ or end.
 */
#include "wide_string.h"

#include <climits>

namespace asfw {
namespace {

// Upper and lower case lie 0x20 apart in both ranges: 0xC9 becomes 0xE9. 0xD7 is the
// multiplication sign, which has no lower case.
WCHAR fold_case(WCHAR unit) {
    const bool ascii_upper = unit >= WCHAR{'A'} && unit <= WCHAR{'Z'};
    const bool latin1_upper = unit >= 0xC0u && unit <= 0xDEu && unit != 0xD7u;
    return ascii_upper || latin1_upper ? static_cast<WCHAR>(unit + 0x20u) : unit;
}

int sign_of_difference(WCHAR first, WCHAR second) { return first < second ? -1 : (first > second ? 1 : 0); }

// Expects at least one null; two different non-null pointers would give 1.
int order_of_nulls(LPCWSTR first, LPCWSTR second) {
    if (first == second) {
        return 0;
    }
    return first == nullptr ? -1 : 1;
}

}  // namespace

int lstrcmpW(LPCWSTR first, LPCWSTR second) {
    if (first == nullptr || second == nullptr) {
        return order_of_nulls(first, second);
    }
    for (;; ++first, ++second) {
        if (*first != *second || *first == 0) {
            return sign_of_difference(*first, *second);
        }
    }
}

int lstrlenW(LPCWSTR text) {
    if (text == nullptr) {
        return 0;
    }
    int length = 0;
    // The bound keeps the count from overflowing an int.
    while (length < INT_MAX && text[length] != 0) {
        ++length;
    }
    return length;
}

int StrCmpNIW(LPCWSTR first, LPCWSTR second, int count) {
    if (count <= 0) {
        return 0;
    }
    if (first == nullptr || second == nullptr) {
        return order_of_nulls(first, second);
    }
    for (int i = 0; i < count; ++i) {
        const WCHAR a = fold_case(first[i]);
        const WCHAR b = fold_case(second[i]);
        // Equal units that are 0 mean both strings ended together, so nothing past a terminator is
        // read.
        if (a != b || a == 0) {
            return sign_of_difference(a, b);
        }
    }
    return 0;
}

}  // namespace asfw
