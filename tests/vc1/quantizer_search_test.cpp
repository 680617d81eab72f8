// The quantiser search finds the finest fitting index from any starting guess, cheaply.
#include <gtest/gtest.h>

#include "quantizer_search.h"

namespace vc1 {
namespace {

TEST(Vc1QuantizerSearch, FindsTheFinestFittingIndexFromAnyGuess) {
    // Sizes fall by 1000 bits per index step; the target admits exactly the indexes >= answer.
    for (int answer = 1; answer <= 31; ++answer) {
        const std::int64_t target = 100000 - 1000 * answer;
        for (int guess = 0; guess <= 32; ++guess) {
            int trials = 0;
            const int chosen = choose_pqindex(target, guess, [&](int pqindex) {
                EXPECT_GE(pqindex, 1);
                EXPECT_LE(pqindex, 31);
                ++trials;
                return std::int64_t{100000} - 1000 * pqindex;
            });
            EXPECT_EQ(chosen, answer) << "guess " << guess;
            EXPECT_LE(trials, 10) << "answer " << answer << ", guess " << guess;
            if (guess == answer) {
                EXPECT_EQ(trials, answer == 1 ? 1 : 2);
            }
        }
    }
}

TEST(Vc1QuantizerSearch, NothingFitsGivesTheCoarsestIndex) {
    for (const int guess : {1, 8, 31}) {
        EXPECT_EQ(choose_pqindex(10, guess, [](int) { return std::int64_t{1000}; }), 31);
    }
}

}  // namespace
}  // namespace vc1
