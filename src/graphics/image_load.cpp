/*
 * Decodes BMP, JPEG and PNG streams into image storage, and PNG alpha or BMP mask values into
 * masks. The file functions open a stream through a scoped holder and pass it to the stream
 * functions, which pick a member by type; the image members meet in LoadPicture, which differs
 * between them only by the decoder passed in. LoadPicture either lets the decoder write straight
 * into fresh storage or decodes to a separate block and copies it clipped. Failures below travel
 * as false or as exceptions, and each public loading function turns both into false. New images
 * and masks come from the global tracker and return to it on failure.
 */
#include "graphics/image_load.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/file_system.h"
#include "engine/globals.h"
#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "graphics/alpha.h"
#include "graphics/bmp_decode.h"
#include "graphics/image.h"
#include "graphics/image_size.h"
#include "graphics/jpeg_decode.h"
#include "graphics/png_decode.h"

namespace {

// Sizes a storage object that is not created yet to (x + width, y + height)
// and creates it; true when it is created afterwards.
template <class Storage>
bool EnsureCreated(Storage& storage, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Existing storage keeps its size whatever the picture needs; the copy that follows has to
    // clip.
    if (storage.IsCreated()) {
        return true;
    }
    // The sum is taken in 64 bits because x + width can overflow 32. A negative x shrinks the new
    // storage to the visible part: x = -4 with width 10 gives 6 columns, while x = -10 gives 0,
    // which is refused.
    const int64_t w = int64_t{x} + width;
    const int64_t h = int64_t{y} + height;
    if (!IsImageSideAccepted(w) || !IsImageSideAccepted(h)) {
        return false;
    }
    return storage.SetSize(static_cast<int32_t>(w), static_cast<int32_t>(h)) && storage.Create();
}

// Puts a decoded block into the image at (x, y), creating the image first
// when needed.
bool PlaceDecoded(JnBaseImage& image, int32_t x, int32_t y, const JnDecodedImage& decoded) {
    if (decoded.width <= 0 || decoded.height <= 0 || decoded.pixels == nullptr) {
        return false;
    }
    if (!EnsureCreated(image, x, y, decoded.width, decoded.height)) {
        return false;
    }
    image.PutPixelsDirty(x, y, decoded.width, decoded.height, decoded.pixels.get());
    return true;
}

// Copies width x height mask bytes (rows of `width`) into the mask at (x, y),
// clipped to the mask.
void PutMaskRows(JnAlpha& mask, int32_t x, int32_t y, int32_t width, int32_t height,
                 const uint8_t* rows) {
    // The target rectangle is the overlap of block and mask, in mask coordinates. For x = -3,
    // width 10 and a mask 5 wide, left is 0 and right is min(7, 5) = 5, so 5 bytes are copied per
    // row, starting at source column 3.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, mask.GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, mask.GetHeight());
    // The empty overlap is tested before Lock, so this early return never leaves a lock held.
    if (left >= right || top >= bottom || !mask.Lock()) {
        return;
    }
    for (int64_t row = top; row < bottom; ++row) {
        // Subtracting x and y turns mask coordinates back into block coordinates; source rows are
        // packed, with no padding, unlike the mask's own rows reached through RowAt.
        const uint8_t* src = rows + (row - y) * width + (left - x);
        std::memcpy(mask.RowAt(static_cast<int32_t>(row)) + left, src,
                    static_cast<size_t>(right - left));
    }
    mask.Unlock();
}

// Fails for a decode that brought no alpha plane, before the mask is created or changed.
bool PlaceMask(JnAlpha& mask, int32_t x, int32_t y, const JnDecodedImage& decoded) {
    if (decoded.alpha == nullptr || !EnsureCreated(mask, x, y, decoded.width, decoded.height)) {
        return false;
    }
    PutMaskRows(mask, x, y, decoded.width, decoded.height, decoded.alpha.get());
    return true;
}

// Call it only beneath Caught, which drops the text and keeps just the failure.
[[noreturn]] void Raise(const char* text) {
    throw std::runtime_error(text);
}

// Runs a loading body; any exception (the loaders' own texts, "Read Error"
// from a file system, memory exhaustion) becomes false.
template <class Body>
bool Caught(Body body) {
    // Only types derived from std::exception are turned into false, std::bad_alloc among them, so
    // code run in here should throw nothing else.
    try {
        return body();
    } catch (const std::exception&) {
        return false;
    }
}

// Hands a stream back to its file system on every path.
class LoadedFile {
public:
    // When this constructor throws, the destructor does not run, so FreeFile is never given the
    // null stream.
    LoadedFile(JnFileSystem& files, const char* name) : files_(files) {
        stream_ = files.LoadFile(name);
        if (stream_ == nullptr) {
            Raise("FileOpen Error");
        }
    }
    ~LoadedFile() { files_.FreeFile(stream_); }
    LoadedFile(const LoadedFile&) = delete;
    LoadedFile& operator=(const LoadedFile&) = delete;

    JnStream& Stream() { return *stream_; }

private:
    JnFileSystem& files_;
    JnStream* stream_ = nullptr;
};

// Works on ASCII letters alone and ignores the C locale, so a file name gets the same type on
// every system.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `upper` must already be in capitals, since only the other side is converted. Both strings have
// to end together: "pn" and "pngx" both fail against "PNG".
bool ExtensionIs(const char* extension, const char* upper) {
    for (; *extension != '\0' && *upper != '\0'; ++extension, ++upper) {
        if (UpperAscii(*extension) != *upper) {
            return false;
        }
    }
    return *extension == '\0' && *upper == '\0';
}

// Takes the pointers by reference and nulls them, so the caller's variables cannot keep pointing
// at released objects. Without a tracker there is nothing to release, as both objects are created
// through it.
void ReleaseCreated(JnImage*& image, JnAlpha*& mask) {
    JnObjTracker* tracker = GetEngineGlobals().tracker;
    if (tracker != nullptr) {
        if (image != nullptr) {
            tracker->ReleaseImage(image);
        }
        if (mask != nullptr) {
            tracker->ReleaseAlpha(mask);
        }
    }
    image = nullptr;
    mask = nullptr;
}

using DecodeFn = bool (*)(JnStream&, int32_t, JnDecodedImage&, JnDecodeParts,
                          const JnDecodeTarget*);

// Restores the size an uncreated storage object had before a failed load
// sized it, releasing what the load created.
template <class Storage>
void Undo(Storage& storage, int32_t width, int32_t height) {
    // Release comes first so that SetSize acts on an object without storage, the same state in
    // which EnsureCreated sizes it.
    storage.Release();
    storage.SetSize(width, height);
}

// The common case of a picture loaded into a new image (and mask): the
// header gives the size, the image is created at (x + width, y + height) and
// the decoder writes its rows straight into the image's storage, saving a
// block and a copy. A failed decode releases what was created, so the image
// and mask end as they began, as when the picture goes through a block.
bool LoadInPlace(JnBaseImage& image, JnStream& stream, int32_t x, int32_t y, JnAlpha* mask,
                 DecodeFn decode) {
    const int32_t format = image.GetFormat();
    // The picture need not begin at position 0 of the stream, so the place is remembered and the
    // second decode starts from it again.
    const int64_t start = stream.GetPosition();
    JnDecodedImage decoded;
    // First of two passes: kSize reads just the dimensions, which must be known before the storage
    // can be created.
    if (!decode(stream, format, decoded, JnDecodeParts::kSize, nullptr) ||
        stream.Seek(start, 0) != start) {
        return false;
    }
    // Kept in locals because the second pass reuses `decoded`, which a decoder may reset on entry,
    // as DecodeJpeg does.
    const int32_t width = decoded.width;
    const int32_t height = decoded.height;
    // Taken before EnsureCreated changes them; Undo needs the old values on each failing path
    // below.
    const int32_t oldWidth = image.GetWidth();
    const int32_t oldHeight = image.GetHeight();
    if (!EnsureCreated(image, x, y, width, height)) {
        Undo(image, oldWidth, oldHeight);
        return false;
    }
    const int32_t oldMaskWidth = mask != nullptr ? mask->GetWidth() : 0;
    const int32_t oldMaskHeight = mask != nullptr ? mask->GetHeight() : 0;
    // The image already exists at this point, so a mask that cannot be created takes the image
    // down with it.
    if (mask != nullptr && !EnsureCreated(*mask, x, y, width, height)) {
        Undo(*mask, oldMaskWidth, oldMaskHeight);
        Undo(image, oldWidth, oldHeight);
        return false;
    }
    bool ok = image.Lock();
    // Remembered separately because the mask may be missing or its lock may fail, and only a lock
    // that was obtained is given back.
    const bool maskLocked = ok && mask != nullptr && mask->Lock();
    if (ok && (mask == nullptr || maskLocked)) {
        JnDecodeTarget target;
        target.width = width;
        target.height = height;
        // The picture starts at (x, y) inside storage of x + width by y + height, so it fits
        // exactly. With x = 2, width 10 and 4 bytes per pixel, the image is 12 pixels wide and
        // each decoded row starts 8 bytes in.
        target.pixels = image.RowAt(y) + static_cast<int64_t>(x) * image.GetBytesPerPixel();
        target.pitch = image.GetPitch();
        if (mask != nullptr) {
            target.alpha = mask->RowAt(y) + x;
            target.alphaPitch = mask->GetPitch();
        }
        const JnDecodeParts parts =
            mask != nullptr ? JnDecodeParts::kPixelsAndAlpha : JnDecodeParts::kPixels;
        ok = decode(stream, format, decoded, parts, &target);
    } else {
        ok = false;
    }
    if (maskLocked) {
        mask->Unlock();
    }
    image.Unlock();
    // Undo runs after the unlocking above, so storage is not released while still locked.
    if (!ok) {
        if (mask != nullptr) {
            Undo(*mask, oldMaskWidth, oldMaskHeight);
        }
        Undo(image, oldWidth, oldHeight);
        return false;
    }
    // The decoder wrote past PutPixelsDirty, so the changed area has to be reported here by hand.
    image.AddDirtyRect(JnRect{x, y, x + width, y + height});
    return true;
}

// Loads a picture at (x, y): in place into a new image, else through a
// block put with PutPixelsDirty (clipped; an existing image keeps its size,
// and a failed decode leaves it untouched). With a mask, the alpha plane
// goes into it the same way.
bool LoadPicture(JnBaseImage& image, JnStream& stream, int32_t x, int32_t y, JnAlpha* mask,
                 DecodeFn decode) {
    // Each condition guards the in-place path: its undo releases storage, so neither object may
    // hold earlier content; a negative x or y would put the first pixel outside the storage; and
    // reading the header twice needs a stream that can seek. Everything else, mirror images
    // included, goes through a block.
    if (!image.IsCreated() && (mask == nullptr || !mask->IsCreated()) && !image.IsMirror() &&
        x >= 0 && y >= 0 && stream.CanSeek()) {
        return LoadInPlace(image, stream, x, y, mask, decode);
    }
    JnDecodedImage decoded;
    const JnDecodeParts parts =
        mask != nullptr ? JnDecodeParts::kPixelsAndAlpha : JnDecodeParts::kPixels;
    // The decode finishes before anything is placed, which is why a broken stream cannot leave
    // half a picture in an existing image.
    if (!decode(stream, image.GetFormat(), decoded, parts, nullptr) ||
        !PlaceDecoded(image, x, y, decoded)) {
        return false;
    }
    return mask == nullptr || PlaceMask(*mask, x, y, decoded);
}

}  // namespace

// Image and mask members

bool JnBaseImage::LoadBmp(JnStream& stream, int32_t x, int32_t y) {
    return LoadPicture(*this, stream, x, y, nullptr, DecodeBmp);
}

bool JnBaseImage::LoadJpeg(JnStream& stream, int32_t x, int32_t y) {
    return LoadPicture(*this, stream, x, y, nullptr, DecodeJpeg);
}

bool JnBaseImage::LoadPng(JnStream& stream) {
    return LoadPicture(*this, stream, 0, 0, nullptr, DecodePng);
}

// With a null mask the alpha plane is not requested from the decoder, and this becomes LoadPng at
// a chosen position.
bool JnBaseImage::LoadPngWithAlpha(JnStream& stream, int32_t x, int32_t y, JnAlpha* mask) {
    return LoadPicture(*this, stream, x, y, mask, DecodePng);
}

// Always goes through a block, even for a new mask. The size is checked here because PlaceMask
// does not look at it when the mask already exists.
bool JnAlpha::LoadAlpha(JnStream& stream, int32_t x, int32_t y) {
    JnDecodedImage decoded;
    return DecodeBmpAlpha(stream, decoded) && decoded.width > 0 && decoded.height > 0 &&
           PlaceMask(*this, x, y, decoded);
}

// Free functions

int32_t ImageTypeFromName(const char* name) {
    if (name == nullptr) {
        return kImageTypeNone;
    }
    // The last dot of the whole string counts, folders included: "a.b.png" is a PNG, ".png" has no
    // type, and "dir.x/file" has the extension "x/file", which matches nothing.
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name) {
        return kImageTypeNone;
    }
    const char* extension = dot + 1;
    if (ExtensionIs(extension, "BMP")) {
        return kImageTypeBmp;
    }
    if (ExtensionIs(extension, "JPG")) {
        return kImageTypeJpeg;
    }
    if (ExtensionIs(extension, "PNG")) {
        return kImageTypePng;
    }
    return kImageTypeNone;
}

int32_t DefaultImagePixelSize() {
    const int32_t bytes = GetEngineGlobals().imagePixelSize;
    // A setting outside 1 to 4, such as 0 before one is chosen, falls back to 4.
    return bytes >= 1 && bytes <= 4 ? bytes : 4;
}

bool LoadImageFromStream(int32_t type, int32_t x, int32_t y, JnStream& stream, JnBaseImage& image,
                         JnAlpha* mask) {
    // `mask` is used for PNG only; a BMP or JPEG loads without touching it. An unknown type
    // returns false before the stream is read.
    return Caught([&] {
        bool loaded = false;
        switch (type) {
            case kImageTypeBmp:
                loaded = image.LoadBmp(stream, x, y);
                break;
            case kImageTypeJpeg:
                loaded = image.LoadJpeg(stream, x, y);
                break;
            case kImageTypePng:
                loaded = image.LoadPngWithAlpha(stream, x, y, mask);
                break;
            default:
                return false;
        }
        if (!loaded) {
            Raise("StreamLoad Error");
        }
        return true;
    });
}

bool CreateImageFromStream(int32_t type, JnStream& stream, JnImage*& image, JnAlpha** mask) {
    // Both outputs are cleared before anything can fail, so ReleaseCreated never sees a stale
    // pointer from the caller.
    image = nullptr;
    JnAlpha* createdMask = nullptr;
    if (mask != nullptr) {
        *mask = nullptr;
    }
    const bool ok = Caught([&] {
        JnObjTracker* tracker = GetEngineGlobals().tracker;
        image = tracker != nullptr ? tracker->CreateImage() : nullptr;
        if (image == nullptr) {
            Raise("Alloc Error");
        }
        // Has to precede the load, which takes the decoder's output format and the pixel offsets
        // from the image.
        image->SetBytesPerPixel(DefaultImagePixelSize());
        if (type == kImageTypePng && mask != nullptr) {
            // Only a result of 4 leads to a mask; for other PNGs createdMask stays null and the
            // load below asks for no alpha.
            if (ProbePng(stream) == 4) {
                createdMask = tracker->CreateAlpha();
                if (createdMask == nullptr) {
                    Raise("Alloc Error");
                }
            }
            // Probing moves the stream, and the load must see the PNG from its start.
            if (!stream.Rewind()) {
                Raise("StreamLoad Error");
            }
        }
        if (!LoadImageFromStream(type, 0, 0, stream, *image, createdMask)) {
            Raise("StreamLoad Error");
        }
        return true;
    });
    // Cleanup sits outside Caught so that it covers a plain false and a caught exception alike.
    if (!ok) {
        ReleaseCreated(image, createdMask);
        return false;
    }
    if (mask != nullptr) {
        *mask = createdMask;
    }
    return true;
}

bool LoadImageFile(const char* name, int32_t x, int32_t y, JnFileSystem& files, JnBaseImage& image,
                   JnAlpha* mask) {
    const int32_t type = ImageTypeFromName(name);
    if (type == kImageTypeNone) {
        return false;
    }
    return Caught([&] {
        // Declared inside the body, so the stream goes back to `files` before Caught returns,
        // whether the load succeeds or throws. The caller's image is not released on failure, as
        // it was not created here.
        LoadedFile file(files, name);
        if (!LoadImageFromStream(type, x, y, file.Stream(), image, mask)) {
            Raise("FileLoad Error");
        }
        return true;
    });
}

bool CreateImageFromFile(const char* name, JnFileSystem& files, JnImage*& image, JnAlpha** mask) {
    image = nullptr;
    if (mask != nullptr) {
        *mask = nullptr;
    }
    const int32_t type = ImageTypeFromName(name);
    if (type == kImageTypeNone) {
        return false;
    }
    return Caught([&] {
        LoadedFile file(files, name);
        // The result is passed on without Raise, since a failed call has already released its
        // objects and nulled both outputs.
        return CreateImageFromStream(type, file.Stream(), image, mask);
    });
}

bool LoadAlphaFromStream(JnAlpha& mask, int32_t x, int32_t y, JnStream& stream) {
    return Caught([&] {
        if (!mask.LoadAlpha(stream, x, y)) {
            Raise("StreamLoad Error");
        }
        return true;
    });
}

// The name's extension is not examined: whatever file is named gets opened and decoded as a BMP
// mask.
bool LoadAlphaFile(const char* name, int32_t x, int32_t y, JnFileSystem& files, JnAlpha& mask) {
    return Caught([&] {
        LoadedFile file(files, name);
        if (!LoadAlphaFromStream(mask, x, y, file.Stream())) {
            Raise("FileLoad Error");
        }
        return true;
    });
}
