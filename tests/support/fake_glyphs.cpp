/*
 * Derives every glyph and metric from the cell height by integer arithmetic, so a test can work
 * out a layout by hand. Open turns a font description into a cell height and a face, and that face
 * asks the source for advances and edge coverage at each Render. The face holds only a reference,
 * so the source must outlive it.
 */
#include "support/fake_glyphs.h"

#include <algorithm>

namespace testsupport {

namespace {

class FakeFace : public platform::SizedFace {
public:
    FakeFace(const FakeGlyphSource& source, std::string face, int32_t cell)
        : source_(source), face_(std::move(face)), cell_(cell) {}

    platform::FaceMetrics Metrics() const override {
        // A cell of 20 gives ascent 15, internal leading 4, average width 10 and strike-out
        // position 5.
        platform::FaceMetrics m;
        m.height = cell_;
        m.ascent = FakeGlyphSource::Ascent(cell_);
        m.internalLeading = cell_ / 5;
        m.aveCharWidth = cell_ / 2;
        m.maxCharWidth = cell_;
        m.underlineTop = 1;
        m.strikeOutTop = m.ascent / 3;
        m.lineThickness = 1;
        return m;
    }

    bool Render(char16_t c, platform::GlyphMode, platform::Glyph& out) override {
        out = platform::Glyph{};
        out.advance = source_.AdvanceOf(face_, c, cell_);
        if (c == u' ' || c == 0x3000) {
            return true;
        }
        const int32_t ascent = FakeGlyphSource::Ascent(cell_);
        out.left = 0;
        out.top = ascent - 1;
        // The box stops one column short of the advance, which leaves a gap between neighbours. In
        // a cell of 16, a letter advances 8 and its box is 7 wide and 11 high.
        out.width = std::max(1, out.advance - 1);
        out.height = ascent - 1;
        // A cell of 1 has ascent 1 and so no rows; the glyph is empty but keeps its advance.
        if (out.height <= 0) {
            out.width = 0;
            out.height = 0;
            return true;
        }
        out.coverage.assign(static_cast<size_t>(out.width) * out.height, 255);
        if (out.width > 1) {
            for (int32_t y = 0; y < out.height; ++y) {
                out.coverage[static_cast<size_t>(y) * out.width + out.width - 1] =
                    source_.EdgeCoverage();
            }
        }
        return true;
    }

private:
    const FakeGlyphSource& source_;
    std::string face_;
    int32_t cell_;
};

}  // namespace

int32_t FakeGlyphSource::CellHeight(int32_t height) {
    // As the FreeType source: a height past 4096 pixels either way counts as 4096.
    height = std::clamp(height, -4096, 4096);
    if (height > 0) {
        return height;
    }
    if (height < 0) {
        // An em height of -16 gives a cell of 20. Clamping came first, so the negation and the
        // product cannot overflow, and the largest cell from this branch is 5120.
        return -height * 5 / 4;
    }
    return 16;
}

int32_t FakeGlyphSource::AdvanceOf(const std::string& face, char16_t c, int32_t cell) const {
    // The face's own entry is tried first, then the one stored under the empty name.
    for (const auto& key : {std::make_pair(face, c), std::make_pair(std::string(), c)}) {
        auto it = advances_.find(key);
        if (it != advances_.end()) {
            return it->second;
        }
    }
    return c <= 0x7F ? cell / 2 : cell;
}

std::unique_ptr<platform::SizedFace> FakeGlyphSource::Open(const platform::LogFont& font) {
    if (failOpens_) {
        return nullptr;
    }
    opened_.push_back(font);
    return std::make_unique<FakeFace>(*this, font.faceName, CellHeight(font.height));
}

}  // namespace testsupport
