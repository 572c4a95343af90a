/*
 * Checks JnRectSet in two ways: fixed inputs whose resulting lists are written out, and long
 * random operation sequences replayed on a bitmap. The fixed tests mostly compare Rects()
 * directly, so they pin the order of the members as well as their shapes. The random test keeps a
 * JnRectSet and a CoverageModel side by side, applies the same operation to both, and calls
 * ExpectInvariant after each step. There the shape of the list is free and only the covered pixels
 * count.
 */
#include "graphics/rect_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/rect_print.h"

namespace {

// Puts two lists into one common order so that a comparison ignores the order of the members. The
// list is taken by value, so the caller's copy stays as it was.
std::vector<JnRect> Sorted(std::vector<JnRect> v) {
    std::sort(v.begin(), v.end(), [](const JnRect& a, const JnRect& b) {
        return std::tie(a.top, a.left, a.bottom, a.right) <
               std::tie(b.top, b.left, b.bottom, b.right);
    });
    return v;
}

// Builds the set through Add, so the members are what Add makes of the input. Rectangles that
// touch along a full edge would arrive merged; callers that rely on a member count pass separated
// ones.
JnRectSet SetOf(std::initializer_list<JnRect> rects) {
    JnRectSet s;
    for (const JnRect& r : rects) {
        s.Add(r);
    }
    return s;
}

TEST(RectSet, AddSequencesGiveTheAlgorithmsExactLists) {
    struct Case {
        const char* name;
        std::vector<JnRect> adds;
        std::vector<JnRect> expected;  // in list order
    };
    // In the overlap cases the union is cut into horizontal bands: rows 0 to 5 are 10 wide, rows 5
    // to 10 are 15 wide and rows 10 to 15 are 10 wide. That is 50 + 75 + 50 = 175 pixels, equal to
    // 100 + 100 less the shared 25. The case with replaced members also shows that the covering
    // rectangle goes to the end of the list, behind the survivor.
    const Case cases[] = {
        {"side by side merge", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {"merge to the left", {{10, 0, 20, 10}, {0, 0, 10, 10}}, {{0, 0, 20, 10}}},
        {"merge below", {{0, 0, 10, 10}, {0, 10, 10, 20}}, {{0, 0, 10, 20}}},
        {"merge above", {{0, 10, 10, 20}, {0, 0, 10, 10}}, {{0, 0, 10, 20}}},
        {"overlap splits into three",
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"overlap from above",
         {{5, 5, 15, 15}, {0, 0, 10, 10}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"covered adds nothing", {{0, 0, 10, 10}, {2, 2, 8, 8}}, {{0, 0, 10, 10}}},
        {"equal adds nothing", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"covering replaces members",
         {{1, 1, 3, 3}, {20, 20, 30, 30}, {5, 5, 7, 7}, {0, 0, 10, 10}},
         {{20, 20, 30, 30}, {0, 0, 10, 10}}},
        {"a gap is bridged by two merges",
         {{0, 0, 10, 10}, {20, 0, 30, 10}, {10, 0, 20, 10}},
         {{0, 0, 30, 10}}},
        {"corners touching stay apart",
         {{0, 0, 10, 10}, {10, 10, 20, 20}},
         {{0, 0, 10, 10}, {10, 10, 20, 20}}},
        {"same span but a gap stays apart",
         {{0, 0, 10, 10}, {0, 11, 10, 20}},
         {{0, 0, 10, 10}, {0, 11, 10, 20}}},
        {"empty rectangles add nothing", {{0, 0, 0, 10}, {5, 5, 4, 9}}, {}},
        {"a band across a column",
         {{10, 0, 20, 30}, {0, 10, 30, 20}},
         {{10, 0, 20, 10}, {0, 10, 30, 20}, {10, 20, 20, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JnRectSet s;
        for (const JnRect& r : c.adds) {
            s.Add(r);
        }
        EXPECT_EQ(s.Rects(), c.expected);
        EXPECT_EQ(s.IsEmpty(), c.expected.empty());
    }
}

TEST(RectSet, AddReportsWhetherTheSetHoldsAnything) {
    JnRectSet s;
    // The result tells whether the set holds anything after the call, not whether this call
    // changed it. A rectangle of zero width leaves the new set empty, hence false here and true
    // for the later calls that add nothing.
    EXPECT_FALSE(s.Add(JnRect{3, 3, 3, 9}));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.Add(JnRect{0, 0, 1, 1}));
    EXPECT_TRUE(s.Add(JnRect{0, 0, 0, 0}));  // nothing added, the set is not empty
    EXPECT_TRUE(s.Add(JnRect{0, 0, 1, 1}));  // covered
    EXPECT_EQ(s.GetCount(), 1u);
}

TEST(RectSet, AddSet) {
    JnRectSet a = SetOf({{0, 0, 10, 10}});
    const JnRectSet b = SetOf({{10, 0, 20, 10}, {50, 50, 60, 60}});
    EXPECT_TRUE(a.AddSet(b));
    // Only the coverage and the merge across x = 10 matter here, so both sides are sorted before
    // they are compared.
    EXPECT_EQ(Sorted(a.Rects()), Sorted({{0, 0, 20, 10}, {50, 50, 60, 60}}));
    EXPECT_TRUE(a.AddSet(a));  // adding itself changes nothing
    EXPECT_EQ(a.GetCount(), 2u);
    JnRectSet empty;
    // False needs both sides to be empty, since the result again describes the set after the call.
    EXPECT_FALSE(empty.AddSet(JnRectSet{}));
}

TEST(RectSet, Clip) {
    JnRectSet s = SetOf({{0, 0, 10, 10}, {20, 20, 30, 30}});
    // Clip returns whether a member is left. This clip cuts both members to their part inside it
    // and keeps their order; the next one drops the second member altogether.
    EXPECT_TRUE(s.Clip(JnRect{5, 5, 25, 25}));
    EXPECT_EQ(s.Rects(), (std::vector<JnRect>{{5, 5, 10, 10}, {20, 20, 25, 25}}));
    EXPECT_TRUE(s.Clip(JnRect{0, 0, 12, 12}));
    EXPECT_EQ(s.Rects(), (std::vector<JnRect>{{5, 5, 10, 10}}));
    EXPECT_FALSE(s.Clip(JnRect{100, 100, 110, 110}));  // outside every member
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCount(), 0u);
    EXPECT_FALSE(JnRectSet{}.Clip(JnRect{0, 0, 10, 10}));
}

TEST(RectSet, Subtract) {
    JnRectSet s = SetOf({{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}});
    // Subtract returns true even when it empties the set or starts from an empty one, so its
    // result cannot be read like that of Add or Clip.
    EXPECT_TRUE(s.Subtract(JnRect{18, -2, 32, 12}));  // covers the middle member
    EXPECT_EQ(s.Rects(), (std::vector<JnRect>{{0, 0, 10, 10}, {40, 0, 50, 10}}));
    // The cut spans the full width of both members, so what is left of each is still one
    // rectangle, starting at y = 4.
    EXPECT_TRUE(s.Subtract(JnRect{-1, -1, 60, 4}));  // cuts the top of both
    EXPECT_EQ(s.Rects(), (std::vector<JnRect>{{0, 4, 10, 10}, {40, 4, 50, 10}}));
    EXPECT_TRUE(s.Subtract(JnRect{2, 5, 4, 7}));  // a hole: nothing changes
    EXPECT_EQ(s.GetCount(), 2u);
    EXPECT_TRUE(s.Subtract(JnRect{-100, -100, 100, 100}));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(JnRectSet{}.Subtract(JnRect{0, 0, 1, 1}));
}

TEST(RectSet, Offset) {
    JnRectSet s = SetOf({{0, 0, 10, 10}, {20, 20, 30, 30}});
    // Coordinates may go negative: the first top edge moves from 0 to -5 and is not cut off.
    s.Offset(5, -5);
    EXPECT_EQ(s.Rects(), (std::vector<JnRect>{{5, -5, 15, 5}, {25, 15, 35, 25}}));
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

// Randomised check against a bitmap model: after every operation the members
// have area, never overlap, and cover exactly the modelled pixels.
class CoverageModel {
public:
    // RandomRect is called with limits up to this size, so the random rectangles stay on the grid.
    static constexpr int32_t kSize = 48;

    void Add(const JnRect& r) { Paint(r, true); }
    // Clears what lies outside c and sets nothing, so pixels that were already empty stay empty.
    void Clip(const JnRect& c) {
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                if (!c.Contains(x, y)) {
                    At(x, y) = 0;
                }
            }
        }
    }
    // Row by row index without a range check; x and y must be from 0 to kSize - 1.
    char& At(int32_t x, int32_t y) { return bits_[static_cast<size_t>(y * kSize + x)]; }
    bool Get(int32_t x, int32_t y) const { return bits_[static_cast<size_t>(y * kSize + x)] != 0; }
    int64_t Count() const { return std::count(bits_.begin(), bits_.end(), char{1}); }

    // Painting hides overlaps between members, which is why ExpectInvariant also compares the
    // summed area with the pixel count.
    static CoverageModel Of(const JnRectSet& s) {
        CoverageModel m;
        for (const JnRect& r : s) {
            m.Paint(r, true);
        }
        return m;
    }

private:
    // Right and bottom edges are exclusive, and the loops are limited to the grid. An inverted
    // rectangle such as {5, 5, 4, 9} paints nothing, because x starts at 5 and must stay below 4.
    void Paint(const JnRect& r, bool v) {
        for (int32_t y = std::max(0, r.top); y < std::min(kSize, r.bottom); ++y) {
            for (int32_t x = std::max(0, r.left); x < std::min(kSize, r.right); ++x) {
                At(x, y) = v ? 1 : 0;
            }
        }
    }
    std::vector<char> bits_ = std::vector<char>(kSize * kSize, 0);
};

// A failed ASSERT leaves only this function, so the caller has to ask HasFatalFailure to stop its
// own loop.
void ExpectInvariant(const JnRectSet& s, const CoverageModel& model) {
    int64_t area = 0;
    for (size_t i = 0; i < s.GetCount(); ++i) {
        const JnRect& a = s.Get(i);
        ASSERT_TRUE(a.HasArea()) << testing::PrintToString(a);
        ASSERT_GE(a.left, 0);
        ASSERT_GE(a.top, 0);
        ASSERT_LE(a.right, CoverageModel::kSize);
        ASSERT_LE(a.bottom, CoverageModel::kSize);
        area += a.Width() * a.Height();
        for (size_t j = i + 1; j < s.GetCount(); ++j) {
            ASSERT_FALSE(IntersectRects(a, s.Get(j)).HasArea())
                << testing::PrintToString(a) << " overlaps " << testing::PrintToString(s.Get(j));
        }
    }
    // No overlaps, so the summed area counts every covered pixel once.
    const CoverageModel covered = CoverageModel::Of(s);
    ASSERT_EQ(area, covered.Count());
    for (int32_t y = 0; y < CoverageModel::kSize; ++y) {
        for (int32_t x = 0; x < CoverageModel::kSize; ++x) {
            ASSERT_EQ(covered.Get(x, y), model.Get(x, y)) << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(s.IsEmpty(), model.Count() == 0);
}

JnRect RandomRect(std::mt19937& rng, int32_t limit) {
    std::uniform_int_distribution<int32_t> coord(0, limit);
    int32_t x1 = coord(rng), x2 = coord(rng), y1 = coord(rng), y2 = coord(rng);
    // Mostly proper rectangles, sometimes empty or inverted ones.
    if (rng() % 8 != 0) {
        // Sorting the corners can still leave equal ones, so empty rectangles also occur on this
        // path. The one in eight left unsorted may be inverted.
        if (x1 > x2) {
            std::swap(x1, x2);
        }
        if (y1 > y2) {
            std::swap(y1, y2);
        }
    }
    return JnRect{x1, y1, x2, y2};
}

TEST(RectSet, RandomisedAgainstABitmap) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Small grids make touching edges, equal spans and covers common.
        const int32_t limit = seed % 3 == 0 ? 8 : (seed % 3 == 1 ? 20 : CoverageModel::kSize);
        JnRectSet s;
        CoverageModel model;
        for (int step = 0; step < 150; ++step) {
            // Of 20 values, 15 add, 2 subtract, 2 clip and 1 offsets, so the sets tend to grow
            // enough for the other operations to have work.
            const uint32_t op = rng() % 20;
            if (op < 15) {
                const JnRect r = RandomRect(rng, limit);
                // (A covered rectangle may still reshape the list: it can
                // merge with an edge neighbour met before the member that
                // covers it. Only the coverage is a property here.)
                const bool notEmpty = s.Add(r);
                model.Add(r);
                EXPECT_EQ(notEmpty, model.Count() != 0);
            } else if (op < 17) {
                const JnRect r = RandomRect(rng, limit);
                // Subtract may leave pixels of r covered when the remainder of a member would not
                // be one rectangle. The model therefore cannot predict the result; the test checks
                // its bounds against this snapshot and then adopts the outcome.
                const CoverageModel before = CoverageModel::Of(s);
                EXPECT_TRUE(s.Subtract(r));
                // Never more than before, never less than before minus r.
                const CoverageModel after = CoverageModel::Of(s);
                for (int32_t y = 0; y < CoverageModel::kSize; ++y) {
                    for (int32_t x = 0; x < CoverageModel::kSize; ++x) {
                        if (after.Get(x, y)) {
                            ASSERT_TRUE(before.Get(x, y));
                        } else if (before.Get(x, y)) {
                            ASSERT_TRUE(r.Contains(x, y));
                        }
                    }
                }
                model = after;
            } else if (op < 19) {
                const JnRect c = RandomRect(rng, limit);
                const bool remains = s.Clip(c);
                // A clip without area must empty the set, so an empty or inverted one is replaced
                // by the default rectangle before the model tests pixels against it.
                model.Clip(c.HasArea() ? c : JnRect{});
                EXPECT_EQ(remains, model.Count() != 0);
            } else {
                // The cast comes before the subtraction because rng() is unsigned and 0 - 3 would
                // wrap. The shift is from -3 to 3.
                const int32_t dx = static_cast<int32_t>(rng() % 7) - 3;
                const int32_t dy = static_cast<int32_t>(rng() % 7) - 3;
                const std::vector<JnRect> before = s.Rects();
                s.Offset(dx, dy);
                for (size_t i = 0; i < before.size(); ++i) {
                    ASSERT_EQ(s.Get(i), OffsetRect(before[i], dx, dy));
                }
                // Moving back restores the coverage the model holds and brings the members inside
                // the grid again, which ExpectInvariant requires.
                s.Offset(-dx, -dy);
                ASSERT_EQ(s.Rects(), before);
            }
            ExpectInvariant(s, model);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
