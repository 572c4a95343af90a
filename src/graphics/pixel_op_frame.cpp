#include "graphics/pixel_op_frame.h"

#include <algorithm>
#include <cstring>

#include "graphics/alpha.h"
#include "graphics/image.h"
#include "platform/debug_output.h"

namespace pixel_ops {

void ReportFailure(const char* text) noexcept {
    try {
        if (text != nullptr) {
            platform::DebugOutput(text);
        }
        platform::DebugOutput("\n");
    } catch (...) {
        // Nothing more can be reported.
    }
}

PixelOpLocks::~PixelOpLocks() {
    for (int i = count_ - 1; i >= 0; --i) {
        if (images_[i] != nullptr) {
            images_[i]->Unlock();
        } else {
            masks_[i]->Unlock();
        }
    }
}

bool PixelOpLocks::Add(JnBaseImage* image) {
    if (count_ == kMax || image == nullptr || !image->Lock()) {
        return false;
    }
    images_[count_] = image;
    masks_[count_] = nullptr;
    ++count_;
    return true;
}

bool PixelOpLocks::Add(JnBaseAlpha* mask) {
    if (count_ == kMax || mask == nullptr || !mask->Lock()) {
        return false;
    }
    images_[count_] = nullptr;
    masks_[count_] = mask;
    ++count_;
    return true;
}

JnRect CornerRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height) {
    auto clamp16 = [](int32_t v) { return std::clamp<int32_t>(v, -32768, 32768); };
    x1 = clamp16(x1);
    y1 = clamp16(y1);
    x2 = clamp16(x2);
    y2 = clamp16(y2);
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    if (x1 > x2 || y1 > y2) {
        return JnRect{};
    }
    return JnRect{x1, y1, x2 + 1, y2 + 1};
}

namespace {

// The lowest and one past the highest address of a block, as integers so that
// blocks of unrelated buffers compare safely.
void Span(const RowBlock& b, std::uintptr_t& lo, std::uintptr_t& hi) {
    const auto first = reinterpret_cast<std::uintptr_t>(b.first);
    const auto last = reinterpret_cast<std::uintptr_t>(b.Row(b.rows - 1));
    lo = std::min(first, last);
    hi = std::max(first, last) + b.bytes;
}

}  // namespace

bool BlocksOverlap(const RowBlock& a, const RowBlock& b) {
    if (a.rows < 1 || b.rows < 1 || a.bytes == 0 || b.bytes == 0) {
        return false;
    }
    std::uintptr_t alo, ahi, blo, bhi;
    Span(a, alo, ahi);
    Span(b, blo, bhi);
    return alo < bhi && blo < ahi;
}

RowBlock CopyBlock(const RowBlock& block, std::vector<uint8_t>& store) {
    store.resize(block.bytes * static_cast<std::size_t>(std::max(block.rows, 0)));
    for (int32_t r = 0; r < block.rows; ++r) {
        std::memcpy(store.data() + block.bytes * static_cast<std::size_t>(r), block.Row(r),
                    block.bytes);
    }
    return RowBlock{store.data(), static_cast<std::ptrdiff_t>(block.bytes), block.bytes,
                    block.rows};
}

}  // namespace pixel_ops
