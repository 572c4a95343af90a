/*
 * Draws textured and coloured rectangles in software into 32-bit pixel buffers and hands finished
 * frames to a Presenter. CreateDirect3D leads to CreateDevice, which builds a Device; its
 * constructor and Reset share ApplyParams, which makes the back buffer that serves as render
 * target. The setters store states, texture and vertex format, and DrawPrimitiveUP reads them at
 * the draw, so they must be set before it. A frame runs BeginScene, draws, EndScene, Present, and
 * Present fails inside a scene. Present swaps pixel storage with the presenter, then Pace may wait
 * on the program clock.
 */
#include "platform/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/presenter.h"

namespace platform {

namespace {

// Guards the hooks below. Both are function-local statics, so they exist from their first use,
// even during static initialisation.
std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}

Direct3DHooks& Hooks() {
    static Direct3DHooks hooks;
    return hooks;
}

// round(x / 255) for 0 <= x <= 2 x 255 x 255, saturated at 255.
inline uint32_t Div255(uint32_t x) {
    // Divides without a division: 128 x 128 = 16384 becomes 16512, then (16512 + 64) >> 8 = 64,
    // the rounded value of 64.25. The top input 130050 gives 510, which is why the result is
    // capped.
    x += 128;
    return std::min<uint32_t>(255, (x + (x >> 8)) >> 8);
}

inline uint32_t Channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

// Texture x diffuse, per byte.
inline uint32_t Modulate(uint32_t texel, uint32_t diffuse) {
    // A diffuse byte of 255 leaves the texel byte unchanged, and 0x80 x 0x80 gives 0x40. Alpha is
    // multiplied like the colours.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= Div255(Channel(texel, shift) * Channel(diffuse, shift)) << shift;
    }
    return out;
}

inline uint32_t BlendFactor(uint32_t factor, uint32_t srcAlpha) {
    // Factors are scaled so that 255 means one, which lets BlendGeneral divide the weighted sum by
    // 255 once.
    switch (factor) {
        case kBlendZero:
            return 0;
        case kBlendSrcAlpha:
            return srcAlpha;
        case kBlendInvSrcAlpha:
            return 255 - srcAlpha;
        default:  // kBlendOne and anything the rasteriser does not know
            return 255;
    }
}

// Source alpha over the target, every byte alike: two bytes at a time in
// 16-bit lanes (s x a + d x (255 - a) <= 255 x 255, so a lane never carries
// into the next), each rounded as Div255 does.
inline uint32_t BlendOver(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    // The two ends of the range skip the arithmetic and give the same result as it would.
    if (a == 255) {
        return src;
    }
    if (a == 0) {
        return dst;  // d x 255 / 255 is exact
    }
    const uint32_t inv = 255 - a;
    // Red and blue. Example: 0x80FF0000 over 0xFF0000FF has a = 128 and inv = 127, so the lanes
    // hold 0x8000 and 0x7F01 after the rounding term and come out as red 0x80 and blue 0x7F.
    uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * inv + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    // Alpha and green are shifted down to get free lanes. Their results end up in the high byte of
    // each lane, which is already their place in the pixel, so this half is masked and not shifted
    // back. In the example above alpha becomes 0xBF and the pixel 0xBF80007F.
    uint32_t ga = ((src >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * inv + 0x00800080u;
    ga = (ga + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ga;
}

inline uint32_t BlendGeneral(uint32_t src, uint32_t dst, uint32_t srcFactor, uint32_t dstFactor) {
    const uint32_t a = src >> 24;
    const uint32_t fs = BlendFactor(srcFactor, a);
    const uint32_t fd = BlendFactor(dstFactor, a);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Two factors of one can add up to 510 per byte; Div255 caps that at 255, so no byte
        // spills into its neighbour.
        out |= Div255(Channel(src, shift) * fs + Channel(dst, shift) * fd) << shift;
    }
    return out;
}

// The first pixel index whose centre is at or right of `edge`, clamped to
// [lo, hi].
int32_t FirstCovered(double edge, int32_t lo, int32_t hi) {
    // Pixel i has its centre at coordinate i, so an edge at 2.5 gives 3 and one at 2.0 gives 2.
    // Used for both ends of a half-open range, this makes rectangles that share an edge neither
    // overlap nor leave a gap. The bounds are compared as doubles, because converting an
    // out-of-range double to an integer is undefined.
    const double c = std::ceil(edge);
    if (c <= lo) {
        return lo;
    }
    if (c >= hi) {
        return hi;
    }
    return static_cast<int32_t>(c);
}

// Texel index of coordinate t (in texels), snapped to 1/256 of a texel and
// wrapped into [0, size).
int32_t TexelOf(double t, int32_t size) {
    // Snapping absorbs small rounding errors just below a texel border: 2.9999 becomes 3.0 and
    // picks texel 3, not 2.
    const double snapped = std::floor(t * 256.0 + 0.5) / 256.0;
    double index = std::floor(snapped);
    // Keeps the conversion to a 64-bit integer defined for extreme coordinates.
    index = std::clamp(index, -1e15, 1e15);
    // The remainder takes the sign of the index, so -1 with size 8 gives -1 and is moved up to 7.
    // The size must be above zero.
    int64_t i = static_cast<int64_t>(index) % size;
    if (i < 0) {
        i += size;
    }
    return static_cast<int32_t>(i);
}

// dst[i] = src[columns[i]] for one row.
void GatherRow(uint32_t* __restrict dst, const uint32_t* __restrict src,
               const int32_t* __restrict columns, int32_t n) {
    int32_t i = 0;
    // Four texels are read before four are written, which is allowed because __restrict promises
    // that source and target do not overlap. The second loop handles the last 0 to 3 pixels.
    for (; i + 4 <= n; i += 4) {
        const uint32_t a = src[columns[i]];
        const uint32_t b = src[columns[i + 1]];
        const uint32_t c = src[columns[i + 2]];
        const uint32_t d = src[columns[i + 3]];
        dst[i] = a;
        dst[i + 1] = b;
        dst[i + 2] = c;
        dst[i + 3] = d;
    }
    for (; i < n; ++i) {
        dst[i] = src[columns[i]];
    }
}

// One corner after decoding. Positions are in target pixels, u and v are fractions of the texture
// size, and both are widened to double for the interpolation.
struct QuadVertex {
    double x, y;
    uint32_t diffuse;
    double u, v;
};

// Per-pixel diffuse colour of the strip (v0 top left, v1 top right, v2 bottom
// left, v3 bottom right) at pixel centre (px, py): the plane of the triangle
// (v0, v1, v2) above the diagonal, of (v1, v2, v3) below it.
uint32_t DiffuseAt(const QuadVertex* q, double px, double py) {
    // The divisions need a rectangle with width and height; DrawPrimitiveUP has returned before
    // this when no pixel is covered.
    const double s = (px - q[0].x) / (q[1].x - q[0].x);
    const double t = (py - q[0].y) / (q[2].y - q[0].y);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double c0 = Channel(q[0].diffuse, shift);
        const double c1 = Channel(q[1].diffuse, shift);
        const double c2 = Channel(q[2].diffuse, shift);
        const double c3 = Channel(q[3].diffuse, shift);
        double c = 0;
        // On the diagonal, where s + t = 1, both formulas reduce to s x c1 + t x c2, so the two
        // triangles meet without a seam.
        if (s + t <= 1.0) {
            c = c0 + s * (c1 - c0) + t * (c2 - c0);
        } else {
            c = c3 + (1.0 - s) * (c2 - c3) + (1.0 - t) * (c1 - c3);
        }
        // Rounds to nearest and clamps, since a result outside 0 to 255 would spill into the
        // neighbouring byte.
        const double r = std::clamp(std::floor(c + 0.5), 0.0, 255.0);
        out |= static_cast<uint32_t>(r) << shift;
    }
    return out;
}

}  // namespace

std::string_view DeviceResultName(DeviceResult result) {
    switch (result) {
        case DeviceResult::kOk:
            return "D3D_OK";
        case DeviceResult::kInvalidCall:
            return "D3DERR_INVALIDCALL";
        case DeviceResult::kDeviceLost:
            return "D3DERR_DEVICELOST";
        case DeviceResult::kNotAvailable:
            return "D3DERR_NOTAVAILABLE";
        case DeviceResult::kDriverInternalError:
            return "D3DERR_DRIVERINTERNALERROR";
        case DeviceResult::kOutOfMemory:
            return "E_OUTOFMEMORY";
        case DeviceResult::kOutOfVideoMemory:
            return "D3DERR_OUTOFVIDEOMEMORY";
        case DeviceResult::kDeviceHung:
            return "D3DERR_DEVICEHUNG";
    }
    // Reached for a value that matches none of the enumerators, as the switch has no default.
    return "D3DERR_UNKNOWN";
}

// ---- Pixel storage ----------------------------------------------------------

void PixelBuffer::Allocate(int32_t w, int32_t h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    // The pitch is counted in pixels and rounded up to a multiple of 16: a width of 100 gives 112.
    // Code that walks rows must use the pitch, not the width.
    pitch = (width + 15) / 16 * 16;
    pixels.assign(static_cast<size_t>(pitch) * height, 0);
}

DeviceSurface::DeviceSurface(int32_t width, int32_t height, PixelFormat format, MemoryPool pool)
    : format_(format), pool_(pool) {
    pixels_.Allocate(width, height);
}

DeviceResult DeviceSurface::LockRect(LockedRect& locked) {
    // Locks do not nest: a second one fails until UnlockRect, and an unlock without a lock fails
    // too.
    if (locked_) {
        return DeviceResult::kInvalidCall;
    }
    locked_ = true;
    // Callers get the pitch in bytes: 112 pixels become 448. The pointer leads straight into the
    // storage, so it does not outlast a Present that hands the back buffer's pixels to a
    // presenter.
    locked.pitch = pixels_.pitch * 4;
    locked.bits = reinterpret_cast<uint8_t*>(pixels_.pixels.data());
    return DeviceResult::kOk;
}

DeviceResult DeviceSurface::UnlockRect() {
    if (!locked_) {
        return DeviceResult::kInvalidCall;
    }
    locked_ = false;
    return DeviceResult::kOk;
}

DeviceTexture::DeviceTexture(int32_t width, int32_t height, uint32_t usage, PixelFormat format,
                             MemoryPool pool)
    : level0_(std::make_shared<DeviceSurface>(width, height, format, pool)), usage_(usage) {}

std::shared_ptr<DeviceSurface> DeviceTexture::GetSurfaceLevel(int32_t level) const {
    // A texture has one level, in line with CreateTexture, which accepts a level count of 1 and
    // nothing else. The shared pointer lets the surface outlive the texture.
    return level == 0 ? level0_ : nullptr;
}

// ---- Device -----------------------------------------------------------------

namespace {

// Largest side of a device image (as the image classes allow).
constexpr int32_t kMaxSide = 16384;

bool SizeAccepted(int32_t width, int32_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

}  // namespace

Device::Device(Display& display, Presenter* focusWindow, DeviceType type, uint32_t behaviour,
               const PresentParams& params, const DisplayModeEx* fullScreenMode)
    : display_(display), focusWindow_(focusWindow), type_(type), behaviour_(behaviour) {
    if (fullScreenMode) {
        fullScreenMode_ = *fullScreenMode;
    } else {
        // A size of 0 marks that no full-screen mode was given.
        fullScreenMode_.size = 0;
    }
    // The states a fresh Direct3D 9 device starts with.
    SetRenderState(RenderState::kZEnable, 1);
    SetRenderState(RenderState::kAlphaFunc, kCmpAlways);
    SetRenderState(RenderState::kSrcBlend, kBlendOne);
    SetRenderState(RenderState::kDestBlend, kBlendZero);
    SetRenderState(RenderState::kCullMode, kCullCcw);
    SetRenderState(RenderState::kLighting, 1);
    SetSamplerState(0, SamplerState::kMagFilter, kFilterPoint);
    SetSamplerState(0, SamplerState::kMinFilter, kFilterPoint);
    SetTextureStageState(0, TextureStageState::kColorOp, kTopModulate);
    SetTextureStageState(0, TextureStageState::kColorArg1, kTaTexture);
    SetTextureStageState(0, TextureStageState::kColorArg2, kTaDiffuse);
    SetTextureStageState(0, TextureStageState::kAlphaOp, kTopSelectArg1);
    SetTextureStageState(0, TextureStageState::kAlphaArg1, kTaTexture);
    SetTextureStageState(0, TextureStageState::kAlphaArg2, kTaDiffuse);
    ApplyParams(params);
}

Device::~Device() = default;

void Device::ApplyParams(const PresentParams& params) {
    params_ = params;
    // Reset and CreateDevice let a size of 0 through; it becomes a 1 x 1 buffer here, so the back
    // buffer is never empty.
    const int32_t w = std::clamp(params.backBufferWidth, 1, kMaxSide);
    const int32_t h = std::clamp(params.backBufferHeight, 1, kMaxSide);
    const PixelFormat format = params.backBufferFormat == PixelFormat::kUnknown
                                   ? PixelFormat::kX8R8G8B8
                                   : params.backBufferFormat;
    backBuffer_ = std::make_shared<DeviceSurface>(w, h, format, MemoryPool::kDefault);
    // Drawing here uses no depth values, so one pixel is enough to carry the requested format.
    depthStencil_ = params.enableAutoDepthStencil
                        ? std::make_shared<DeviceSurface>(1, 1, params.autoDepthStencilFormat,
                                                          MemoryPool::kDefault)
                        : nullptr;
    // The new buffer has to become the target at once, or draws would go on into the old one. The
    // bound texture and an open scene are dropped as well, while render, sampler and stage states
    // and the vertex format stay as they were.
    renderTarget_ = backBuffer_;
    texture_.reset();
    inScene_ = false;
    const int32_t refresh = params.windowed || params.fullScreenRefreshHz == 0
                                ? display_.DesktopMode().refreshHz
                                : params.fullScreenRefreshHz;
    // Pace divides by this rate, so an unknown or negative one is replaced by 60.
    refreshHz_ = refresh > 0 ? refresh : 60;
    // Makes the next Pace start a new time origin, since the old deadlines belong to the former
    // refresh rate.
    pacing_ = false;
}

DeviceResult Device::Reset(const PresentParams& params) {
    // Each Reset uses up one injected result. A kOk entry lets its call run normally, so a list of
    // kDeviceLost, kOk fails the first Reset and not the second. A failed call leaves the device
    // as it was.
    if (!faults_.resetResults.empty()) {
        const DeviceResult injected = faults_.resetResults.front();
        faults_.resetResults.erase(faults_.resetResults.begin());
        if (injected != DeviceResult::kOk) {
            return injected;
        }
    }
    if (params.backBufferWidth < 0 || params.backBufferHeight < 0 ||
        params.backBufferWidth > kMaxSide || params.backBufferHeight > kMaxSide) {
        return DeviceResult::kInvalidCall;
    }
    ApplyParams(params);
    return DeviceResult::kOk;
}

std::shared_ptr<DeviceSurface> Device::GetBackBuffer(int32_t index) const {
    return index == 0 ? backBuffer_ : nullptr;
}

std::shared_ptr<DeviceSurface> Device::GetDepthStencilSurface() const {
    return depthStencil_;
}

bool Device::TakeCreationFault() {
    // Counts down one failure per creation. The creators call this after checking the size, so an
    // invalid request does not use up an injected failure.
    if (faults_.failedCreations > 0) {
        --faults_.failedCreations;
        return true;
    }
    return false;
}

DeviceResult Device::CreateOffscreenPlainSurface(int32_t width, int32_t height, PixelFormat format,
                                                 MemoryPool pool,
                                                 std::shared_ptr<DeviceSurface>& surface) {
    // Cleared before the checks so that a failing call leaves the caller with null, not with an
    // earlier surface.
    surface.reset();
    if (!SizeAccepted(width, height)) {
        return DeviceResult::kInvalidCall;
    }
    if (TakeCreationFault()) {
        return DeviceResult::kOutOfVideoMemory;
    }
    surface = std::make_shared<DeviceSurface>(width, height, format, pool);
    return DeviceResult::kOk;
}

DeviceResult Device::CreateTexture(int32_t width, int32_t height, int32_t levels, uint32_t usage,
                                   PixelFormat format, MemoryPool pool,
                                   std::shared_ptr<DeviceTexture>& texture) {
    texture.reset();
    if (!SizeAccepted(width, height) || levels != 1) {
        return DeviceResult::kInvalidCall;
    }
    if (TakeCreationFault()) {
        return DeviceResult::kOutOfVideoMemory;
    }
    texture = std::make_shared<DeviceTexture>(width, height, usage, format, pool);
    return DeviceResult::kOk;
}

DeviceResult Device::BeginScene() {
    if (inScene_) {
        return DeviceResult::kInvalidCall;
    }
    inScene_ = true;
    return DeviceResult::kOk;
}

DeviceResult Device::EndScene() {
    if (!inScene_) {
        return DeviceResult::kInvalidCall;
    }
    inScene_ = false;
    return DeviceResult::kOk;
}

DeviceResult Device::SetRenderTarget(int32_t index, const std::shared_ptr<DeviceSurface>& surface) {
    // The back buffer is the one surface accepted as target, so a draw never has to deal with a
    // texture being source and target at once.
    if (index != 0 || !surface || surface != backBuffer_) {
        return DeviceResult::kInvalidCall;
    }
    renderTarget_ = surface;
    return DeviceResult::kOk;
}

std::shared_ptr<DeviceSurface> Device::GetRenderTarget(int32_t index) const {
    return index == 0 ? renderTarget_ : nullptr;
}

void Device::SetRenderState(RenderState state, uint32_t value) {
    // States outside the table are ignored here and read as 0 in GetRenderState; the sampler and
    // stage functions follow the same rule for index 0 and ignore other indices.
    if (state < RenderState::kCount) {
        renderStates_[static_cast<size_t>(state)] = value;
    }
}

uint32_t Device::GetRenderState(RenderState state) const {
    return state < RenderState::kCount ? renderStates_[static_cast<size_t>(state)] : 0;
}

void Device::SetSamplerState(int32_t sampler, SamplerState state, uint32_t value) {
    if (sampler == 0 && state < SamplerState::kCount) {
        samplerStates_[static_cast<size_t>(state)] = value;
    }
}

uint32_t Device::GetSamplerState(int32_t sampler, SamplerState state) const {
    return sampler == 0 && state < SamplerState::kCount ? samplerStates_[static_cast<size_t>(state)]
                                                        : 0;
}

void Device::SetTextureStageState(int32_t stage, TextureStageState state, uint32_t value) {
    if (stage == 0 && state < TextureStageState::kCount) {
        stageStates_[static_cast<size_t>(state)] = value;
    }
}

uint32_t Device::GetTextureStageState(int32_t stage, TextureStageState state) const {
    return stage == 0 && state < TextureStageState::kCount
               ? stageStates_[static_cast<size_t>(state)]
               : 0;
}

DeviceResult Device::SetFVF(uint32_t fvf) {
    // Transformed positions are required and unknown bits refused, so the vertex size worked out
    // in DrawPrimitiveUP accounts for each accepted field.
    if (!(fvf & kFvfXyzRhw) || (fvf & ~(kFvfXyzRhw | kFvfDiffuse | kFvfTex1))) {
        return DeviceResult::kInvalidCall;
    }
    fvf_ = fvf;
    return DeviceResult::kOk;
}

DeviceResult Device::SetTexture(int32_t stage, const std::shared_ptr<DeviceTexture>& texture) {
    if (stage != 0) {
        return DeviceResult::kInvalidCall;
    }
    // Null unbinds the texture. The device shares ownership, so a bound texture stays alive after
    // the caller lets it go.
    texture_ = texture;
    return DeviceResult::kOk;
}

std::shared_ptr<DeviceTexture> Device::GetTexture(int32_t stage) const {
    return stage == 0 ? texture_ : nullptr;
}

DeviceResult Device::Clear(uint32_t colour, float /*depth*/) {
    if (!renderTarget_) {
        return DeviceResult::kInvalidCall;
    }
    PixelBuffer& target = renderTarget_->Pixels();
    for (int32_t y = 0; y < target.height; ++y) {
        // Filled row by row because the padding between width and pitch is not part of the
        // picture.
        std::fill_n(target.Row(y), target.width, colour);
    }
    return DeviceResult::kOk;
}

DeviceResult Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount,
                                     const void* vertices, uint32_t stride) {
    // Two triangles in a strip make exactly four vertices, the one shape the code below can draw.
    if (!inScene_ || !renderTarget_ || !vertices || type != PrimitiveType::kTriangleStrip ||
        primitiveCount != 2 || !(fvf_ & kFvfXyzRhw)) {
        return DeviceResult::kInvalidCall;
    }
    const bool hasDiffuse = (fvf_ & kFvfDiffuse) != 0;
    const bool hasTex = (fvf_ & kFvfTex1) != 0;
    // Position takes 16 bytes, diffuse 4 and texture coordinates 8, so a vertex with both needs
    // 28. A larger stride is fine; the extra bytes are skipped.
    const uint32_t size = 16 + (hasDiffuse ? 4 : 0) + (hasTex ? 8 : 0);
    if (stride < size) {
        return DeviceResult::kInvalidCall;
    }

    QuadVertex q[4];
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = bytes + static_cast<size_t>(i) * stride;
        float f[4];
        // Copied because the caller's vertices need not be aligned. The third and fourth floats
        // are read but not used.
        std::memcpy(f, p, sizeof(f));
        q[i].x = f[0];
        q[i].y = f[1];
        // White is the neutral colour for Modulate, so vertices without diffuse show the texture
        // unchanged.
        q[i].diffuse = 0xFFFFFFFF;
        size_t offset = 16;
        if (hasDiffuse) {
            std::memcpy(&q[i].diffuse, p + offset, 4);
            offset += 4;
        }
        q[i].u = q[i].v = 0;
        if (hasTex) {
            float uv[2];
            std::memcpy(uv, p + offset, sizeof(uv));
            q[i].u = uv[0];
            q[i].v = uv[1];
        }
        // Infinite values could pass the equality tests below and turn the texture mapping into
        // NaN, whose conversion to an integer is undefined.
        if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y) || !std::isfinite(q[i].u) ||
            !std::isfinite(q[i].v)) {
            return DeviceResult::kInvalidCall;
        }
    }
    // An axis-aligned rectangle in strip order, with a separable mapping.
    if (q[0].y != q[1].y || q[2].y != q[3].y || q[0].x != q[2].x || q[1].x != q[3].x ||
        q[0].u != q[2].u || q[1].u != q[3].u || q[0].v != q[1].v || q[2].v != q[3].v) {
        return DeviceResult::kInvalidCall;
    }

    PixelBuffer& target = renderTarget_->Pixels();
    // Example: edges at -0.5 and 9.5 give x0 = 0 and x1 = 10, which covers pixels 0 to 9.
    const int32_t x0 = FirstCovered(q[0].x, 0, target.width);
    const int32_t x1 = FirstCovered(q[1].x, 0, target.width);
    const int32_t y0 = FirstCovered(q[0].y, 0, target.height);
    const int32_t y1 = FirstCovered(q[2].y, 0, target.height);
    // Corners in reverse order or without extent also end here. Past this point width and height
    // are above zero, so the divisions below are defined.
    if (x1 <= x0 || y1 <= y0) {
        return DeviceResult::kOk;  // nothing covered (or culled)
    }
    const int32_t n = x1 - x0;

    const PixelBuffer* source = nullptr;
    if (hasTex && texture_) {
        source = &texture_->GetSurfaceLevel(0)->Pixels();
    }
    std::vector<int32_t> columns;
    std::vector<int32_t> rows;
    bool contiguous = false;
    if (source) {
        columns.resize(n);
        const double du = (q[1].u - q[0].u) / (q[1].x - q[0].x);
        for (int32_t i = 0; i < n; ++i) {
            // Measured from the unclipped left edge, so a rectangle that starts outside the target
            // keeps its mapping. With x from -0.5 to 255.5, u from 0 to 1 and a width of 256,
            // pixel i falls on texel i + 0.5 and takes texel i.
            const double u = q[0].u + (x0 + i - q[0].x) * du;
            columns[i] = TexelOf(u * source->width, source->width);
        }
        // Comparing the ends is a cheap first test but not enough: columns 5, 5, 7 pass it with n
        // = 3, so the loop checks each step. A run that wraps, such as 7, 0, 1, fails at once.
        contiguous = columns[n - 1] - columns[0] == n - 1;
        for (int32_t i = 1; contiguous && i < n; ++i) {
            contiguous = columns[i] == columns[i - 1] + 1;
        }
        rows.resize(y1 - y0);
        const double dv = (q[2].v - q[0].v) / (q[2].y - q[0].y);
        for (int32_t j = y0; j < y1; ++j) {
            const double v = q[0].v + (j - q[0].y) * dv;
            rows[j - y0] = TexelOf(v * source->height, source->height);
        }
    }

    const bool blend = GetRenderState(RenderState::kAlphaBlendEnable) != 0;
    const uint32_t srcFactor = GetRenderState(RenderState::kSrcBlend);
    const uint32_t dstFactor = GetRenderState(RenderState::kDestBlend);
    // The usual transparency pair gets the faster BlendOver; other pairs go through BlendGeneral.
    const bool over = srcFactor == kBlendSrcAlpha && dstFactor == kBlendInvSrcAlpha;
    // Equal corner colours make the interpolation in DiffuseAt unnecessary for the whole
    // rectangle.
    const bool flatDiffuse = q[0].diffuse == q[1].diffuse && q[0].diffuse == q[2].diffuse &&
                             q[0].diffuse == q[3].diffuse;
    const bool white = flatDiffuse && q[0].diffuse == 0xFFFFFFFF;

    for (int32_t y = y0; y < y1; ++y) {
        uint32_t* dst = target.Row(y) + x0;
        const uint32_t* src = source ? source->Row(rows[y - y0]) : nullptr;
        // White times a texel is the texel, so without blending the row can be copied: in one
        // block when the columns are consecutive, else through the table.
        if (white && source && !blend) {
            if (contiguous) {
                std::memcpy(dst, src + columns[0], static_cast<size_t>(n) * 4);
            } else {
                GatherRow(dst, src, columns.data(), n);
            }
            continue;
        }
        // Modulation is skipped here for the same reason. White with another blend pair falls
        // through to the loop below, which gives the general result.
        if (white && source && over) {
            const uint32_t* s = src + columns[0];
            for (int32_t i = 0; i < n; ++i) {
                dst[i] = BlendOver(contiguous ? s[i] : src[columns[i]], dst[i]);
            }
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            uint32_t colour = flatDiffuse ? q[0].diffuse : DiffuseAt(q, x0 + i, y);
            if (source) {
                // Modulation comes before blending, so the alpha used as blend factor is already
                // texture alpha times diffuse alpha.
                colour = Modulate(src[columns[i]], colour);
            }
            if (!blend) {
                dst[i] = colour;
            } else if (over) {
                dst[i] = BlendOver(colour, dst[i]);
            } else {
                dst[i] = BlendGeneral(colour, dst[i], srcFactor, dstFactor);
            }
        }
    }
    return DeviceResult::kOk;
}

DeviceResult Device::Present() {
    if (inScene_) {
        return DeviceResult::kInvalidCall;
    }
    // The window named in the parameters takes precedence over the focus window. With neither, the
    // frame is still counted and paced.
    Presenter* presenter = params_.deviceWindow ? params_.deviceWindow : focusWindow_;
    if (presenter) {
        PixelBuffer& pixels = backBuffer_->Pixels();
        const int32_t w = pixels.width;
        const int32_t h = pixels.height;
        // The pixels are moved out, not copied, and a buffer comes back for the next frame. Just
        // the storage inside the back buffer surface changes, so renderTarget_ and callers'
        // pointers to that surface stay valid.
        PixelBuffer recycled = presenter->Submit(std::move(pixels));
        // A returned buffer is reused if its size fits the back buffer, as it may not after a
        // Reset. Its old contents are kept, so the next frame cannot count on a cleared or
        // unchanged picture; a fresh buffer starts with zeros.
        if (recycled.width == w && recycled.height == h && recycled.pitch >= w &&
            recycled.pixels.size() == static_cast<size_t>(recycled.pitch) * h) {
            pixels = std::move(recycled);
        } else {
            pixels = PixelBuffer{};
            pixels.Allocate(w, h);
        }
    }
    ++presentCount_;
    if (params_.presentationInterval != PresentInterval::kImmediate) {
        Pace();
    }
    return DeviceResult::kOk;
}

void Device::Pace() {
    Clock& clock = ProgramClock();
    const uint64_t now = clock.NowMs();
    const uint64_t hz = static_cast<uint64_t>(refreshHz_);
    if (!pacing_) {
        pacing_ = true;
        paceOrigin_ = now;
        lastRefresh_ = 0;
    }
    // Deadline k lies at origin + ceil(k x 1000 / hz).
    auto deadline = [&](uint64_t k) { return paceOrigin_ + (k * 1000 + hz - 1) / hz; };
    // Example at 60 Hz with origin 1000 and now 1040: k starts at 40 x 60 / 1000 = 2, whose
    // deadline 1034 has passed, so k = 3 and the wait ends at 1050. Counting from the origin keeps
    // rounding from adding up: 60 refreshes take exactly 1000 ms.
    uint64_t k = (now - paceOrigin_) * hz / 1000;
    while (deadline(k) < now) {
        ++k;
    }
    // Gives each present a later refresh than the one before. The first call, at the origin
    // itself, would get k = 0 and not wait; it gets k = 1, which is 17 ms at 60 Hz.
    k = std::max(k, lastRefresh_ + 1);
    lastRefresh_ = k;
    clock.WaitUntil(deadline(k));
}

// ---- Direct3D ---------------------------------------------------------------

DeviceResult Direct3D::GetAdapterDisplayMode(int32_t adapter, DisplayMode& mode) {
    if (adapter != 0) {
        return DeviceResult::kInvalidCall;
    }
    mode = display_.DesktopMode();
    return DeviceResult::kOk;
}

std::vector<DisplayMode> Direct3D::AdapterModes(int32_t adapter, PixelFormat format) {
    std::vector<DisplayMode> out;
    if (adapter != 0) {
        return out;
    }
    for (const DisplayMode& mode : display_.Modes()) {
        // Formats are compared exactly; an adapter without a matching mode gives an empty list, as
        // does an unknown adapter.
        if (mode.format == format) {
            out.push_back(mode);
        }
    }
    return out;
}

DeviceResult Direct3D::CreateDevice(int32_t adapter, DeviceType type, Presenter* focusWindow,
                                    uint32_t behaviour, const PresentParams& params,
                                    const DisplayModeEx* fullScreenMode,
                                    std::unique_ptr<Device>& device) {
    device.reset();
    if (adapter != 0) {
        return DeviceResult::kInvalidCall;
    }
    std::function<DeviceResult(DeviceType, uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lock(HooksMutex());
        // Copied under the lock and called after it is released, so a hook may itself install
        // other hooks without a deadlock.
        hook = Hooks().createDevice;
    }
    if (hook) {
        const DeviceResult result = hook(type, behaviour);
        // A hook can refuse the device but not supply one: after kOk the normal checks and
        // creation follow.
        if (result != DeviceResult::kOk) {
            return result;
        }
    }
    if (params.backBufferWidth < 0 || params.backBufferHeight < 0 ||
        params.backBufferWidth > kMaxSide || params.backBufferHeight > kMaxSide) {
        return DeviceResult::kInvalidCall;
    }
    device =
        std::make_unique<Device>(display_, focusWindow, type, behaviour, params, fullScreenMode);
    return DeviceResult::kOk;
}

std::unique_ptr<Direct3D> CreateDirect3D(Display& display) {
    {
        std::lock_guard<std::mutex> lock(HooksMutex());
        if (Hooks().refuseDirect3D) {
            return nullptr;
        }
    }
    return std::make_unique<Direct3D>(display);
}

ScopedDirect3DHooks::ScopedDirect3DHooks(Direct3DHooks hooks) {
    std::lock_guard<std::mutex> lock(HooksMutex());
    // Swaps the whole set of hooks, so fields left at their defaults switch off the outer scope's
    // hooks. The destructor puts the former set back, which requires nested scopes to end in
    // reverse order.
    previous_ = std::exchange(Hooks(), std::move(hooks));
}

ScopedDirect3DHooks::~ScopedDirect3DHooks() {
    std::lock_guard<std::mutex> lock(HooksMutex());
    Hooks() = std::move(previous_);
}

}  // namespace platform
