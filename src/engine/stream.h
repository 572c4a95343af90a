#pragma once

// Byte streams: the one interface every loader reads through, over a file
// (`JnWinFileStream`, opened by `JnFileStreamW`) or a growable buffer in
// memory (`JnMemoryStream`).
//
// Counts are signed 32-bit; positions and sizes are signed 64-bit. Streams
// report failures through their results (0 counts, false, -1 or 0 positions)
// and never throw. A stream is used by one thread at a time.

#include <cstdint>
#include <string_view>

#include "engine/strings.h"
#include "platform/files.h"

class JnStream {
public:
    virtual ~JnStream() = default;

    // Whether the stream can be used.
    virtual bool IsOpen() const = 0;
    virtual bool CanSeek() const = 0;
    // The number of bytes delivered into `buffer` (0 for a count of 0 or less).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // The number of bytes accepted from `buffer` (0 for a count of 0 or less).
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Origin 0 from the start, 1 from the current position, 2 from the end;
    // returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual int64_t GetSize() = 0;
    virtual bool SetSize(int64_t size) = 0;
    virtual int64_t GetPosition() = 0;
    // Back to position 0.
    virtual bool Rewind() = 0;
};

// A stream over an open file handle, which it owns and closes.
class JnWinFileStream : public JnStream {
public:
    JnWinFileStream() = default;
    // Takes ownership of `file` (kInvalidFile gives a stream that is not open).
    explicit JnWinFileStream(platform::FileHandle file) : file_(file) {}
    ~JnWinFileStream() override;
    JnWinFileStream(const JnWinFileStream&) = delete;
    JnWinFileStream& operator=(const JnWinFileStream&) = delete;

    bool IsOpen() const override { return file_ != platform::kInvalidFile; }
    bool CanSeek() const override { return true; }
    // Reads until the whole count, the end of the file or an error; the count
    // transferred (0 when not open or nothing could be read).
    int32_t Read(void* buffer, int32_t count) override;
    // Writes the whole count unless an error stops it; the count transferred.
    int32_t Write(const void* buffer, int32_t count) override;
    // Any origin other than 1 and 2 counts from the start. The new position,
    // or 0 when the move fails.
    int64_t Seek(int64_t offset, int origin) override;
    // The size, learned by a seek to the end and back.
    int64_t GetSize() override;
    // Sets the end of the file at `size`; the position is then at the end.
    bool SetSize(int64_t size) override;
    int64_t GetPosition() override;
    bool Rewind() override;

protected:
    platform::FileHandle file_ = platform::kInvalidFile;
};

// Opens a file by wide path in one of three modes:
//   0  read and write; an existing file is truncated, a missing one created;
//   1  read only; the file must exist;
//   2  read and write; the file must exist;
//   any other mode fails.
// `\` in the path is a folder separator, and a name that differs from the
// file on disk only in letter case finds it. Folders are never opened. A
// failed open leaves the stream not open; the constructor never throws.
class JnFileStreamW : public JnWinFileStream {
public:
    JnFileStreamW(std::u16string_view path, int mode);
    JnFileStreamW(const char16_t* path, int mode)
        : JnFileStreamW(path ? std::u16string_view(path) : std::u16string_view(), mode) {}
    JnFileStreamW(const JnStringW& path, int mode)
        : JnFileStreamW(std::u16string_view(path.CStr(), static_cast<std::size_t>(path.Length())),
                        mode) {}
};

// A stream over a growable heap buffer of at most 2^31 - 1 bytes. The
// capacity grows in steps of 8192 bytes; bytes beyond the old size are
// zero-filled. A stream of size 0 holds no buffer and is not open.
class JnMemoryStream : public JnStream {
public:
    static constexpr int64_t kGrowStep = 8192;
    static constexpr int64_t kMaxSize = 0x7FFFFFFF;

    JnMemoryStream() = default;
    ~JnMemoryStream() override;
    JnMemoryStream(const JnMemoryStream&) = delete;
    JnMemoryStream& operator=(const JnMemoryStream&) = delete;

    // A new empty stream on the heap; null when memory is exhausted.
    static JnMemoryStream* Create();

    bool IsOpen() const override { return buffer_ != nullptr; }
    bool CanSeek() const override { return buffer_ != nullptr; }
    // Delivers min(count, size - position) bytes and advances.
    int32_t Read(void* buffer, int32_t count) override;
    // Grows the stream when the bytes reach past its end, then stores them
    // and advances; the count, or 0 (nothing stored) when it cannot grow.
    int32_t Write(const void* buffer, int32_t count) override;
    // The new position clamped to 0 through the size; -1 (position kept)
    // for an offset outside signed 32 bits. Other origins keep the position.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t GetSize() override { return size_; }
    // Sizes 0 to kMaxSize. When the buffer cannot be had the result is false
    // and the stream keeps its buffer, size and position.
    bool SetSize(int64_t size) override;
    int64_t GetPosition() override { return position_; }
    bool Rewind() override;

    // The buffer (null when the stream is empty) and its capacity, for
    // loaders that fill the stream in place after one SetSize.
    uint8_t* Data() { return buffer_; }
    const uint8_t* Data() const { return buffer_; }
    int64_t Capacity() const { return capacity_; }

protected:
    // Gives a buffer of `bytes` bytes holding the first bytes of `old`
    // (as realloc), or null, leaving `old` as it was. Tests replace it to
    // make growth fail.
    virtual void* Reallocate(void* old, int64_t bytes);

private:
    uint8_t* buffer_ = nullptr;
    int64_t capacity_ = 0;  // a multiple of kGrowStep; 64-bit since kMaxSize rounds up to 2^31
    int32_t size_ = 0;
    int32_t position_ = 0;  // 0 <= position <= size
};

// Throws std::runtime_error("Read Error"): a whole-file read came back short.
[[noreturn]] void ThrowReadError();
