// The panel tree on a synthetic play screen: a full-screen picture, 41
// stage panels (a background, nine masked characters, 31 keyed effects) and
// a text window of 80 small panels (77 keyed glyph cells, three looping
// buttons). Times a typing frame (two 34-row strips invalidated, the three
// buttons stepped, collected and drawn through the dirty rectangles), a
// mouse move across the buttons, a full DrawAll, and the same pictures
// blitted directly with the pixel operations in the tree's order. The
// allocation counter reports heap allocations per dispatched mouse move.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "graphics/alpha.h"
#include "graphics/image.h"
#include "ui/std_panel.h"

namespace {

// FillRect takes inclusive corners, hence w - 1 and h - 1. The seed gives each panel its own tint,
// and with the 123 panels built here the sum stays below 0x1000000 and is never 0, the colour of
// the hole.
std::unique_ptr<JnImage> MakeImage(int32_t w, int32_t h, uint32_t seed) {
    auto image = std::make_unique<JnImage>();
    image->SetFormat(6);
    image->SetSize(w, h);
    image->Create();
    image->FillRect(0, 0, w - 1, h - 1, 0x203040 + seed * 0x010305);
    image->FillRect(w / 4, h / 4, w / 2, h / 2, 0);  // a key-coloured hole
    return image;
}

// The outer eighth on the left and right is 0 and the middle is a pattern that wraps at 256. With
// w = 300, columns 37 to 263 carry the pattern, and x = 100, y = 10 gives 710 mod 256 = 198.
std::unique_ptr<JnAlpha> MakeMask(int32_t w, int32_t h) {
    auto mask = std::make_unique<JnAlpha>();
    mask->SetSize(w, h);
    mask->Create();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            mask->RowAt(y)[x] = static_cast<uint8_t>(x < w / 8 || x > w - w / 8 ? 0 : (x * 7 + y));
        }
    }
    return mask;
}

// Owns the pictures, masks and panels, while the panels are handed raw pointers to the other two.
// Members are destroyed in reverse order, so the panels go before the images and masks they use;
// keep the declarations in this order.
struct PlayScreen {
    std::vector<std::unique_ptr<JnImage>> images;
    std::vector<std::unique_ptr<JnAlpha>> masks;
    std::vector<std::unique_ptr<JnStdPanel>> panels;
    JnStdPanel* root = nullptr;
    JnStdPanel* window = nullptr;
    std::vector<JnStdPanel*> buttons;
    std::unique_ptr<JnImage> screen = MakeImage(1280, 720, 0);

    // Creates a panel and attaches it below parent, or leaves it as the root when parent is null.
    // With several blocks the image and mask are h * blocks tall, one picture under the other. The
    // returned pointer is borrowed from panels and survives growth of the vector, which moves only
    // the owning pointers.
    JnStdPanel* Add(JnStdPanel* parent, int32_t x, int32_t y, int32_t w, int32_t h, int32_t mode,
                    int32_t blocks = 1) {
        panels.push_back(std::make_unique<JnStdPanel>());
        JnStdPanel* panel = panels.back().get();
        images.push_back(MakeImage(w, h * blocks, static_cast<uint32_t>(panels.size())));
        panel->SetNumBlock(blocks);
        panel->SetImage(images.back().get());
        panel->SetDrawMode(mode);
        if (mode == kDrawMasked) {
            masks.push_back(MakeMask(w, h * blocks));
            panel->SetAlpha(masks.back().get());
        }
        panel->SetPosition(x, y);
        if (parent != nullptr) {
            parent->AddChild(panel);
        }
        panel->Open();
        return panel;
    }

    PlayScreen() {
        root = Add(nullptr, 0, 0, 1280, 720, kDrawOpaque);
        JnStdPanel* stage = Add(root, 0, 0, 1280, 720, kDrawOpaque);  // the background
        for (int i = 0; i < 9; ++i) {
            // The characters are 300 wide but only 130 apart, so neighbours overlap by 170
            // columns. The last one spans 1060 to 1360, past the right edge of the screen.
            Add(stage, 20 + i * 130, 80, 300, 640, kDrawMasked);
        }
        for (int i = 0; i < 31; ++i) {
            Add(stage, (i * 97) % 1200, (i * 53) % 600, 64, 64, kDrawColorKey);
        }
        window = Add(root, 40, 480, 1200, 220, kDrawMasked);
        for (int i = 0; i < 77; ++i) {
            // Cells stand 40 apart, 26 to a row, so 77 cells make rows of 26, 26 and 25 with tops
            // at 20, 60 and 100. BM_TypingFrame's strips use these tops and the height of 34.
            Add(window, 40 + (i % 26) * 40, 20 + (i / 26) * 40, 34, 34, kDrawColorKey);
        }
        for (int i = 0; i < 3; ++i) {
            // On the screen the buttons start at x 1040, 1100 and 1160 with gaps of 4, and cover y
            // 650 to 690. The mouse benchmark depends on these positions.
            buttons.push_back(Add(window, 1000 + i * 60, 170, 56, 40, kDrawColorKey, 4));
        }
        root->DrawAll(screen.get());
    }

    // The pictures of the tree blitted where the tree puts them, in its order.
    void BlitDirectly() {
        for (const auto& p : panels) {
            int32_t x = 0, y = 0;
            // Converts in place: the panel's own corner (0, 0) goes in and its position on the
            // stage comes out.
            p->LocalToStage(x, y);
            JnBaseImage* image = p->Image();
            const int32_t w = p->Width(), h = p->Height();
            // First row of the current block; a 40-row button showing block 2 reads from row 80.
            const int32_t sy = h * p->BlockIndex();
            switch (p->DrawMode()) {
                case kDrawOpaque:
                    screen->Blit(x, y, image, 0, sy, w, h);
                    break;
                case kDrawMasked:
                    screen->MaskedBlit(x, y, image, 0, sy, w, h, p->Alpha());
                    break;
                default:
                    screen->BlitColorKey(x, y, image, 0, sy, w, h, p->KeyColor());
                    break;
            }
        }
    }
};

void BM_DrawAll(benchmark::State& state) {
    PlayScreen play;
    for (auto _ : state) {
        // Marks the root as changed before each draw, so every iteration asks for the whole screen
        // again.
        play.root->Invalidate();
        benchmark::DoNotOptimize(play.root->DrawAll(play.screen.get()));
    }
    state.counters["panels"] = static_cast<double>(play.panels.size());
}
BENCHMARK(BM_DrawAll)->Unit(benchmark::kMillisecond);

void BM_DrawAllDirectBlits(benchmark::State& state) {
    PlayScreen play;
    for (auto _ : state) {
        play.BlitDirectly();
    }
}
BENCHMARK(BM_DrawAllDirectBlits)->Unit(benchmark::kMillisecond);

void BM_TypingFrame(benchmark::State& state) {
    PlayScreen play;
    JnRectSet dirty;
    int32_t step = 0;
    for (auto _ : state) {
        ++step;
        // Left, top, right, bottom in window coordinates. The strip moves through the three text
        // rows: step 2 gives 100 to 134 and step 3 gives 20 to 54.
        play.window->InvalidateRect({40, 20 + (step % 3) * 40, 1100, 54 + (step % 3) * 40});
        play.window->InvalidateRect({40, 60, 1100, 94});
        for (JnStdPanel* button : play.buttons) {
            // Steps through the four blocks, so each button shows a different picture from the
            // frame before.
            button->SetBlockIndex(step % 4);
        }
        // Collecting comes before drawing. DrawDirty is not passed the set, so it has to work from
        // what the tree itself holds.
        play.root->CollectDirtyRects(dirty);
        benchmark::DoNotOptimize(play.root->DrawDirty(play.screen.get(), 0, 0));
    }
}
BENCHMARK(BM_TypingFrame)->Unit(benchmark::kMicrosecond);

struct MoveCounter {
    long moves = 0;
    void On(JnEvent*, bool*) { ++moves; }
};

void BM_MouseMoveAcrossButtons(benchmark::State& state) {
    PlayScreen play;
    MoveCounter counter;
    for (JnStdPanel* button : play.buttons) {
        JnAddEventListener(*button, evMouseMove, &counter, &MoveCounter::On);
    }
    int32_t x = 0;
    long before = 0;
    long events = 0;
    for (auto _ : state) {
        // 7 and 180 share no factor, so x takes all 180 offsets before it repeats. The fixed y of
        // 670 runs through the middle of the buttons.
        x = (x + 7) % 180;
        // 1040..1220 crosses the three buttons (and the gaps between them).
        if (events == 1000) {
            // The first 1000 moves are a warm-up; the allocation count is taken after them, so
            // one-time allocations stay out of the average.
            before = benchsupport::heapAllocations.load();
        }
        play.root->OnMouseMove(0, 1040 + x, 670);
        ++events;
    }
    // Only moves after the warm-up count: 5000 events give 4000 measured ones. Shorter runs report
    // 0 instead of dividing by zero.
    const long measured = events > 1000 ? events - 1000 : 0;
    state.counters["allocs/move"] =
        measured > 0 ? static_cast<double>(benchsupport::heapAllocations.load() - before) / measured
                     : 0;
    state.counters["button moves"] = static_cast<double>(counter.moves);
}
BENCHMARK(BM_MouseMoveAcrossButtons)->Unit(benchmark::kMicrosecond);

}  // namespace
