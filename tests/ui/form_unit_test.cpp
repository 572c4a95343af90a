// The life cycle every screen unit shares: construction from its form,
// load by the panels' texts, release with its loaded flag, destruction
// releasing every panel with its class's operation.

#include "ui/form_unit.h"

#include <gtest/gtest.h>

#include <string>

#include "anm_file.h"
#include "engine/file_system.h"
#include "graphics/image.h"
#include "graphics/pixel_format.h"
#include "platform/resources.h"
#include "support/anime_strip.h"
#include "support/fake_glyphs.h"
#include "support/installed_tracker.h"
#include "support/pixel_test_image.h"
#include "support/string_helpers.h"
#include "support/temp_dir.h"
#include "ui/display_anime.h"
#include "ui/std_panel.h"
#include "ui/std_text.h"
#include "view_png.h"

namespace {

// Back holds the other four panels, whose offsets the pixel checks rely on. Caption sets only its
// red part, to 0; the test expects the colour 0x00FFFF, so green and blue stay at 255.
const char* kForm =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<form class=\"TTestUnit\" name=\"TestUnit\">\r\n"
    "<panel name=\"Back\" Text=\"Back.png\">\r\n"
    "  <simple name=\"Cursor\" Text=\"Cursor.png\" G1FrameNum=\"2\" OffsetX=\"4\" "
    "OffsetY=\"40\"/>\r\n"
    "  <pbtn name=\"Ok\" Text=\"Ok\" OffsetX=\"24\" OffsetY=\"40\"/>\r\n"
    "  <panel name=\"Free\" OffsetX=\"44\" OffsetY=\"40\"/>\r\n"
    "  <text name=\"Caption\" Text=\"Hi\" SizeX=\"40\" SizeY=\"20\" TextColorRed=\"0\" "
    "FontSize=\"16\"/>\r\n"
    "</panel>\r\n"
    "</form>\r\n";

// The panel elements of kForm: Back, Cursor, Ok, Free and Caption. The form tag itself is not
// counted.
constexpr std::size_t kElements = 5;

// Makes one panel for each element of kForm with the maker for its kind, and counts how often its
// content is released.
class TTestUnit : public TFormUnit {
public:
    TTestUnit() : TFormUnit("TestUnit") {
        back = CreatePanel("Back");
        cursor = CreateSimple("Cursor");
        ok = CreatePBtn("Ok");
        free = CreatePanel("Free");
        caption = CreateText("Caption");
        // Comes after all the Create calls, since it links the panels made above: Ok, for one,
        // gets Back as its parent.
        LinkParents();
    }
    // Release has to run here. Once the base destructor starts, virtual calls no longer reach this
    // class, and its ReleaseContent would be passed over.
    ~TTestUnit() override { Release(); }

    JnStdPanel* back;
    JnDisplaySimple* cursor;
    JnDisplayPBtn* ok;
    JnStdPanel* free;
    JnStdText* caption;
    int releases = 0;

protected:
    void ReleaseContent() override {
        // Counting here shows whether a Release went through to the content or stopped early
        // because nothing was loaded.
        ++releases;
        TFormUnit::ReleaseContent();
    }
};

class FormUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools::AnmProgram program;
        program.patterns[0] = tools::AnmPattern("1:0:1 3:1:1");
        okStrip_ = testsupport::MakeAnimeStrip(2, program, 11);
        cursorStrip_ = testsupport::MakeAnimeStrip(2, {}, 5);
        backStrip_ = testsupport::MakeAnimeStrip(1, {}, 3, 64, 64);
        Write("Back.png", backStrip_.png);
        Write("Cursor.png", cursorStrip_.png);
        Write("Ok.png", okStrip_.png);
        Write("Ok.anm", okStrip_.anm);
        ASSERT_TRUE(files_.SetFolder(testsupport::Wide(dir_.Path().string())));
    }
    // Runs after the test body, so units local to the test are already destroyed and the tracker
    // has to be back at zero.
    void TearDown() override { EXPECT_EQ(tracker_.Count(), 0u) << "tracked objects left behind"; }
    void Write(const std::string& name, const tools::Bytes& bytes) {
        dir_.WriteFile(name, tools::AsString(bytes));
    }

    // Members are destroyed in reverse order of declaration, so the file system goes before its
    // temporary folder, and the form, the tracker and the glyphs outlast both.
    testsupport::ScopedFakeGlyphs glyphs_;
    testsupport::InstalledTracker tracker_;
    // Makes kForm available as the XML resource TestUnit, the name that TTestUnit's constructor
    // passes on.
    platform::ScopedResource form_{"XML", "TestUnit", kForm};
    testsupport::TempDir dir_;
    JnFileSystem files_;
    testsupport::AnimeStrip okStrip_, cursorStrip_, backStrip_;
};

}  // namespace

TEST_F(FormUnitTest, LoadUseReleaseDestroy) {
    const std::size_t built = kElements + 5;  // elements and panels
    {
        TTestUnit unit;
        // Five elements and five panels make ten tracked objects before anything is loaded.
        EXPECT_EQ(tracker_.Count(), built);
        EXPECT_EQ(unit.TopPanel(), unit.back);
        EXPECT_EQ(unit.ok->Parent(), unit.back);
        EXPECT_FALSE(unit.back->IsOpened()) << "panels start closed";
        EXPECT_EQ(unit.back->Image(), nullptr) << "construction loads nothing";

        ASSERT_TRUE(unit.Load(files_));
        EXPECT_TRUE(unit.IsLoaded());
        EXPECT_TRUE(unit.back->IsOpened());
        EXPECT_TRUE(unit.ok->IsOpened()) << "the tree opens with all its descendants";
        EXPECT_NE(unit.cursor->Image(), nullptr);
        EXPECT_NE(unit.ok->AnimeData(), nullptr);
        EXPECT_EQ(unit.free->Image(), nullptr) << "a panel without Text is left to the unit";
        EXPECT_EQ(unit.back->Width(), 64);
        EXPECT_TRUE(unit.caption->IsBuilt()) << "a text panel's Text is its line";
        EXPECT_EQ(unit.caption->PixelFormat(), kFormatX8R8G8B8);
        // Back, Cursor and Ok pictures with masks, and Ok's program.
        EXPECT_EQ(tracker_.Count(), built + 7);
        // The repeated call still reports success, and the count stays at 10 + 7 = 17.
        EXPECT_TRUE(unit.Load(files_)) << "a second load does nothing";
        EXPECT_EQ(tracker_.Count(), built + 7);

        // What a player sees: the background, the cursor and the button.
        pixtest::TestImage screen(kFormatX8R8G8B8, 64, 64);
        unit.back->TickAll();
        ASSERT_TRUE(unit.back->DrawAll(&screen));
        paneltest::SaveForViewing(screen, "form_unit_loaded");
        // The point lies right of the 40 pixel wide caption and above the children at y 40, so the
        // background shows there.
        EXPECT_EQ(backStrip_.BlockOfColor(screen.GetPixel(60, 2)), 0);
        EXPECT_EQ(screen.GetPixel(2, 8), 0x00FFFFu) << "the caption's glyphs in its colour";
        // Cursor starts at (4, 40), so (12, 48) is 8 pixels into it both ways. The points for Ok
        // and Free are likewise 8 pixels in from (24, 40) and (44, 40).
        EXPECT_EQ(cursorStrip_.BlockOfColor(screen.GetPixel(12, 48)), 1);
        EXPECT_EQ(okStrip_.BlockOfColor(screen.GetPixel(32, 48)), 1);
        EXPECT_EQ(backStrip_.BlockOfColor(screen.GetPixel(52, 48)), 0) << "Free shows nothing";

        unit.Release();
        EXPECT_FALSE(unit.IsLoaded());
        EXPECT_FALSE(unit.back->IsOpened());
        EXPECT_EQ(unit.ok->Image(), nullptr);
        EXPECT_FALSE(unit.caption->IsBuilt());
        EXPECT_EQ(tracker_.Count(), built);
        unit.Release();
        EXPECT_EQ(unit.releases, 1) << "a second release does nothing";

        // Loads once more so that the block ends with a loaded unit; the count in TearDown then
        // checks that its destruction released everything.
        ASSERT_TRUE(unit.Load(files_));
        EXPECT_EQ(tracker_.Count(), built + 7);
    }  // destroyed while loaded: released first, then every panel
}

TEST_F(FormUnitTest, FailedLoadReleasesWhatItLoaded) {
    // Replaces the good picture that SetUp wrote, so the load meets one bad file among good ones.
    dir_.WriteFile("Ok.png", "not a picture");
    TTestUnit unit;
    EXPECT_FALSE(unit.Load(files_));
    EXPECT_FALSE(unit.IsLoaded());
    EXPECT_FALSE(unit.back->IsOpened());
    EXPECT_EQ(unit.back->Image(), nullptr);
    EXPECT_EQ(unit.cursor->Image(), nullptr);
    // Back to the ten objects of construction: nothing from the failed load stays tracked.
    EXPECT_EQ(tracker_.Count(), kElements + 5);
}

TEST_F(FormUnitTest, MissingFormRaisesAndLeavesNothing) {
    // An object whose constructor throws gets no call of its own destructor, so what was made up
    // to that point must be given up on the way out. The count in TearDown checks that.
    EXPECT_THROW(TFormUnit("NoSuchUnit"), std::runtime_error);
}
