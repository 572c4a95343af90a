/*
 * Implements byte streams over an operating-system file and over a growable heap buffer. The file
 * stream passes work to the platform layer and turns negative results into 0 counts, 0 positions
 * or false. The memory stream keeps four fields in step (buffer, capacity, size, position): a
 * write that reaches past the end goes through SetSize, which rounds the capacity and asks
 * Reallocate for memory. Reads and writes in both kinds start at the current position, so a loader
 * that has just filled a stream must rewind or seek before reading it back.
 */
#include "engine/stream.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

// ---- JnWinFileStream -------------------------------------------------------

JnWinFileStream::~JnWinFileStream() {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
}

int32_t JnWinFileStream::Read(void* buffer, int32_t count) {
    if (!IsOpen() || count <= 0 || !buffer) {
        return 0;
    }
    // An error and the end of the file both come back as 0, so a caller detects trouble by
    // comparing the count with what it asked for.
    const int64_t n = platform::ReadFile(file_, buffer, count);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t JnWinFileStream::Write(const void* buffer, int32_t count) {
    if (!IsOpen() || count <= 0 || !buffer) {
        return 0;
    }
    const int64_t n = platform::WriteFile(file_, buffer, count);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int64_t JnWinFileStream::Seek(int64_t offset, int origin) {
    auto from = platform::SeekOrigin::kBegin;
    if (origin == 1) {
        from = platform::SeekOrigin::kCurrent;
    } else if (origin == 2) {
        from = platform::SeekOrigin::kEnd;
    }
    // A failed move gives 0, the same value as a successful move to the start. Rewind and SetSize
    // call SeekFile directly because they must tell the two apart.
    const int64_t position = platform::SeekFile(file_, offset, from);
    return position < 0 ? 0 : position;
}

int64_t JnWinFileStream::GetSize() {
    const int64_t here = platform::SeekFile(file_, 0, platform::SeekOrigin::kCurrent);
    if (here < 0) {
        return 0;
    }
    const int64_t size = platform::SeekFile(file_, 0, platform::SeekOrigin::kEnd);
    // The saved position is absolute, so it is restored from the beginning of the file whatever
    // origin was used before.
    platform::SeekFile(file_, here, platform::SeekOrigin::kBegin);
    return size < 0 ? 0 : size;
}

bool JnWinFileStream::SetSize(int64_t size) {
    // Seeking first puts the position at the new end, and a result other than the requested size
    // stops the call before the file is cut.
    if (size < 0 || platform::SeekFile(file_, size, platform::SeekOrigin::kBegin) != size) {
        return false;
    }
    return platform::TruncateFile(file_, size);
}

int64_t JnWinFileStream::GetPosition() {
    return Seek(0, 1);
}

bool JnWinFileStream::Rewind() {
    return IsOpen() && platform::SeekFile(file_, 0, platform::SeekOrigin::kBegin) == 0;
}

// ---- JnFileStreamW ---------------------------------------------------------

JnFileStreamW::JnFileStreamW(std::u16string_view path, int mode) {
    platform::OpenMode how;
    switch (mode) {
        case 0:
            how = platform::OpenMode::kCreate;
            break;
        case 1:
            how = platform::OpenMode::kRead;
            break;
        case 2:
            how = platform::OpenMode::kReadWrite;
            break;
        default:
            return;
    }
    std::string utf8;
    // Building the path string can throw when memory runs out; catching it here keeps the
    // constructor's promise to leave a stream that is merely not open.
    try {
        if (!platform::WidePathToUtf8(path, utf8)) {
            return;
        }
        file_ = platform::OpenFile(utf8, how);
    } catch (const std::exception&) {
        file_ = platform::kInvalidFile;
    }
}

// ---- JnMemoryStream --------------------------------------------------------

JnMemoryStream::~JnMemoryStream() {
    std::free(buffer_);
}

JnMemoryStream* JnMemoryStream::Create() {
    return new (std::nothrow) JnMemoryStream();
}

void* JnMemoryStream::Reallocate(void* old, int64_t bytes) {
    if (bytes <= 0 || static_cast<uint64_t>(bytes) > std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    return std::realloc(old, static_cast<std::size_t>(bytes));
}

int32_t JnMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || !buffer || !buffer_) {
        return 0;
    }
    const int64_t available = static_cast<int64_t>(size_) - position_;
    // With size 10 and position 8, a count of 5 delivers 2 bytes; at position 10 nothing is left
    // and the result is 0.
    const int64_t n = count < available ? count : available;
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, buffer_ + position_, static_cast<std::size_t>(n));
    position_ += static_cast<int32_t>(n);
    return static_cast<int32_t>(n);
}

int32_t JnMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || !buffer) {
        return 0;
    }
    // Added in 64 bits, since position plus count can pass 2^31 - 1; SetSize then refuses the sum
    // and nothing is stored.
    const int64_t end = static_cast<int64_t>(position_) + count;
    // Bytes taken from the stream's own buffer must be found again after a
    // growth moves it, and may overlap their destination.
    const auto* source = static_cast<const uint8_t*>(buffer);
    const bool inside = buffer_ && source >= buffer_ && source < buffer_ + capacity_;
    const std::ptrdiff_t sourceOffset = inside ? source - buffer_ : 0;
    if (end > size_ && !SetSize(end)) {
        return 0;
    }
    if (inside) {
        source = buffer_ + sourceOffset;
    }
    // The destination needs no bounds check: position_ never exceeds size_, and size_ now covers
    // `end`.
    std::memmove(buffer_ + position_, source, static_cast<std::size_t>(count));
    position_ = static_cast<int32_t>(end);
    return count;
}

int64_t JnMemoryStream::Seek(int64_t offset, int origin) {
    if (offset < std::numeric_limits<int32_t>::min() ||
        offset > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    int64_t target = position_;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = static_cast<int64_t>(position_) + offset;
    } else if (origin == 2) {
        target = static_cast<int64_t>(size_) + offset;
    }
    if (target < 0) {
        target = 0;
    } else if (target > size_) {
        target = size_;
    }
    position_ = static_cast<int32_t>(target);
    return position_;
}

bool JnMemoryStream::SetSize(int64_t size) {
    if (size < 0 || size > kMaxSize) {
        return false;
    }
    if (size == size_) {
        return true;
    }
    // Rounds up to whole steps: size 1 gives 8192, 8192 stays 8192, 8193 gives 16384, and 0 gives
    // 0, which frees the buffer below.
    const int64_t capacity = (size + kGrowStep - 1) / kGrowStep * kGrowStep;
    if (capacity != capacity_) {
        if (capacity == 0) {
            std::free(buffer_);
            buffer_ = nullptr;
        } else {
            void* grown = Reallocate(buffer_, capacity);
            if (!grown) {
                return false;  // the old buffer, size and position stay
            }
            buffer_ = static_cast<uint8_t*>(grown);
        }
        capacity_ = capacity;
    }
    // Clearing is needed even when the capacity did not change, because an earlier shrink can
    // leave old bytes between the size and the capacity.
    if (size > size_) {
        std::memset(buffer_ + size_, 0, static_cast<std::size_t>(size - size_));
    }
    size_ = static_cast<int32_t>(size);
    // Shrinking pulls the position back, keeping the invariant that Read and Write rely on when
    // they index the buffer.
    if (position_ > size_) {
        position_ = size_;
    }
    return true;
}

bool JnMemoryStream::Rewind() {
    position_ = 0;
    return true;
}

// ---- Errors ----------------------------------------------------------------

void ThrowReadError() {
    throw std::runtime_error("Read Error");
}
