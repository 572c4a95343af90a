/*
 * Checks the generated sample data in three ways: the names and repeatability of the set, the
 * content of its pictures and sounds once decoded, and the copies written to disk. SetUp makes a
 * fresh set in memory for each test. The tests pick entries by name with Find and pass their bytes
 * through a stream to the PNG or Ogg reader. A loaded picture and its alpha stay in the fixture as
 * raw pointers, which TearDown gives back to the tracker before it expects a count of zero.
 */
#include "sample_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "graphics/image_load.h"
#include "picture_files.h"
#include "sound/ogg_stream.h"
#include "support/installed_tracker.h"
#include "support/temp_dir.h"

namespace {

using tools::SampleFile;

// The result points into the caller's vector, so it holds only while that vector lives unchanged.
// It is nullptr when no entry has the name, and the first match wins among duplicates.
const SampleFile* Find(const std::vector<SampleFile>& files, const std::string& name) {
    for (const SampleFile& file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

class SampleDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = tools::MakeSampleData();
        ASSERT_FALSE(files_.empty());
    }
    void TearDown() override {
        // Both pointers stay null in a test that loads no picture, so each is checked before its
        // release.
        if (image_) {
            tracker_.Tracker().ReleaseImage(image_);
        }
        if (mask_) {
            tracker_.Tracker().ReleaseAlpha(mask_);
        }
        EXPECT_EQ(tracker_.Count(), 0u);
    }
    // Loads a picture of the set as the game does, with its alpha.
    void LoadPicture(const std::string& name) {
        const SampleFile* file = Find(files_, name);
        ASSERT_NE(file, nullptr) << name;
        auto stream = tools::StreamOf(file->bytes);
        // Both results land in the fixture for TearDown to release, so load one picture per test:
        // a second call would overwrite the pointers to the first.
        ASSERT_TRUE(CreateImageFromStream(kImageTypePng, *stream, image_, &mask_)) << name;
        ASSERT_NE(mask_, nullptr) << name;
    }

    testsupport::InstalledTracker tracker_;
    std::vector<SampleFile> files_;
    JnImage* image_ = nullptr;
    JnAlpha* mask_ = nullptr;
};

TEST_F(SampleDataTest, NamesTheGameLooksFor) {
    std::vector<std::string> names;
    for (const SampleFile& file : files_) {
        names.push_back(file.name);
    }
    const std::vector<std::string> want = {
        "Game_Pak/Cursor.png",      "Game_Pak/Loading.png",     "Game_Pak/SysSE_00_01.ogg",
        "Game_Pak/SysSE_00_02.ogg", "Game_Pak/SysSE_00_03.ogg", "Game_Pak/SysSE_00_04.ogg",
        "Game_Pak/SysSE_00_05.ogg", "Game_Pak/SysSE_00_06.ogg", "Game_Pak/SysSE_00_07.ogg",
        "Game_Pak/SysSE_00_08.ogg", "BGM/Track01.bgm"};
    // Vector equality covers count and order too, so an added, missing or moved entry fails.
    EXPECT_EQ(names, want);
    // Made again, every file has the same bytes.
    const std::vector<SampleFile> again = tools::MakeSampleData();
    // One index runs over both sets below, so their sizes must agree first.
    ASSERT_EQ(again.size(), files_.size());
    for (size_t i = 0; i < files_.size(); ++i) {
        EXPECT_EQ(again[i].bytes, files_[i].bytes) << files_[i].name;
    }
}

TEST_F(SampleDataTest, CursorHasEightArrowCellsThatPulse) {
    LoadPicture("Game_Pak/Cursor.png");
    ASSERT_EQ(image_->GetWidth(), tools::kCursorCells * tools::kCursorCellSize);
    ASSERT_EQ(image_->GetHeight(), tools::kCursorCellSize);
    std::vector<uint32_t> fill;
    for (int32_t cell = 0; cell < tools::kCursorCells; ++cell) {
        // The cells lie side by side, so every probe below is an offset from the cell's left edge.
        const int32_t x0 = cell * tools::kCursorCellSize;
        SCOPED_TRACE(cell);
        EXPECT_EQ(mask_->GetAlpha(x0 + 5, 10), 255);  // inside the arrow
        EXPECT_EQ(mask_->GetAlpha(x0 + 2, 1), 255);   // its outline above the tip
        EXPECT_EQ(mask_->GetAlpha(x0 + 28, 4), 0);    // beside it
        EXPECT_EQ(mask_->GetAlpha(x0 + 2, 30), 0);
        EXPECT_EQ(image_->GetPixel(x0 + 2, 1) & 0xFFFFFF, 0x101830u);
        fill.push_back(image_->GetPixel(x0 + 5, 10) & 0xFFFFFF);
    }
    EXPECT_EQ(fill[0], 0xFFFFFFu);
    // The pulse is symmetric about cell 4: cells 1 and 7 match, as do 3 and 5, so the cycle runs
    // back to white without a jump.
    EXPECT_EQ(fill[1], fill[7]);
    EXPECT_EQ(fill[3], fill[5]);
    EXPECT_NE(fill[0], fill[4]);
    // Shifting 0xRRGGBB right by 16 leaves red, so cell 4 must have less red than cell 2 and be
    // further from white.
    EXPECT_LT(fill[4] >> 16, fill[2] >> 16);  // the palest blue half-way
}

TEST_F(SampleDataTest, LoadingCellsLightOneDotEach) {
    LoadPicture("Game_Pak/Loading.png");
    ASSERT_EQ(image_->GetWidth(), tools::kLoadingCellWidth);
    ASSERT_EQ(image_->GetHeight(), tools::kLoadingCells * tools::kLoadingCellHeight);
    for (int32_t cell = 0; cell < tools::kLoadingCells; ++cell) {
        SCOPED_TRACE(cell);
        // The cells are stacked downwards, and the dots' centre line is 24 rows into each one.
        const int32_t y = cell * tools::kLoadingCellHeight + 24;
        for (int32_t dot = 0; dot < tools::kLoadingCells; ++dot) {
            // Dot centres are 36 pixels apart from x = 36: 36, 72, 108 and so on. That puts x = 54
            // below midway between the first two.
            const uint8_t alpha = mask_->GetAlpha(36 + dot * 36, y);
            if (dot == cell) {
                EXPECT_EQ(alpha, 255) << dot;
            } else {
                EXPECT_GT(alpha, 0) << dot;
                EXPECT_LT(alpha, 160) << dot;
            }
        }
        EXPECT_EQ(mask_->GetAlpha(0, cell * tools::kLoadingCellHeight), 0);
        EXPECT_EQ(mask_->GetAlpha(54, y), 0);  // between two dots
    }
}

TEST_F(SampleDataTest, SoundsDecodeToTheirLengthsWithSound) {
    struct Case {
        std::string name;
        int64_t frames;
    };
    std::vector<Case> cases;
    for (int i = 1; i <= 8; ++i) {
        // 5760 frames at 48000 Hz are 0.12 seconds; the track's 4 * 48000 are 4 seconds.
        cases.push_back({"Game_Pak/SysSE_00_0" + std::to_string(i) + ".ogg", 5760});
    }
    cases.push_back({"BGM/Track01.bgm", 4 * 48000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleFile* file = Find(files_, c.name);
        ASSERT_NE(file, nullptr);
        auto source = tools::StreamOf(file->bytes);
        JnOggStream ogg(source.get());
        ASSERT_TRUE(ogg.IsOpen());
        EXPECT_EQ(ogg.Channels(), 2);
        EXPECT_EQ(ogg.Rate(), 48000);
        EXPECT_EQ(ogg.TotalSamples(), c.frames);
        // A frame holds one sample per channel, so 5760 frames need 11520 values. ReadPcm counts
        // bytes, hence the second doubling to 23040.
        std::vector<int16_t> pcm(static_cast<size_t>(c.frames) * 2);
        ASSERT_EQ(ogg.ReadPcm(pcm.data(), static_cast<int32_t>(pcm.size() * 2)),
                  static_cast<int32_t>(pcm.size() * 2));
        double sum = 0;
        for (int16_t s : pcm) {
            sum += static_cast<double>(s) * s;
        }
        const double rms = std::sqrt(sum / static_cast<double>(pcm.size())) / 32767.0;
        // On a scale where 1.0 is full level, the lower bound rejects silence and the upper one a
        // sound that is far too loud.
        EXPECT_GT(rms, 0.05);
        EXPECT_LT(rms, 0.3);
    }
}

TEST_F(SampleDataTest, WritesEveryFileUnderTheFolder) {
    testsupport::TempDir dir;
    std::string error;
    ASSERT_TRUE(tools::WriteSampleData(dir.Path().string(), &error)) << error;
    for (const SampleFile& file : files_) {
        const std::string bytes = testsupport::TempDir::ReadFile(dir / file.name);
        // files_ came from a separate MakeSampleData call, so this comparison relies on the set
        // being the same each time.
        EXPECT_EQ(bytes, std::string(file.bytes.begin(), file.bytes.end())) << file.name;
    }
    // A file where a folder should be gives a clean failure.
    dir.WriteFile("blocked", "x");
    EXPECT_FALSE(tools::WriteSampleData((dir / "blocked").string(), &error));
    EXPECT_NE(error, "");
}

}  // namespace
