/*
 * Checks the store of read messages through its calls and through the bytes it keeps. The blob
 * holds a used size and a block count, then one block per script with payload length, key, version
 * and ranges of read lines. MakeImage writes this layout and RangesOf decodes it, so expected
 * ranges are compared without going through IsRead. A script needs a block, from SetScriptVersion
 * or a loaded image, before MarkRead records anything for it.
 */
#include "scenario/read_message_db.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/byte_helpers.h"

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

using testsupport::Read32;

// The ranges of the block for `key`, read from the stored bytes.
Ranges RangesOf(const ReadMessageDb& db, uint32_t key) {
    const uint8_t* b = db.Data();
    // The first block follows the 8-byte header of used size and block count.
    uint32_t off = 8;
    for (uint32_t i = 0; i < db.BlockCount(); ++i) {
        const uint32_t length = Read32(b + off);
        if (Read32(b + off + 4) == key) {
            Ranges out;
            // The payload starts 12 bytes into the block, and each 4-byte step is one range: first
            // and last line, both inclusive, as little-endian 16-bit values. A length of 8
            // therefore gives two ranges.
            for (uint32_t at = off + 12; at < off + 12 + length; at += 4) {
                out.emplace_back(b[at] | b[at + 1] << 8, b[at + 2] | b[at + 3] << 8);
            }
            return out;
        }
        off += 12 + length;
    }
    // A missing block fails the test, because an empty result alone would look the same as a block
    // with no ranges.
    ADD_FAILURE() << "no block " << key;
    return {};
}

// Builds a stored image from blocks of (key, version, ranges).
struct Block {
    uint32_t key, version;
    Ranges ranges;
};

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Ranges are written exactly as given, without sorting, merging or checking, so the same helper
// can build images that must be refused.
std::vector<uint8_t> MakeImage(const std::vector<Block>& blocks) {
    std::vector<uint8_t> out;
    // Holds the place of the used size, which is known only after all blocks are written and is
    // filled in at the end.
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(blocks.size()));
    for (const Block& block : blocks) {
        Put32(out, static_cast<uint32_t>(block.ranges.size() * 4));
        Put32(out, block.key);
        Put32(out, block.version);
        for (const auto& [first, last] : block.ranges) {
            Put16(out, first);
            Put16(out, last);
        }
    }
    const auto used = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(used >> (8 * i));
    }
    return out;
}

uint32_t Key(uint32_t script, uint32_t line) {
    return script * 32768 + line;
}

TEST(ReadMessageDb, StartsEmptyAndStoresLittleEndian) {
    ReadMessageDb db;
    EXPECT_EQ(db.UsedBytes(), 8u);
    EXPECT_EQ(db.BlockCount(), 0u);
    EXPECT_TRUE(db.Validate());
    db.SetScriptVersion(0x01020304, 0x0A0B0C0D);
    const uint8_t* b = db.Data();
    // The used size is 20, the 8-byte header plus one 12-byte block header; then come a count of
    // 1, a payload length of 0, the key and the version, each with its low byte first.
    const uint8_t expected[] = {20, 0, 0, 0, 1, 0, 0,    0,    0,    0,
                                0,  0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A};
    for (size_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(b[i], expected[i]) << i;
    }
    // The global database starts empty too.
    EXPECT_TRUE(GetReadMessageDb().Validate());
}

TEST(ReadMessageDb, MarkSequencesGiveRanges) {
    struct Case {
        std::vector<uint32_t> marks;
        Ranges ranges;
    };
    // Ranges stay sorted and never touch, whatever the order of the marks. Marking 5 and 7 gives
    // two ranges, and 6 then closes the gap to leave {5, 7}; repeated marks change nothing.
    const Case cases[] = {
        {{5, 7, 6}, {{5, 7}}},
        {{2, 3, 4, 5, 6, 7, 8, 9, 1}, {{1, 9}}},
        {{1, 2, 3, 5, 6, 7, 8, 9, 4}, {{1, 9}}},
        {{5, 3, 1}, {{1, 1}, {3, 3}, {5, 5}}},
        {{1, 5, 3}, {{1, 1}, {3, 3}, {5, 5}}},
        {{0}, {{0, 0}}},
        {{1, 0}, {{0, 1}}},
        {{0, 1}, {{0, 1}}},
        {{10, 5, 5, 10, 7}, {{5, 5}, {7, 7}, {10, 10}}},
        {{4, 6, 8, 5, 7}, {{4, 8}}},
        {{9, 8, 7}, {{7, 9}}},
        {{32767, 32766}, {{32766, 32767}}},
        {{20, 10, 11, 19}, {{10, 11}, {19, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.marks));
        ReadMessageDb db;
        db.SetScriptVersion(7, 1);
        for (uint32_t m : c.marks) {
            db.MarkRead(Key(7, m));
        }
        EXPECT_EQ(RangesOf(db, 7), c.ranges);
        EXPECT_EQ(db.UsedBytes(), 8 + 12 + 4 * c.ranges.size());
        std::string why;
        EXPECT_TRUE(db.Validate(&why)) << why;
        for (uint32_t m = 0; m < 40; ++m) {
            bool inside = false;
            for (const auto& [first, last] : c.ranges) {
                inside = inside || (m >= first && m <= last);
            }
            EXPECT_EQ(db.IsRead(Key(7, m)), inside) << m;
        }
    }
}

TEST(ReadMessageDb, MarkingLineOneBeforeTwoToNine) {
    ReadMessageDb db;
    // One range makes 8 + 12 + 4 = 24 bytes; the two ranges loaded below make 28, and joining them
    // gives 4 bytes back.
    ASSERT_TRUE(db.LoadImage(MakeImage({{3, 1, {{2, 9}}}}).data(), 24));
    db.MarkRead(Key(3, 1));
    EXPECT_EQ(RangesOf(db, 3), (Ranges{{1, 9}}));
    ASSERT_TRUE(db.LoadImage(MakeImage({{3, 1, {{1, 3}, {5, 9}}}}).data(), 28));
    db.MarkRead(Key(3, 4));
    EXPECT_EQ(RangesOf(db, 3), (Ranges{{1, 9}}));
    EXPECT_EQ(db.UsedBytes(), 24u);
}

TEST(ReadMessageDb, ScriptWithoutABlockIsNeitherReadNorMarked) {
    ReadMessageDb db;
    db.MarkRead(Key(5, 1));
    EXPECT_FALSE(db.IsRead(Key(5, 1)));
    EXPECT_EQ(db.UsedBytes(), 8u);
    // The second attempt runs with another script's block present, so a lookup that settles for
    // the wrong block would show up here.
    db.SetScriptVersion(6, 1);
    db.MarkRead(Key(5, 1));
    EXPECT_FALSE(db.IsRead(Key(5, 1)));
    EXPECT_EQ(db.UsedBytes(), 20u);
}

TEST(ReadMessageDb, VersionChangeEmptiesTheBlockButKeepsIt) {
    ReadMessageDb db;
    db.SetScriptVersion(3, 1);
    db.SetScriptVersion(4, 1);
    // The odd lines leave gaps, so each script ends up with three separate ranges instead of one.
    for (uint32_t m : {1, 3, 5}) {
        db.MarkRead(Key(3, m));
        db.MarkRead(Key(4, m + 10));
    }
    ASSERT_EQ(db.UsedBytes(), 8u + 2 * 12 + 6 * 4);
    db.SetScriptVersion(3, 1);  // same version: kept
    EXPECT_TRUE(db.IsRead(Key(3, 3)));
    // Dropping the three ranges of block 3 frees 12 bytes, from 56 to 44, while its 12-byte header
    // stays and keeps the block count at 2.
    db.SetScriptVersion(3, 2);
    EXPECT_EQ(db.BlockCount(), 2u);
    EXPECT_EQ(db.UsedBytes(), 8u + 2 * 12 + 3 * 4);
    EXPECT_TRUE(RangesOf(db, 3).empty());
    // Block 3 was added first, so it starts at offset 8 and its version field lies 8 bytes further
    // in.
    EXPECT_EQ(Read32(db.Data() + 8 + 8), 2u);  // the new version
    EXPECT_FALSE(db.IsRead(Key(3, 3)));
    // The block behind it moved down intact.
    EXPECT_EQ(RangesOf(db, 4), (Ranges{{11, 11}, {13, 13}, {15, 15}}));
    EXPECT_TRUE(db.IsRead(Key(4, 13)));
    // The emptied block records again.
    db.MarkRead(Key(3, 2));
    EXPECT_EQ(RangesOf(db, 3), (Ranges{{2, 2}}));
    EXPECT_TRUE(db.IsRead(Key(4, 15)));
    std::string why;
    EXPECT_TRUE(db.Validate(&why)) << why;
}

TEST(ReadMessageDb, CacheFollowsInterleavedBlocks) {
    ReadMessageDb db;
    for (uint32_t script = 0; script < 5; ++script) {
        db.SetScriptVersion(script, 1);
    }
    // Each mark goes to a different script than the one before, and each new range shifts the
    // blocks behind it. An offset remembered from an earlier call must therefore not be used once
    // its block has moved.
    for (uint32_t round = 0; round < 20; ++round) {
        for (uint32_t script = 0; script < 5; ++script) {
            // Even scripts mark 0, 2, ..., 38 and odd scripts 1, 3, ..., 39, so no two lines touch
            // and 20 ranges remain. The unread probe below takes the other parity.
            db.MarkRead(Key(script, round * 2 + script % 2));
        }
    }
    for (uint32_t script = 0; script < 5; ++script) {
        EXPECT_EQ(RangesOf(db, script).size(), 20u);
        EXPECT_TRUE(db.IsRead(Key(script, 38 + script % 2)));
        EXPECT_FALSE(db.IsRead(Key(script, 1 - script % 2)));
    }
    EXPECT_TRUE(db.Validate());
}

// A blob of `used` bytes (a multiple of 4): block 9 holding the ranges
// {first, first}, {first + 2, first + 2}, ... up to the size.
std::vector<uint8_t> ImageOfSize(uint32_t used, uint32_t first = 0) {
    Ranges ranges;
    // Every range adds 4 bytes after the 20 bytes of headers, so 65532 gives 16378 ranges. The
    // step of 2 between lines keeps them from touching, which validation would refuse.
    for (uint32_t size = 8 + 12; size + 4 <= used; size += 4) {
        const auto line = static_cast<uint32_t>(first + 2 * ranges.size());
        ranges.emplace_back(line, line);
    }
    auto image = MakeImage({{9, 1, ranges}});
    EXPECT_EQ(image.size(), used);
    return image;
}

TEST(ReadMessageDb, NothingIsRecordedOnceTheUsedBytesWouldReachTheLimit) {
    ReadMessageDb db;
    auto image = ImageOfSize(65532);  // block 9 holds 0, 2, ..., 32754 (16378 ranges)
    std::string why;
    ASSERT_TRUE(db.LoadImage(image.data(), image.size(), &why)) << why;
    // A new range does not fit (65532 + 4 reaches 65536): the message stays unread.
    db.MarkRead(Key(9, 32760));
    EXPECT_FALSE(db.IsRead(Key(9, 32760)));
    db.MarkRead(Key(9, 32762));
    EXPECT_EQ(db.UsedBytes(), 65532u);
    // Growing an existing range and joining two need no room.
    db.MarkRead(Key(9, 32755));
    EXPECT_TRUE(db.IsRead(Key(9, 32755)));
    db.MarkRead(Key(9, 1));
    EXPECT_TRUE(db.IsRead(Key(9, 1)));
    EXPECT_EQ(db.UsedBytes(), 65528u);
    // Now one range fits again, bringing the blob back to 65532.
    db.MarkRead(Key(9, 32760));
    EXPECT_TRUE(db.IsRead(Key(9, 32760)));
    EXPECT_EQ(db.UsedBytes(), 65532u);
    EXPECT_TRUE(db.Validate(&why)) << why;
    // No new block fits either.
    db.SetScriptVersion(50, 1);
    EXPECT_FALSE(db.IsRead(Key(50, 0)));
    db.MarkRead(Key(50, 0));
    EXPECT_FALSE(db.IsRead(Key(50, 0)));
}

// At 65532 used bytes every kind of change that adds a range is skipped and
// every kind that does not still records. Block 9 holds 2, 4, ..., 32756.
TEST(ReadMessageDb, EachKindOfMarkAtTheLimit) {
    struct Case {
        const char* what;
        uint32_t line;
        bool read;
        uint32_t used;
    };
    const Case cases[] = {
        {"insert before the first range", 0, false, 65532},
        {"first range grows down", 1, true, 65532},
        {"two ranges join", 3, true, 65528},
        {"last range grows up", 32757, true, 65532},
        {"append after the last range", 32760, false, 65532},
        {"already read", 32756, true, 65532},
    };
    const auto image = ImageOfSize(65532, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadMessageDb db;
        ASSERT_TRUE(db.LoadImage(image.data(), image.size()));
        db.MarkRead(Key(9, c.line));
        EXPECT_EQ(db.IsRead(Key(9, c.line)), c.read);
        EXPECT_EQ(db.UsedBytes(), c.used);
        std::string why;
        EXPECT_TRUE(db.Validate(&why)) << why;
    }
}

TEST(ReadMessageDb, BlockLimit) {
    struct Case {
        uint32_t used;
        bool added;
    };
    // The used size has to stay below 65536. A new block's 12 bytes would bring 65524 exactly to
    // 65536, which is refused, while 65520 becomes 65532 and fits.
    for (const Case c : {Case{65524, false}, Case{65520, true}}) {
        SCOPED_TRACE(c.used);
        ReadMessageDb db;
        auto image = ImageOfSize(c.used);
        ASSERT_TRUE(db.LoadImage(image.data(), image.size()));
        const uint32_t blocks = db.BlockCount();
        db.SetScriptVersion(77, 1);
        EXPECT_EQ(db.BlockCount(), blocks + (c.added ? 1 : 0));
        EXPECT_EQ(db.UsedBytes(), c.used + (c.added ? 12 : 0));
        EXPECT_TRUE(db.Validate());
    }
}

TEST(ReadMessageDb, ValidateRefusesDamagedImages) {
    // This image is 40 bytes long: the header, block 1 with two ranges (20 bytes) and block 2 with
    // none (12 bytes). Byte 0 is the low byte of the used size, byte 4 of the block count and byte
    // 8 of the first payload length, which the cases below alter one at a time.
    const auto good = MakeImage({{1, 1, {{1, 3}, {5, 9}}}, {2, 7, {}}});
    ASSERT_TRUE(ReadMessageDb::ValidateImage(good.data(), good.size()));
    ASSERT_TRUE(ReadMessageDb::ValidateImage(MakeImage({}).data(), 8));

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        size_t length;
    };
    auto with = [&](size_t at, uint8_t value) {
        auto image = good;
        image[at] = value;
        return image;
    };
    // The size bytes 0, 0, 1, 0 read as 65536, and the buffer is grown to match, so the used size
    // and the length agree.
    auto big = MakeImage({});
    big[0] = 0;
    big[1] = 0;
    big[2] = 1;  // used 65536
    big.resize(65536);
    // A payload of 40 would run from offset 20 to 60 in a 40-byte image. A count of 1 leaves the
    // second block's bytes unclaimed, and a count of 3 asks for a block past the end. Touching
    // ranges such as {1, 4} and {5, 9} are refused because they belong in one range, {1, 9}.
    const std::vector<Case> cases = {
        {"shorter than the header", {8, 0, 0, 0}, 4},
        {"used below the length", with(0, static_cast<uint8_t>(good.size() - 4)), good.size()},
        {"used above the length", with(0, static_cast<uint8_t>(good.size() + 4)), good.size()},
        {"used reaches 65536", big, big.size()},
        {"count too high", with(4, 3), good.size()},
        {"count too low", with(4, 1), good.size()},
        {"payload not a multiple of 4", with(8, 7), good.size()},
        {"payload past the end", with(8, 40), good.size()},
        {"range first above last", MakeImage({{1, 1, {{4, 3}}}}), 24},
        {"ranges overlapping", MakeImage({{1, 1, {{1, 5}, {5, 9}}}}), 28},
        {"ranges touching", MakeImage({{1, 1, {{1, 4}, {5, 9}}}}), 28},
        {"ranges descending", MakeImage({{1, 1, {{7, 9}, {1, 3}}}}), 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(ReadMessageDb::ValidateImage(c.image.data(), c.length, &why));
        EXPECT_FALSE(why.empty());
        // Refused images change nothing.
        ReadMessageDb db;
        // The database is given content first, so a refused load that had already overwritten or
        // cleared something would be noticed.
        db.SetScriptVersion(42, 1);
        db.MarkRead(Key(42, 3));
        EXPECT_FALSE(db.LoadImage(c.image.data(), c.length));
        EXPECT_TRUE(db.IsRead(Key(42, 3)));
        EXPECT_EQ(db.UsedBytes(), 24u);
    }
    EXPECT_FALSE(ReadMessageDb::ValidateImage(nullptr, 8));
}

TEST(ReadMessageDb, LoadImageForgetsTheCachedBlock) {
    ReadMessageDb db;
    db.SetScriptVersion(1, 1);
    db.SetScriptVersion(2, 1);
    db.MarkRead(Key(2, 4));  // caches block 2 at offset 20
    // In the new image block 2 starts at offset 8, not 20, so a lookup that still used the old
    // offset would miss it.
    const auto image = MakeImage({{2, 1, {{8, 8}}}});
    ASSERT_TRUE(db.LoadImage(image.data(), image.size()));
    EXPECT_TRUE(db.IsRead(Key(2, 8)));
    EXPECT_FALSE(db.IsRead(Key(2, 4)));
    db.Clear();
    EXPECT_FALSE(db.IsRead(Key(2, 8)));
    EXPECT_EQ(db.UsedBytes(), 8u);
}

TEST(ReadMessageDb, MessageReadKey) {
    struct Case {
        int32_t script, id;
        bool valid;
        uint32_t key;
    };
    const Case cases[] = {
        {0, 1, true, 1},   {3, 5, true, 3 * 32768 + 5}, {0x1FFFF, 0x7FFF, true, 0xFFFFFFFFu},
        {0, 0, false, 0},  {0, -1, false, 0},           {0, 0x8000, false, 0},
        {-1, 1, false, 0}, {0x20000, 1, false, 0},
    };
    for (const Case& c : cases) {
        const auto key = MessageReadKey(c.script, c.id);
        EXPECT_EQ(key.has_value(), c.valid) << c.script << " " << c.id;
        if (key) {
            EXPECT_EQ(*key, c.key);
        }
    }
}

}  // namespace
