#pragma once

// A glyph source for exact tests of the text code: every glyph is a box of
// full coverage (255) whose advance follows the code point, on a cell with
// a known ascent. Install it for one scope with ScopedFakeGlyphs.
//
// - cell height: the font's height when positive, 5/4 of the em height when
//   negative, 16 for 0; ascent = cell - cell / 4; external leading 0;
// - advance: a value set with SetAdvance (for the font's face, else for any
//   face), else cell / 2 for code points up to 0x7F and the full cell above;
// - box: columns 0 .. advance - 2 from the pen (at least one column), rows
//   from the cell's second row down to the baseline; U+0020 and U+3000 are
//   blank (no box) but still advance; the box's last column may be given a
//   lower coverage (SetEdgeCoverage).
// The descriptions of the fonts opened are recorded.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts.h"

namespace testsupport {

class FakeGlyphSource : public platform::GlyphSource {
public:
    static int32_t CellHeight(int32_t height);
    static int32_t Ascent(int32_t cell) { return cell - cell / 4; }

    std::unique_ptr<platform::SizedFace> Open(const platform::LogFont& font) override;

    // Fixes the advance of one character (before a font first measures or
    // draws it: glyphs are cached).
    // With a face, only fonts of that face take it.
    void SetAdvance(char16_t c, int32_t advance, const std::string& face = {}) {
        advances_[{face, c}] = advance;
    }
    int32_t AdvanceOf(const std::string& face, char16_t c, int32_t cell) const;
    // The coverage of the last column of every box (255 unless set), for
    // tests of antialiased drawing; set it before glyphs are first made.
    void SetEdgeCoverage(uint8_t coverage) { edge_ = coverage; }
    uint8_t EdgeCoverage() const { return edge_; }
    // Makes every later Open fail.
    void FailOpens(bool fail) { failOpens_ = fail; }
    // Descriptions of the fonts opened so far (written under the font lock;
    // read them when no other thread makes fonts).
    const std::vector<platform::LogFont>& Opened() const { return opened_; }

private:
    std::map<std::pair<std::string, char16_t>, int32_t> advances_;
    uint8_t edge_ = 255;
    bool failOpens_ = false;
    std::vector<platform::LogFont> opened_;
};

class ScopedFakeGlyphs {
public:
    ScopedFakeGlyphs()
        : source_(std::make_shared<FakeGlyphSource>()),
          previous_(platform::SetGlyphSource(source_)) {}
    ~ScopedFakeGlyphs() { platform::SetGlyphSource(previous_); }
    ScopedFakeGlyphs(const ScopedFakeGlyphs&) = delete;
    ScopedFakeGlyphs& operator=(const ScopedFakeGlyphs&) = delete;

    FakeGlyphSource& Source() { return *source_; }

private:
    std::shared_ptr<FakeGlyphSource> source_;
    std::shared_ptr<platform::GlyphSource> previous_;
};

}  // namespace testsupport
