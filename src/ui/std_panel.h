#pragma once

// The panel that shows something: a block of an image strip drawn opaque
// (draw mode 0), through an alpha mask or the image's own alpha (1), with a
// colour key (2), or only by its owner's draw callback (3). The image and
// mask are not owned: the owner loads and releases them.
//
// Drawing (`DrawRect`) walks the tree: a panel draws its own content for the
// part of the area that no opaque image child covers across a whole side
// (`SubtractRects`), then its opened visible children in index order. A
// draw callback (or an override of `Draw`) that returns true replaces the
// default drawing of the area it is handed.
//
// Made through `JnObjTracker::CreateStdPanel` and released, like every
// panel class, through `JnObjTracker::ReleasePanel`.
// Thread rule: as for the panel tree (ui/display_panel.h).

#include <cstdint>

#include "engine/callbacks.h"
#include "ui/display_panel.h"

class JnBaseImage;
class JnBaseAlpha;
class JnStdPanel;

// What a draw callback receives: the area (source x, y in the panel's
// coordinates, width, height) and where its top-left corner lies in the target.
struct JnStdDrawParam {
    JnStdPanel* panel;
    JnBaseImage* target;
    int32_t destX;
    int32_t destY;
    int32_t srcX;
    int32_t srcY;
    int32_t width;
    int32_t height;
};

using JnStdDrawCB = JnBaseCBFunc1<bool, const JnStdDrawParam*>;

inline constexpr int32_t kDrawOpaque = 0;
inline constexpr int32_t kDrawMasked = 1;
inline constexpr int32_t kDrawColorKey = 2;
inline constexpr int32_t kDrawCallbackOnly = 3;

class JnStdPanel : public JnDisplayPanel {
public:
    JnStdPanel() = default;
    ~JnStdPanel() override = default;

    // Nothing when unchanged; clears the source rectangle, sizes the panel
    // from the image with auto-size on, and invalidates the panel.
    void SetImage(JnBaseImage* image);
    JnBaseImage* Image() const { return image_; }
    // The mask that goes with the image (or null); invalidates when changed.
    void SetAlpha(JnBaseAlpha* alpha);
    JnBaseAlpha* Alpha() const { return alpha_; }
    // The colour 0x00RRGGBB not drawn in draw mode 2.
    void SetKeyColor(uint32_t color) { keyColor_ = color & 0xFFFFFF; }
    uint32_t KeyColor() const { return keyColor_; }
    // When changed: stores the mode and invalidates the panel.
    void SetDrawMode(int32_t mode);
    int32_t DrawMode() const { return drawMode_; }
    // Takes over `callback` (deleting it) and keeps a clone of it; null
    // removes the callback.
    void SetDrawCallback(JnStdDrawCB* callback);
    bool HasDrawCallback() const { return callback_.IsSet(); }
    void SetImageName(const JnStringA& name) { text_ = name; }
    const JnStringA& GetImageName() const { return text_; }

    bool HasImage() const override { return image_ != nullptr; }
    int32_t GetImageWidth() const override;
    int32_t GetImageHeight() const override;
    // With MouseTrans: no image, a mask value of 0 (modes 1 and 3), or a
    // pixel of the key colour (mode 2) lets the mouse through.
    bool IsTransparentAt(int32_t x, int32_t y) override;
    // Slot 27: the draw callback's answer (false without one). True skips
    // the default drawing of the area.
    virtual bool Draw(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
                      int32_t width, int32_t height);

    // Draws `rect` (this panel's coordinates) of the subtree with the
    // panel's (0, 0) at (ox, oy) of the target, and takes it out of the
    // dirty set. False when a pixel operation failed (the rest is still drawn).
    bool DrawRect(JnBaseImage* target, int32_t ox, int32_t oy, const JnRect& rect);
    // The whole panel at its position, then every dirty set cleared.
    bool DrawAll(JnBaseImage* target);
    // Only the collected dirty rectangles, then every dirty set cleared.
    bool DrawDirty(JnBaseImage* target, int32_t ox, int32_t oy);

protected:
    // The own content of an area: `Draw`, then the default drawing by mode.
    bool DrawContent(JnBaseImage* target, int32_t destX, int32_t destY, int32_t srcX, int32_t srcY,
                     int32_t width, int32_t height);

    JnBaseImage* image_ = nullptr;  // not owned
    JnBaseAlpha* alpha_ = nullptr;  // not owned
    uint32_t keyColor_ = 0;
    int32_t drawMode_ = kDrawOpaque;
    JnCallback<JnStdDrawCB> callback_;
};
