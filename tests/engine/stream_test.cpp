/*
 * Tests two streams that share one set of calls: one over a growing memory buffer, one over a file
 * on disk. Tables of cases drive them through sizes, offsets, counts and open modes at the edges,
 * and check the position as well as the result, since reads, writes and resizes move it. Their
 * answers differ: memory seeks clamp to the data and give -1 for offsets wider than 32 bits, while
 * a failed file seek gives 0. An empty memory stream is not open yet accepts writes; a file stream
 * that did not open delivers and stores nothing.
 */
#include "engine/stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const fs::path& p) {
    return p.u16string();
}

// ---- JnMemoryStream --------------------------------------------------------

TEST(MemoryStream, StartsEmptyAndNotOpen) {
    JnMemoryStream s;
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.CanSeek());
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Capacity(), 0);
    char b[4];
    EXPECT_EQ(s.Read(b, 4), 0);
    // Succeeds although the stream is not open; a file stream in that state returns false.
    EXPECT_TRUE(s.Rewind());
    // Create hands back a raw pointer, which the test takes over and deletes.
    std::unique_ptr<JnMemoryStream> made(JnMemoryStream::Create());
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->IsOpen());
}

// Capacity is the size rounded up to a multiple of 8192, so 8193 needs 16384, and going from 16384
// down to 100 gives memory back. Size 0 closes the stream. The refused sizes leave that closed
// state alone; 2^32 is among them because cut to 32 bits it would pass for 0.
TEST(MemoryStream, CapacityFollowsSizeInSteps) {
    struct Case {
        int64_t size;
        bool ok;
        int64_t capacity;
        bool open;
    };
    // Applied in order to one stream.
    const std::vector<Case> cases = {
        {1, true, 8192, true},
        {8192, true, 8192, true},
        {8193, true, 16384, true},
        {16384, true, 16384, true},
        {100, true, 8192, true},
        {0, true, 0, false},
        {-1, false, 0, false},
        {int64_t{1} << 31, false, 0, false},
        {int64_t{1} << 32, false, 0, false},
        {std::numeric_limits<int64_t>::max(), false, 0, false},
        {std::numeric_limits<int64_t>::min(), false, 0, false},
    };
    JnMemoryStream s;
    // The order of the cases matters: each starts from the size the previous one left.
    for (const auto& c : cases) {
        EXPECT_EQ(s.SetSize(c.size), c.ok) << c.size;
        EXPECT_EQ(s.Capacity(), c.capacity) << c.size;
        EXPECT_EQ(s.IsOpen(), c.open) << c.size;
        EXPECT_EQ(s.CanSeek(), c.open) << c.size;
        if (c.ok) {
            EXPECT_EQ(s.GetSize(), c.size);
        }
    }
    EXPECT_TRUE(s.SetSize(0));  // equal size: true, nothing changes
}

TEST(MemoryStream, GrowthZeroFillsAndShrinkClampsThePosition) {
    // Writing 10 bytes at position 5: the position of an empty stream cannot
    // pass its size, so the stream is sized to 5 first.
    JnMemoryStream s;
    ASSERT_EQ(s.Seek(5, 0), 0);  // an empty stream clamps to 0
    ASSERT_TRUE(s.SetSize(5));
    ASSERT_EQ(s.Seek(5, 0), 5);
    const char ten[] = "0123456789";
    // The write runs from 5 to 15 and extends the size itself; only the bytes skipped by
    // SetSize(5) are expected to be zero.
    ASSERT_EQ(s.Write(ten, 10), 10);
    EXPECT_EQ(s.GetSize(), 15);
    EXPECT_EQ(s.GetPosition(), 15);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.Data()[i], 0) << i;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()) + 5, 10), "0123456789");

    // Shrink within the same capacity, then grow again: the old bytes are gone.
    ASSERT_TRUE(s.SetSize(7));
    EXPECT_EQ(s.GetPosition(), 7);
    // Sizes 7 and 15 both fit in 8192 bytes, so the buffer stays and still holds the old digits;
    // growing has to clear bytes 7 to 14 itself.
    ASSERT_TRUE(s.SetSize(15));
    for (int i = 7; i < 15; ++i) {
        EXPECT_EQ(s.Data()[i], 0) << i;
    }
    EXPECT_EQ(s.GetPosition(), 7);
}

TEST(MemoryStream, SeekClampsAndRefusesWideOffsets) {
    JnMemoryStream s;
    ASSERT_TRUE(s.SetSize(100));
    // `result` is what Seek returns and `position` where the stream stands afterwards. They differ
    // for refused offsets: -1 is returned and the position stays 10.
    struct Case {
        int64_t start;
        int64_t offset;
        int origin;
        int64_t result;
        int64_t position;
    };
    // Origin 0 counts from the start, 1 from the position, 2 from the end, so -30 from the end of
    // 100 bytes gives 70. An offset of 2^32 cut to 32 bits would be 0 and move to the start, hence
    // the refusal. The largest 32-bit offset is accepted, and adding it to 10 must clamp to 100
    // and not wrap negative.
    const std::vector<Case> cases = {
        {0, 150, 0, 100, 100},
        {0, -1, 0, 0, 0},
        {10, int64_t{1} << 32, 0, -1, 10},
        {10, -(int64_t{1} << 32), 1, -1, 10},
        {10, int64_t{1} << 31, 1, -1, 10},
        {10, std::numeric_limits<int32_t>::max(), 1, 100, 100},
        {10, std::numeric_limits<int32_t>::min(), 1, 0, 0},
        {10, 5, 1, 15, 15},
        {10, -20, 1, 0, 0},
        {10, -30, 2, 70, 70},
        {10, 30, 2, 100, 100},
        {10, std::numeric_limits<int32_t>::max(), 2, 100, 100},
        {10, 50, 7, 10, 10},  // other origins keep the position
        {10, 50, -1, 10, 10},
    };
    for (const auto& c : cases) {
        // Puts the stream at the case's start first, so the cases do not depend on each other.
        ASSERT_EQ(s.Seek(c.start, 0), c.start);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.result)
            << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(s.GetPosition(), c.position);
    }
}

TEST(MemoryStream, ReadsStopAtTheEnd) {
    JnMemoryStream s;
    std::vector<uint8_t> bytes(100);
    for (int i = 0; i < 100; ++i) {
        // Each byte equals its own position, which lets the loop below check where the delivered
        // bytes came from.
        bytes[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(s.Write(bytes.data(), 100), 100);
    struct Case {
        int64_t at;
        int32_t count;
        int32_t delivered;
    };
    // The delivered count is the smaller of the request and what remains, and 0 for a request of 0
    // or less: 10 bytes at 95 give 5.
    const std::vector<Case> cases = {
        {95, 10, 5},
        {0, 100, 100},
        {0, 1000, 100},
        {100, 1, 0},
        {50, 0, 0},
        {50, -1, 0},
        {50, std::numeric_limits<int32_t>::min(), 0},
        {50, std::numeric_limits<int32_t>::max(), 50},
    };
    for (const auto& c : cases) {
        s.Seek(c.at, 0);
        // The fill 0xEE is 238 and the stream holds only 0 to 99, so an untouched byte cannot be
        // mistaken for data. With 200 bytes, the index just past the delivered ones is valid even
        // after 100.
        std::vector<uint8_t> out(200, 0xEE);
        EXPECT_EQ(s.Read(out.data(), c.count), c.delivered) << c.at << " " << c.count;
        EXPECT_EQ(s.GetPosition(), c.at + c.delivered);
        for (int i = 0; i < c.delivered; ++i) {
            ASSERT_EQ(out[i], c.at + i);
        }
        EXPECT_EQ(out[c.delivered], 0xEE);  // nothing beyond the delivered bytes
    }
    EXPECT_TRUE(s.Rewind());
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST(MemoryStream, WritesWithBadCountsOrOverflowStoreNothing) {
    JnMemoryStream s;
    ASSERT_EQ(s.Write("abc", 3), 3);
    // Only one byte stands behind this pointer, so the huge count further down has to be refused
    // before any copying starts.
    const char big[1] = {'x'};
    EXPECT_EQ(s.Write(big, 0), 0);
    EXPECT_EQ(s.Write(big, -5), 0);
    EXPECT_EQ(s.Write(big, std::numeric_limits<int32_t>::min()), 0);
    EXPECT_EQ(s.Write(nullptr, 1), 0);
    // Position 3 plus 2^31 - 1 passes the largest size: refused, not wrapped.
    EXPECT_EQ(s.Write(big, std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(s.GetPosition(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), 3), "abc");
}

// A memory stream whose growth fails on demand.
class FailingMemoryStream : public JnMemoryStream {
public:
    // Off at first, so a test can fill the stream normally before it makes growth fail.
    bool fail = false;

protected:
    // Returning nullptr without touching `old` behaves like a failed realloc: the old block stays
    // valid and still belongs to the stream.
    void* Reallocate(void* old, int64_t bytes) override {
        return fail ? nullptr : JnMemoryStream::Reallocate(old, bytes);
    }
};

TEST(MemoryStream, FailedGrowthKeepsTheData) {
    FailingMemoryStream s;
    ASSERT_EQ(s.Write("keep me", 7), 7);
    s.Seek(2, 0);
    s.fail = true;
    // 9000 bytes do not fit in the present 8192, so this has to ask for a new buffer and meets the
    // failure.
    EXPECT_FALSE(s.SetSize(9000));
    std::vector<char> lots(9000, 'z');
    // From position 2 this would end at 9002. It stores nothing at all, not even the part that
    // would fit in the buffer.
    EXPECT_EQ(s.Write(lots.data(), 9000), 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetSize(), 7);
    EXPECT_EQ(s.GetPosition(), 2);
    EXPECT_EQ(s.Capacity(), 8192);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), 7), "keep me");
    // Growth within the capacity needs no new buffer.
    EXPECT_TRUE(s.SetSize(100));
    s.fail = false;
    // The stream is still usable after the failures: growth works again and carries the old bytes
    // over.
    EXPECT_TRUE(s.SetSize(9000));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), 7), "keep me");
}

TEST(MemoryStream, WritingItsOwnBytesSurvivesGrowthAndOverlap) {
    JnMemoryStream m;
    std::vector<uint8_t> bytes(8192);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Neighbouring bytes differ, so a copy shifted by one position shows up in the
        // comparisons.
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(m.Write(bytes.data(), 8192), 8192);
    // Appending the stream's own first half grows the buffer (it may move).
    ASSERT_EQ(m.Write(m.Data(), 4096), 4096);
    // 8192 + 4096 bytes no longer fit in the first buffer, so the source pointer leads into memory
    // that the growth may release. The write has to cope with that before it copies.
    EXPECT_EQ(m.GetSize(), 12288);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4096, m.Data() + 8192));
    // An overlapping move inside the buffer.
    m.Seek(1, 0);
    // Moves bytes 0 to 99 up by one. A plain forward copy would spread byte 0 over the whole
    // range, and position 100 would hold 0 instead of bytes[99], which is 693 mod 256 = 181.
    ASSERT_EQ(m.Write(m.Data(), 100), 100);
    EXPECT_EQ(m.Data()[1], bytes[0]);
    EXPECT_EQ(m.Data()[100], bytes[99]);
}

TEST(Stream, ReadErrorText) {
    try {
        ThrowReadError();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Compares the text; EXPECT_EQ on two C strings would compare the pointers.
        EXPECT_STREQ(e.what(), "Read Error");
    }
}

// ---- File streams ----------------------------------------------------------

TEST(FileStream, OpenModesOnMissingAndExistingFiles) {
    // Mode 0 creates a missing file and empties an existing one. Modes 1 and 2 need the file to
    // exist and keep its contents. Other modes, here 3 and -1, open nothing and leave the disk as
    // it was.
    testsupport::TempDir dir;
    struct Case {
        int mode;
        bool exists;
        bool open;
        std::string contentAfter;  // "-" when the file must still be missing
    };
    const std::vector<Case> cases = {
        {0, false, true, ""},      {0, true, true, ""},        {1, false, false, "-"},
        {1, true, true, "hello"},  {2, false, false, "-"},     {2, true, true, "hello"},
        {3, true, false, "hello"}, {-1, true, false, "hello"}, {3, false, false, "-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new name per case, f0.bin, f1.bin and so on, keeps a file left by one case from
        // counting as existing in the next.
        const auto path = dir / ("f" + std::to_string(n++) + ".bin");
        if (c.exists) {
            dir.WriteFile(path.filename().string(), "hello");
        }
        {
            // The inner block destroys the stream before the file is checked, so the contents are
            // read back after it is closed.
            JnFileStreamW s(Wide(path), c.mode);
            EXPECT_EQ(s.IsOpen(), c.open) << c.mode << " " << c.exists;
            // Holds for streams that failed to open too, so CanSeek says nothing about whether a
            // file is usable.
            EXPECT_TRUE(s.CanSeek());
        }
        if (c.contentAfter == "-") {
            EXPECT_FALSE(fs::exists(path)) << c.mode;
        } else {
            EXPECT_EQ(testsupport::TempDir::ReadFile(path), c.contentAfter) << c.mode;
        }
    }
}

TEST(FileStream, ReadWriteSeekAndSize) {
    testsupport::TempDir dir;
    const auto path = dir / "data.bin";
    JnFileStreamW s(Wide(path), 0);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Write("0123456789", 10), 10);
    EXPECT_EQ(s.GetPosition(), 10);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 10);  // GetSize puts the position back
    EXPECT_EQ(s.Seek(3, 0), 3);
    EXPECT_EQ(s.Seek(2, 1), 5);
    // One before the end of 10 bytes is 9.
    EXPECT_EQ(s.Seek(-1, 2), 9);
    EXPECT_EQ(s.Seek(4, 9), 4);    // another origin counts from the start
    EXPECT_EQ(s.Seek(-20, 0), 0);  // a failed move gives 0
    EXPECT_EQ(s.Seek(7, 0), 7);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3);  // short at the end
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(s.Read(buf, 8), 0);
    EXPECT_EQ(s.Read(buf, 0), 0);
    EXPECT_EQ(s.Read(buf, -1), 0);
    EXPECT_EQ(s.Write(buf, -1), 0);

    EXPECT_TRUE(s.SetSize(4));
    // The reads had left the position at 10, past the new end; after the cut it stands at 4.
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_TRUE(s.SetSize(6));  // grows with zero bytes
    EXPECT_FALSE(s.SetSize(-1));
    EXPECT_TRUE(s.Rewind());
    EXPECT_EQ(s.Read(buf, 8), 6);
    // The explicit length 6 is needed, because a string built from the literal alone would stop at
    // the first zero byte.
    EXPECT_EQ(std::string(buf, 6), std::string("0123\0\0", 6));
}

TEST(FileStream, NotOpenGivesZeros) {
    JnFileStreamW s(u"/nonexistent-folder/none.bin", 1);
    ASSERT_FALSE(s.IsOpen());
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Write(buf, 4), 0);
    // A file stream that is not open answers 0 here, so the result cannot be told from a
    // successful move to the start.
    EXPECT_EQ(s.Seek(1, 0), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_FALSE(s.SetSize(1));
    EXPECT_FALSE(s.Rewind());
}

TEST(FileStream, FoldersAndBadNamesDoNotOpen) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "sub");
    for (int mode : {0, 1, 2}) {
        JnFileStreamW s(Wide(dir / "sub"), mode);
        EXPECT_FALSE(s.IsOpen()) << mode;
    }
    // Mode 0 empties existing files, so the folder must be shown to have survived the attempts.
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    std::u16string lone = Wide(dir / "x");
    // A lone high surrogate is not valid UTF-16. Mode 0 would create a missing file, so the
    // failure to open comes from the name and not from the file's absence.
    lone.push_back(char16_t(0xD800));
    JnFileStreamW bad(lone, 0);
    EXPECT_FALSE(bad.IsOpen());
    JnFileStreamW empty(u"", 1);
    EXPECT_FALSE(empty.IsOpen());
}

TEST(FileStream, BackslashesAndLetterCase) {
    testsupport::TempDir dir;
    dir.WriteFile("Voice/ev00001.pak", "voice");
    // Only the part below the temporary folder changes its separators and letter case; it must
    // still find Voice/ev00001.pak where the file system tells case apart.
    std::u16string path = Wide(dir.Path()) + u"\\VOICE\\EV00001.PAK";
    JnFileStreamW s(path, 1);
    ASSERT_TRUE(s.IsOpen());
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "voice");

    // The same through an engine string.
    const JnStringW name(path.c_str());
    JnFileStreamW again(name, 1);
    EXPECT_TRUE(again.IsOpen());
}

TEST(FileStream, LargeReadDeliversTheWholeCount) {
    testsupport::TempDir dir;
    // 2097155 bytes, three more than a round 2 MiB, so reading in blocks leaves a short last
    // piece. The differing final byte reveals a lost or misplaced tail.
    std::string big(2 * 1024 * 1024 + 3, 'q');
    big[big.size() - 1] = 'e';
    const auto path = dir.WriteFile("big.bin", big);
    JnFileStreamW s(Wide(path), 1);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetSize(), static_cast<int64_t>(big.size()));
    std::string out(big.size(), '\0');
    // One call has to deliver everything; a short count is expected only at the end of the file.
    EXPECT_EQ(s.Read(out.data(), static_cast<int32_t>(out.size())),
              static_cast<int32_t>(big.size()));
    EXPECT_EQ(out, big);
}

}  // namespace
