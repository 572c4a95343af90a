// The animation program loader and its player: load failures, the tick
// rules as scripts of shown blocks, wide patterns and random waits.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anm_file.h"
#include "engine/object_tracker.h"
#include "engine/random.h"
#include "engine/stream.h"
#include "platform/clock.h"
#include "support/program_clock_scope.h"
#include "ui/anime_data.h"
#include "ui/anime_stat.h"

namespace {

using tools::AnmDamage;
using tools::AnmPattern;
using tools::AnmProgram;

bool LoadBytes(JnAnimeData& data, const std::vector<uint8_t>& bytes) {
    JnMemoryStream stream;
    // The data pointer of an empty vector may be null, so an empty input skips the write and the
    // loader gets a stream of size zero.
    if (!bytes.empty()) {
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    stream.Seek(5, 0);  // the loader reads from the start wherever the stream stands
    return data.Load(&stream);
}

// Damage of one kind.
AnmDamage Cut(int32_t n) {
    AnmDamage d;
    d.cut = n;
    return d;
}
AnmDamage Extra(int32_t n) {
    AnmDamage d;
    d.extra = n;
    return d;
}
AnmDamage Version(uint16_t v) {
    AnmDamage d;
    d.version = v;
    return d;
}
AnmDamage Announced(uint16_t frames) {
    AnmDamage d;
    d.frameCount = frames;
    return d;
}
// Replaces the length stored for pattern n and leaves the frame records as they are, so a pattern
// can claim more frames than the file holds.
AnmDamage Length(int n, uint16_t length) {
    AnmDamage d;
    d.lengths[n] = length;
    return d;
}

// Each text is a row of type:image:wait triples. The tests below show the types at work: 0 stops,
// 1 goes on to the next frame, 2 draws a random wait, 3 loops and 4 goes on to the next pattern.
// Patterns not named here stay empty.
AnmProgram Program(std::initializer_list<std::pair<int, const char*>> patterns) {
    AnmProgram program;
    program.blocks = 8;
    for (const auto& [n, text] : patterns) {
        program.patterns[n] = AnmPattern(text);
    }
    return program;
}

// A stream that claims a size and counts the reads made of it.
class ClaimedSizeStream : public JnMemoryStream {
public:
    explicit ClaimedSizeStream(int64_t size) : size_(size) {}
    // The claimed size has no tie to the bytes held, so a test can present an enormous file
    // without allocating it.
    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override {
        ++reads;
        return JnMemoryStream::Read(buffer, count);
    }
    int reads = 0;

private:
    int64_t size_;
};

TEST(AnimeData, LoadFailuresLeaveTheObjectEmpty) {
    const AnmProgram two = Program({{0, "1:0:2 1:1:2"}});
    struct Case {
        const char* name;
        AnmProgram program;
        AnmDamage damage;
    };
    const Case cases[] = {
        {"37 bytes", AnmProgram{}, Cut(1)},
        {"version 0x0101", two, Version(0x0101)},
        {"version 0x0001", two, Version(0x0001)},
        {"one byte more", two, Extra(1)},
        {"one byte less", two, Cut(1)},
        {"a record more announced", two, Announced(3)},
        {"a record less announced", two, Announced(1)},
        {"header only, frames announced", AnmProgram{}, Announced(1)},
    };
    for (const Case& c : cases) {
        JnAnimeData data;
        // A good load comes first in each round, so the checks after the bad one show that a
        // failed load clears earlier content and does not merely leave a new object empty.
        ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(two)));
        EXPECT_FALSE(LoadBytes(data, tools::MakeAnm(c.program, c.damage))) << c.name;
        EXPECT_FALSE(data.IsLoaded()) << c.name;
        EXPECT_EQ(data.FrameCount(), 0) << c.name;
        EXPECT_EQ(data.Frames(), nullptr) << c.name;
    }
    JnAnimeData data;
    EXPECT_FALSE(data.Load(nullptr));
}

TEST(AnimeData, AStreamLargerThanTheLargestFileIsRefusedBeforeReading) {
    // The low 32 bits of 2^40 are zero, so a size narrowed to 32 bits would pass for an empty
    // stream. The second stream stands one byte past the limit.
    ClaimedSizeStream huge(int64_t{1} << 40);
    ClaimedSizeStream oneMore(JnAnimeData::kMaxFileBytes + 1);
    JnAnimeData data;
    EXPECT_FALSE(data.Load(&huge));
    EXPECT_FALSE(data.Load(&oneMore));
    EXPECT_EQ(huge.reads + oneMore.reads, 0);
}

TEST(AnimeData, LoadsTheHeaderAndEndTable) {
    AnmProgram program = Program({{0, "1:0:2 1:1:2"}, {2, "0:3:0"}, {15, "3:4:1 3:5:1 3:6:1"}});
    program.blocks = 7;
    JnAnimeData data;
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(program)));
    EXPECT_EQ(data.BlockCount(), 7);
    EXPECT_EQ(data.FrameCount(), 6);
    // Patterns lie one after another in the frame table, and an end is the running sum of lengths.
    // Pattern 0 has 2 frames, so empty pattern 1 also ends at 2; pattern 2 adds one for 3,
    // patterns 3 to 14 repeat it, and pattern 15 adds three for 6.
    const int32_t ends[16] = {2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 6};
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(data.PatternEnd(n), ends[n]) << n;
    }
    EXPECT_EQ(data.Frames()[5].image, 6);
    EXPECT_EQ(data.Frames()[3].wait, 1);

    // The largest valid file loads.
    AnmProgram full;
    // The frame count is a 16-bit field, so 65535 records is the most it can announce.
    full.patterns[0].assign(65535, tools::AnmFrame{1, 2, 3});
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(full)));
    EXPECT_EQ(data.FrameCount(), 65535);
}

TEST(AnimeData, TrackerCreatesAndReleases) {
    JnObjTracker tracker;
    JnAnimeData* data = tracker.CreateAnimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(tracker.IsTracked(data));
    // Release takes the pointer by reference and sets it to null, so the caller is not left with a
    // dangling one.
    EXPECT_TRUE(tracker.ReleaseAnimeData(data));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

// The blocks shown after SetPattern and after each tick, as a string.
struct Script {
    const char* name;
    AnmProgram program;
    AnmDamage damage;
    int pattern;
    int ticks;
    const char* shown;      // block after SetPattern, then after each tick
    int finalPattern = -1;  // -1: the starting pattern
};

// Gives ticks + 1 numbers, the first being the block shown before any tick. The checks inside are
// EXPECTs because gtest's ASSERT macros need a function that returns void.
std::string Play(const Script& s, JnAnimeStat& player) {
    EXPECT_TRUE(player.SetPattern(s.pattern));
    std::string shown = std::to_string(player.Image());
    for (int i = 0; i < s.ticks; ++i) {
        const uint8_t before = player.Image();
        const bool changed = player.Update();
        // A change report may be true without a new block (a missing frame
        // or a new pattern), never false with one.
        EXPECT_TRUE(changed || player.Image() == before) << s.name << " tick " << i + 1;
        shown += " " + std::to_string(player.Image());
    }
    return shown;
}

// gtest finds this by argument-dependent lookup and prints the script's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Script& s, std::ostream* os) {
    *os << s.name;
}

class AnimeScripts : public testing::TestWithParam<Script> {};

TEST_P(AnimeScripts, ShowTheExpectedBlocks) {
    const Script& s = GetParam();
    JnAnimeData data;
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(s.program, s.damage)));
    JnAnimeStat player;
    player.SetData(&data);
    EXPECT_EQ(Play(s, player), s.shown);
    EXPECT_EQ(player.Pattern(), s.finalPattern < 0 ? s.pattern : s.finalPattern);
}

// Ticks keep counting across zero-wait frames: in the second script two such ticks count towards
// the wait of 3, so block 2 gives way at tick 3. When a timed frame ends on a zero-wait frame,
// that one is passed in the same tick: the third script goes from block 0 to 2, then rests a tick
// on 2 although its wait is zero too. Pattern 0 holds block 7 in the pattern 15 script so that a
// wrap to it would show.
const Script kScripts[] = {
    {"TwoTimedFramesThenBlock1ForGood", Program({{0, "1:0:2 1:1:2"}}), {}, 0, 7, "0 0 1 1 1 1 1 1"},
    {"TicksOfZeroWaitFramesShortenTheNextTimedFrame",
     Program({{0, "1:0:0 1:1:0 1:2:3 1:3:1"}}),
     {},
     0,
     4,
     "0 1 2 3 3"},
    {"ATimedFrameEndPassesOneZeroWaitFrameOnly",
     Program({{0, "1:0:2 1:1:0 1:2:0 1:3:2"}}),
     {},
     0,
     4,
     "0 0 2 3 3"},
    {"AZeroWaitRunAdvancesOnePerTick",
     Program({{0, "1:0:0 1:1:0 1:2:0 1:3:0"}}),
     {},
     0,
     5,
     "0 1 2 3 3 3"},
    {"ZeroWaitNextPatternsOnePerTick",
     Program({{0, "4:0:0"}, {1, "4:1:0"}, {2, "4:2:0"}, {3, "0:3:0"}}),
     {},
     0,
     4,
     "0 1 2 3 3",
     3},
    {"LoopOnTheLastFrame", Program({{0, "1:0:1 1:1:1 3:2:1"}}), {}, 0, 7, "0 1 2 0 1 2 0 1"},
    {"AStopFrameHoldsAfterItsWait", Program({{0, "1:1:1 0:2:3 1:4:1"}}), {}, 0, 6, "1 2 2 2 2 2 2"},
    {"NextPattern", Program({{3, "1:1:1 4:2:1"}, {4, "1:5:2 1:6:0"}}), {}, 3, 5, "1 2 5 5 6 6", 4},
    {"NextPatternAfterPattern15Stops",
     Program({{15, "1:1:1 4:2:1"}, {0, "1:7:1"}}),
     {},
     15,
     5,
     "1 2 2 2 2 2",
     15},
    {"APatternOfLengthZeroShowsBlock0AndRests", Program({{0, "1:3:1"}}), {}, 1, 3, "0 0 0 0"},
    {"FramesPastFAreMissing", Program({{0, "1:1:1 1:2:1"}}), Length(0, 4), 0, 4, "1 2 0 0 0"},
    {"APatternWhollyPastFShowsNothing", Program({{0, "1:1:1 1:2:1"}}), Length(1, 3), 1, 2, "0 0 0"},
};

// The script names become test names, so they must be unique and hold nothing but letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Anime, AnimeScripts, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnimeStat, APatternOf300FramesPlaysEveryFrame) {
    AnmProgram program;
    // With 300 frames the frame index no longer fits in a byte, while the image number still does:
    // frame 256 shows block 0 again.
    for (int i = 0; i < 300; ++i) {
        program.patterns[2].push_back({1, static_cast<uint8_t>(i % 256), 1});
    }
    JnAnimeData data;
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(program)));
    JnAnimeStat player;
    player.SetData(&data);
    ASSERT_TRUE(player.SetPattern(2));
    for (int i = 1; i < 300; ++i) {
        player.Update();
        ASSERT_EQ(player.Frame(), i);
        ASSERT_EQ(player.Image(), i % 256);
    }
    // The last frame is stored with type 1 but has no successor. Running past it keeps frame 299
    // and turns the player's own type to 0.
    player.Update();
    player.Update();
    EXPECT_EQ(player.Frame(), 299);
    EXPECT_EQ(player.Type(), 0);
}

TEST(AnimeStat, RandomWaitsComeFromTheEngineGeneratorWithinTheStoredWait) {
    JnAnimeData data;
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(Program({{0, "2:0:10 2:1:0 2:2:1"}}))));
    JnAnimeStat player;
    player.SetData(&data);
    // The reset has to follow the construction of the player, because building one steps the
    // generator and would put it ahead of the reference.
    EngineRandom() = JnRandom();
    JnRandom reference;
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 400; ++i) {
        // Setting the pattern reloads frame 0 and makes one draw. A stored wait of 10 gives 0 to
        // 9, in step with the reference's NextBelow(10).
        ASSERT_TRUE(player.SetPattern(0));
        const int expected = static_cast<int>(reference.NextBelow(10));
        ASSERT_EQ(player.Wait(), expected);
        ++seen[expected];
    }
    for (int v = 0; v < 10; ++v) {
        EXPECT_GT(seen[v], 0) << v;
    }
    // Stored waits of 0 and 1 both wait 0 ticks; neither draws.
    const JnRandom before = EngineRandom();
    EXPECT_TRUE(player.LoadFrame(1));
    EXPECT_EQ(player.Wait(), 0);
    player.LoadFrame(2);
    EXPECT_EQ(player.Wait(), 0);
    EXPECT_EQ(EngineRandom().Words(), before.Words());
    // A bound of zero or less yields -1. These calls come after the state comparison, so a draw
    // made here could not disturb it.
    EXPECT_EQ(player.Random(0), -1);
    EXPECT_EQ(player.Random(-5), -1);
    EXPECT_EQ(player.Random(1), 0);
}

TEST(AnimeStat, ANewPlayerStepsTheEngineGeneratorByTheTickCount) {
    // (tick count mod 4096) + 1 steps: 4095 + 1, and for 4096 one step.
    for (const auto& [ticks, steps] : {std::pair<uint64_t, int>{4095, 4096}, {4096 + 7, 8}}) {
        // The fixed clock makes the step count known: 4103 mod 4096 is 7, which gives 8 steps. The
        // generator is reset afterwards and before the player is built, so the difference comes
        // from the constructor alone.
        platform::VirtualClock clock(ticks);
        testsupport::ProgramClockScope scope(clock);
        EngineRandom() = JnRandom();
        JnRandom reference;
        for (int i = 0; i < steps; ++i) {
            reference.Next();
        }
        JnAnimeStat player;
        EXPECT_EQ(EngineRandom().Words(), reference.Words()) << ticks;
        EXPECT_EQ(EngineRandom().J(), reference.J()) << ticks;
        EXPECT_FALSE(player.HasData());
        EXPECT_EQ(player.Image(), 0);
    }
}

TEST(AnimeStat, WithoutDataAndOutOfRange) {
    JnAnimeStat player;
    EXPECT_FALSE(player.HasData());
    EXPECT_FALSE(player.Update());
    EXPECT_FALSE(player.LoadFrame(0));
    // A pattern number within 0 to 15 is accepted and kept even without data. The refused 16 and
    // -1 leave it at 15.
    EXPECT_TRUE(player.SetPattern(15));
    EXPECT_FALSE(player.SetPattern(16));
    EXPECT_FALSE(player.SetPattern(-1));
    EXPECT_EQ(player.Pattern(), 15);
    EXPECT_EQ(player.GetPatternLength(0), 0);

    JnAnimeData data;
    ASSERT_TRUE(LoadBytes(data, tools::MakeAnm(Program({{0, "1:4:1 1:5:1"}, {1, "1:6:9"}}))));
    // Attaching data keeps the chosen pattern, so the player still stands on 15 and GetFrame finds
    // nothing until SetPattern(1).
    player.SetData(&data);
    EXPECT_EQ(player.GetPatternLength(0), 2);
    EXPECT_EQ(player.GetPatternLength(16), 0);
    EXPECT_EQ(player.GetPatternLength(-1), 0);
    EXPECT_EQ(player.GetFrame(0), nullptr);  // pattern 15 is empty
    ASSERT_TRUE(player.SetPattern(1));
    EXPECT_EQ(player.GetFrame(-1), nullptr);
    EXPECT_EQ(player.GetFrame(1), nullptr);
    ASSERT_NE(player.GetFrame(0), nullptr);
    EXPECT_EQ(player.GetFrame(0)->image, 6);
    // One tick into a wait of 9 on pattern 1 gives Reset a pattern and a counter to undo.
    player.Update();
    player.Reset();
    EXPECT_EQ(player.Pattern(), 0);
    EXPECT_EQ(player.Frame(), 0);
    EXPECT_EQ(player.Image(), 4);
    EXPECT_EQ(player.Counter(), 0);
}

}  // namespace
