#pragma once

// Loading pictures into images and masks: the free functions over streams
// and file systems. The image and mask members (`JnBaseImage::LoadBmp`,
// `LoadJpeg`, `LoadPng`, `LoadPngWithAlpha`, `JnAlpha::LoadAlpha`) are
// declared with their classes and defined in image_load.cpp.
//
// A picture's type comes from its file name: the part after the last "."
// (which must come after the first character), compared without ASCII case
// against "BMP", "JPG" and "PNG"; any other extension ("jpeg" too) is no
// picture. Images the functions create are tracked `JnImage`s with the
// engine's default pixel size (EngineGlobals::imagePixelSize, 4 bytes when
// not chosen yet), masks tracked `JnAlpha`s.
//
// Every function reports failure by its result only: the error texts raised
// inside ("StreamLoad Error", "FileOpen Error", "FileLoad Error", "Alloc
// Error", the decoders' texts) are caught and never shown. Streams opened
// from a file system are always handed back to it; objects created by a
// function that fails are released through the tracker.

#include <cstdint>

class JnStream;
class JnBaseImage;
class JnImage;
class JnAlpha;
class JnFileSystem;

enum JnImageType : int32_t {
    kImageTypeNone = 0,
    kImageTypeBmp = 1,
    kImageTypeJpeg = 2,
    kImageTypePng = 3,
};

// The type of a file by its name; kImageTypeNone for a null name, a name
// without a dot after its first character or another extension.
int32_t ImageTypeFromName(const char* name);

// Bytes per pixel of the images the loaders create.
int32_t DefaultImagePixelSize();

// Type 1 LoadBmp, 2 LoadJpeg, 3 LoadPngWithAlpha with `mask` (may be null);
// false for a failed load and for any other type.
bool LoadImageFromStream(int32_t type, int32_t x, int32_t y, JnStream& stream, JnBaseImage& image,
                         JnAlpha* mask);

// Creates a tracked image of the default pixel size and loads the picture at
// (0, 0). With `mask` given, an RGBA PNG also gets a tracked mask holding
// its alpha (found by ProbePng; the stream is rewound afterwards); other
// pictures get none (*mask null). On failure nothing is left: `image` and
// `*mask` are null.
bool CreateImageFromStream(int32_t type, JnStream& stream, JnImage*& image, JnAlpha** mask);

// The same from a file of `files` (LoadFile, then FreeFile). A name that is
// no picture gives false without opening anything.
bool LoadImageFile(const char* name, int32_t x, int32_t y, JnFileSystem& files, JnBaseImage& image,
                   JnAlpha* mask);
bool CreateImageFromFile(const char* name, JnFileSystem& files, JnImage*& image, JnAlpha** mask);

// An 8-bit BMP as mask values (JnAlpha::LoadAlpha).
bool LoadAlphaFromStream(JnAlpha& mask, int32_t x, int32_t y, JnStream& stream);
bool LoadAlphaFile(const char* name, int32_t x, int32_t y, JnFileSystem& files, JnAlpha& mask);
