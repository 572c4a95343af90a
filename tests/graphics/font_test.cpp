/*
 * Tests fonts that are shared by description: JnFont objects with equal descriptions hold one
 * platform font and count references to it. A test fills in a description, calls Create, and then
 * reads the shared table through SharedFontCount and SharedFontRefCount or asks the platform what
 * was made. A font has to be created before Select, and selected before it can measure; a setter
 * called while it is selected swaps the font inside the same context.
 */
#include "graphics/font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/object_tracker.h"
#include "graphics/dib_image.h"
#include "graphics/pixel_format.h"
#include "platform/device_context.h"
#include "support/fake_glyphs.h"

namespace {

JnFontDesc Desc(const char* face, int32_t height) {
    JnFontDesc d;
    d.faceName = face;
    d.height = height;
    return d;
}

std::string FaceOf(platform::FontHandle font) {
    platform::LogFont lf;
    EXPECT_TRUE(platform::GetFontDesc(font, lf));
    return lf.faceName;
}

class FontTest : public testing::Test {
protected:
    // The shared table is common to all tests. The fonts of the test body are gone by now, so an
    // entry left here is a reference that was not given back.
    void TearDown() override { EXPECT_EQ(SharedFontCount(), 0u); }
    testsupport::ScopedFakeGlyphs fake_;
};

TEST_F(FontTest, EqualDescriptionsShareOneFont) {
    // Held by pointer, so that the two can be destroyed one at a time while the count is watched.
    auto a = std::make_unique<JnFont>();
    auto b = std::make_unique<JnFont>();
    a->SetDescription(Desc("MS Gothic", 20));
    b->SetDescription(Desc("MS Gothic", 20));
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    EXPECT_EQ(a->Handle(), b->Handle());
    EXPECT_EQ(SharedFontCount(), 1u);
    EXPECT_EQ(SharedFontRefCount(a->Handle()), 2);
    EXPECT_TRUE(a->Create());  // holds one already: no second reference
    EXPECT_EQ(SharedFontRefCount(a->Handle()), 2);
    const platform::FontHandle shared = a->Handle();
    a.reset();
    EXPECT_EQ(SharedFontRefCount(shared), 1);
    EXPECT_EQ(FaceOf(b->Handle()), "MS Gothic");
    b.reset();
    EXPECT_EQ(SharedFontCount(), 0u);
    EXPECT_EQ(fake_.Source().Opened().size(), 1u);
}

TEST_F(FontTest, EveryFieldOfTheDescriptionTellsFontsApart) {
    struct Row {
        const char* name;
        void (*change)(JnFontDesc&);
    };
    // Each row changes one field of the same base. The face differs in the case of one letter, so
    // faces are told apart by case here, unlike the special name Default.
    const Row rows[] = {
        {"charset", [](JnFontDesc& d) { d.charset = 0; }},
        {"face", [](JnFontDesc& d) { d.faceName = "MS gothic"; }},
        {"height", [](JnFontDesc& d) { d.height = 21; }},
        {"pitch", [](JnFontDesc& d) { d.pitch = 1; }},
        {"style", [](JnFontDesc& d) { d.style = kFontBold; }},
        {"quality", [](JnFontDesc& d) { d.quality = 3; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        JnFont a;
        JnFont b;
        JnFontDesc d = Desc("MS Gothic", 20);
        a.SetDescription(d);
        r.change(d);
        b.SetDescription(d);
        ASSERT_TRUE(a.Create());
        ASSERT_TRUE(b.Create());
        EXPECT_NE(a.Handle(), b.Handle());
        EXPECT_EQ(SharedFontCount(), 2u);
    }
}

TEST_F(FontTest, WhatTheDescriptionMakes) {
    struct Row {
        const char* face;
        int32_t style;
        int32_t quality;
        int32_t pitch;
        const char* made;
        int32_t weight;
        uint8_t quality8;
        uint8_t pitch8;
    };
    // The face Default is recognised whatever its case and becomes MS UI Gothic, but only as the
    // whole name: Defaults stays as it is. Bold gives weight 700, otherwise 400. Quality 7 and
    // pitch 5 become 0, while the smaller values in the table pass unchanged.
    const Row rows[] = {
        {"Default", 0, 0, 0, "MS UI Gothic", 400, 0, 0},
        {"default", kFontBold, 3, 1, "MS UI Gothic", 700, 3, 1},
        {"DEFAULT", kFontItalic, 4, 2, "MS UI Gothic", 400, 4, 2},
        {"Defaults", 0, 7, 5, "Defaults", 400, 0, 0},
        {"Arial", kFontUnderline | kFontStrikeOut, 1, 0, "Arial", 400, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.face);
        JnFont f;
        JnFontDesc d = Desc(r.face, 18);
        d.style = r.style;
        d.quality = r.quality;
        d.pitch = r.pitch;
        f.SetDescription(d);
        ASSERT_TRUE(f.Create());
        platform::LogFont lf;
        ASSERT_TRUE(platform::GetFontDesc(f.Handle(), lf));
        EXPECT_EQ(lf.faceName, r.made);
        EXPECT_EQ(lf.height, 18);
        EXPECT_EQ(lf.weight, r.weight);
        EXPECT_EQ(lf.italic, (r.style & kFontItalic) ? 1 : 0);
        EXPECT_EQ(lf.underline, (r.style & kFontUnderline) ? 1 : 0);
        EXPECT_EQ(lf.strikeOut, (r.style & kFontStrikeOut) ? 1 : 0);
        EXPECT_EQ(lf.quality, r.quality8);
        EXPECT_EQ(lf.pitchAndFamily, r.pitch8);
        EXPECT_EQ(lf.charSet, platform::kShiftJisCharset);
    }
}

TEST_F(FontTest, LongFacesAreCutOnceForHashCompareAndFont) {
    // 40 bytes: the first 31 decide. Two names that differ after byte 31
    // share one font.
    const std::string a(40, 'a');
    // Both names have 40 bytes and agree in the first 31. If the hash or the comparison saw the
    // rest, there would be two fonts with the same cut name.
    const std::string b = std::string(31, 'a') + "bbbbbbbbb";
    JnFont fa;
    JnFont fb;
    fa.SetDescription(Desc(a.c_str(), 20));
    fb.SetDescription(Desc(b.c_str(), 20));
    ASSERT_TRUE(fa.Create());
    ASSERT_TRUE(fb.Create());
    EXPECT_EQ(fa.Handle(), fb.Handle());
    EXPECT_EQ(FaceOf(fa.Handle()), std::string(31, 'a'));
    // A double-byte character across byte 31 is left out whole.
    std::string wide = "x";
    for (int i = 0; i < 20; ++i) {
        wide += "\x82\xa0";
    }
    JnFont fw;
    fw.SetDescription(Desc(wide.c_str(), 20));
    ASSERT_TRUE(fw.Create());
    EXPECT_EQ(FaceOf(fw.Handle()), wide.substr(0, 31));
}

TEST_F(FontTest, FaceHash) {
    struct Row {
        const char* face;
        uint16_t hash;
    };
    // The hash has 16 bits, 0 for an empty name and the letter's code for a single one. The last
    // row pins the result for bytes over 127, where a signed and an unsigned char would differ.
    const Row rows[] = {
        {"", 0},
        {"A", 65},
        {"Arial", 23186},
        {"MS Gothic", 14061},
        {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", 35935},  // bytes over 127
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FontFaceHash(r.face), r.hash) << r.face;
    }
}

TEST_F(FontTest, SettersSwapTheFontInTheSameContext) {
    auto img = std::make_unique<JnDibImage>();
    img->SetFormat(kFormatX8R8G8B8);
    ASSERT_TRUE(img->SetSize(64, 32) && img->Create());
    platform::DeviceContext* dc = nullptr;
    ASSERT_TRUE(img->GetDC(dc));
    JnFont f;
    EXPECT_FALSE(f.Select(dc, 0));  // no font yet
    f.SetDescription(Desc("MS Gothic", 20));
    ASSERT_TRUE(f.Create());
    const platform::FontHandle before = dc->GetFont();
    ASSERT_TRUE(f.Select(dc, 0x123456));
    // The colour is given with red in the highest of its three bytes, and the context keeps red in
    // the lowest: 0x123456 turns into 0x563412.
    EXPECT_EQ(dc->GetTextColor(), 0x563412u);
    EXPECT_EQ(dc->GetBkMode(), platform::BackgroundMode::kTransparent);
    const platform::FontHandle first = f.Handle();
    struct Step {
        const char* name;
        void (*apply)(JnFont&);
        int32_t height;
    };
    // The steps build on one another: the height of 30 stays through the next three, and the
    // description then replaces it with 12. After each step the old font has no references left
    // and the context has the new one without another Select.
    const Step steps[] = {
        {"height", [](JnFont& x) { x.SetHeight(30); }, 30},
        {"face", [](JnFont& x) { x.SetFaceName("Arial"); }, 30},
        {"charset", [](JnFont& x) { x.SetCharset(0); }, 30},
        {"pitch", [](JnFont& x) { x.SetPitch(1); }, 30},
        {"description", [](JnFont& x) { x.SetDescription(Desc("Georgia", 12)); }, 12},
    };
    platform::FontHandle last = first;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.apply(f);
        EXPECT_NE(f.Handle(), last);
        EXPECT_EQ(SharedFontRefCount(last), 0);  // the old font is gone
        EXPECT_EQ(SharedFontCount(), 1u);
        EXPECT_EQ(dc->GetFont(), f.Handle());
        EXPECT_EQ(f.SelectedContext(), dc);
        platform::TextMetrics tm;
        ASSERT_TRUE(platform::GetTextMetrics(*dc, tm));
        EXPECT_EQ(tm.height, s.height);
        last = f.Handle();
    }
    // Deselect puts back the font the context had before Select, and comes while the context is
    // still open.
    f.Deselect();
    EXPECT_EQ(dc->GetFont(), before);
    EXPECT_TRUE(img->ReleaseDC(dc));
}

TEST_F(FontTest, MeasureFitSizesTheExtents) {
    auto img = std::make_unique<JnDibImage>();
    img->SetFormat(kFormatX8R8G8B8);
    ASSERT_TRUE(img->SetSize(64, 32) && img->Create());
    platform::DeviceContext* dc = nullptr;
    ASSERT_TRUE(img->GetDC(dc));
    JnFont f;
    f.SetDescription(Desc("MS Gothic", 20));
    ASSERT_TRUE(f.Create());
    int32_t fit = -1;
    std::vector<int32_t> ext;
    platform::TextSize size;
    EXPECT_FALSE(f.MeasureFit("ab", 100, fit, ext, size));  // not selected
    ASSERT_TRUE(f.Select(dc, 0xFFFFFF));
    // Fake advances: 10 for ASCII, 20 for "あ".
    ASSERT_TRUE(
        f.MeasureFit("a\x82\xa0"
                     "b",
                     25, fit, ext, size));
    // The first letter ends at 10 and the next character at 30, past the limit of 25, so 1 fits.
    // The extents go by bytes: both bytes of the double-byte character carry 30. The limit
    // shortens neither the extents nor the size, which covers all 40.
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(ext, (std::vector<int32_t>{10, 30, 30, 40}));
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 20);
    f.Deselect();
    EXPECT_TRUE(img->ReleaseDC(dc));
}

TEST_F(FontTest, UnknownAndNullHandlesAreIgnored) {
    JnFont f;
    ASSERT_TRUE(f.Create());
    JnFont::ReleaseFont(nullptr);
    platform::LogFont lf;
    lf.faceName = "Stray";
    // A platform font made outside the shared table. ReleaseFont must leave it alone, which the
    // successful DeleteFont afterwards shows.
    platform::FontHandle stray = platform::CreateFontIndirect(lf);
    JnFont::ReleaseFont(stray);
    EXPECT_TRUE(platform::DeleteFont(stray));
    EXPECT_EQ(SharedFontRefCount(f.Handle()), 1);
}

TEST_F(FontTest, FailedCreationAddsNothing) {
    fake_.Source().FailOpens(true);
    JnFont f;
    EXPECT_FALSE(f.Create());
    EXPECT_EQ(f.Handle(), nullptr);
    EXPECT_EQ(SharedFontCount(), 0u);
}

TEST_F(FontTest, TrackedCreation) {
    JnObjTracker tracker;
    JnFont* f = tracker.CreateFont();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->FaceName().Equals("Default"));
    EXPECT_EQ(f->Handle(), nullptr);
    ASSERT_TRUE(f->Create());
    // ReleaseFont clears the caller's pointer as well, so the released font cannot be reached
    // through it.
    EXPECT_TRUE(tracker.ReleaseFont(f));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST_F(FontTest, AcquireAndReleaseOnSeveralThreads) {
    std::vector<std::thread> threads;
    // Faces alternate and heights run from 20 to 22, so the threads meet on six descriptions, and
    // on two more once SetHeight moves them to 24. Acquiring, swapping and releasing can thus
    // overlap on the same entries; a reference left over shows up in TearDown, after the joins.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                JnFont f;
                f.SetDescription(Desc(i % 2 ? "MS Gothic" : "Arial", 20 + (i + t) % 3));
                EXPECT_TRUE(f.Create());
                f.SetHeight(24);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
}

TEST_F(FontTest, TextColourInSixteenBitImagesAgreesWithTheImageFormat) {
    for (int32_t format : {kFormatR5G6B5, kFormatX1R5G5B5, kFormatA1R5G5B5, kFormatA4R4G4B4,
                           kFormatX8R8G8B8, kFormatA8R8G8B8}) {
        for (uint32_t color : {0xFFFFFFu, 0x12ABEFu, 0x808080u, 0x0000FFu}) {
            SCOPED_TRACE(testing::Message()
                         << "format " << format << " colour " << std::hex << color);
            auto img = std::make_unique<JnDibImage>();
            img->SetFormat(format);
            ASSERT_TRUE(img->SetSize(16, 16) && img->Create());
            platform::DeviceContext* dc = nullptr;
            ASSERT_TRUE(img->GetDC(dc));
            JnFont f;
            f.SetDescription(Desc("MS Gothic", 16));
            ASSERT_TRUE(f.Create());
            ASSERT_TRUE(f.Select(dc, color));
            ASSERT_TRUE(platform::TextOutW(*dc, 0, 0, u"A"));
            f.Deselect();
            // ASCII advances are half the height, 8 here, so column 2 is inside the letter and
            // column 12 beyond it, where the image still has its initial zero. The drawn pixel
            // must equal ConvertColorToFormat, or text and image colours would differ after the
            // cut to 4, 5 or 6 bits.
            EXPECT_EQ(img->GetPixel(2, 5), ConvertColorToFormat(color, format));
            EXPECT_EQ(img->GetPixel(12, 5), 0u);
            EXPECT_TRUE(img->ReleaseDC(dc));
        }
    }
}

}  // namespace
