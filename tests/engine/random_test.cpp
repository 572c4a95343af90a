#include "engine/random.h"

#include <gtest/gtest.h>

namespace {

TEST(JnRandom, FirstOutputsOfTheFixedTable) {
    JnRandom r;
    EXPECT_EQ(r.Next(), 41491);
    EXPECT_EQ(r.Next(), 65347);
    EXPECT_EQ(r.Next(), 55669);
    EXPECT_EQ(r.Next(), 55480);
}

TEST(JnRandom, IndicesStaySevenApart) {
    JnRandom r;
    for (int i = 0; i < 100; ++i) {
        r.Next();
        EXPECT_EQ((r.K() - r.J() + 32) % 32, 7);
    }
}

// NextBelow masks with the smallest 2^b - 1 covering n - 1 and redraws
// values at or above n; compare with the raw steps of a twin generator.
TEST(JnRandom, NextBelowMasksAndRejects) {
    struct Case {
        uint32_t n;
        uint32_t mask;
        bool redraws;  // whether masked values can reach n
    };
    for (const Case c : {Case{2, 1, false}, Case{5, 7, true}, Case{8, 7, false}, Case{9, 15, true},
                         Case{65536, 65535, false}}) {
        JnRandom a, b;
        int redrawn = 0;
        for (int draw = 0; draw < 200; ++draw) {
            const uint32_t got = a.NextBelow(c.n);
            uint32_t want;
            while ((want = b.Next() & c.mask) >= c.n) {
                ++redrawn;
            }
            ASSERT_EQ(got, want) << "n=" << c.n << " draw " << draw;
            ASSERT_LT(got, c.n);
        }
        EXPECT_EQ(redrawn > 0, c.redraws) << "n=" << c.n;
        EXPECT_EQ(a.J(), b.J()) << "n=" << c.n;  // both stepped as often
    }
}

TEST(JnRandom, NextBelowOneDoesNotStep) {
    JnRandom r;
    EXPECT_EQ(r.NextBelow(1), 0u);
    EXPECT_EQ(r.Next(), 41491);
}

TEST(JnRandom, GlobalGeneratorsAreSeparate) {
    EXPECT_NE(&GameRandom(), &EngineRandom());
}

}  // namespace
