/*
 * Reads named entries out of a pack archive. Opening checks the header and directory against the
 * file size and builds a name index; opening an entry then turns its directory record into a
 * handle, and loading one goes through such a handle to a memory stream. Entries of kinds 1 to 3
 * are decoded into memory when opened, while other handles read the archive file piece by piece.
 * These handles share one file cursor, so each read positions the file first. A handle keeps no
 * link to its archive: use it with the pack that opened it, before that pack is closed or
 * reopened.
 */
#include "engine/pack.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

#include "engine/brisel_decode.h"
#include "engine/callbacks.h"
#include "engine/stream.h"
#include "engine/text_conversion.h"
#include "engine/tobrin_decode.h"

namespace {

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift, because a top byte of 0x80 or more shifted as a plain int
// would run into the sign bit. The bytes 00 01 00 00 give 256.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Upper-cases ASCII letters, stepping over Shift-JIS double-byte characters.
std::string UpperName(const char* text, size_t length) {
    std::string s(text, length);
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The second byte of a double-byte character can have the value of an ASCII letter, so it
        // is skipped; changing it would turn the name into a different one. A lead byte at the
        // very end just ends the loop.
        if (IsSjisLeadByte(c)) {
            ++i;
        } else if (c >= 'a' && c <= 'z') {
            s[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Both fields may fill their arrays with no terminator, hence the bounded lengths. The longest
// result is 21 + 1 + 3 = 25 bytes, which is what kMaxNameLength allows.
std::string NameOf(const JnPackDirEntry& e) {
    const size_t baseLength = strnlen(e.baseName, sizeof(e.baseName));
    std::string name(e.baseName, baseLength);
    if (e.extension[0] != 0) {
        name += '.';
        name.append(e.extension, strnlen(e.extension, sizeof(e.extension)));
    }
    return name;
}

// The decoders' read and write ends: the archive file and the entry stream.
class DecodeIo {
public:
    // Both streams are borrowed and must outlive the callbacks built on this object.
    DecodeIo(JnStream* source, JnStream* target) : source_(source), target_(target) {}
    int Read(void* buffer, int count) { return source_->Read(buffer, count); }
    int Write(void* buffer, int count) { return target_->Write(buffer, count); }

private:
    JnStream* source_;
    JnStream* target_;
};

}  // namespace

// Precomputes the effect of eight bit steps for each byte value, so Update needs one lookup per
// byte. Index 1, for instance, becomes 0x8408 after the first step and 0x1189 after the eighth.
JnCrc16::JnCrc16() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
        }
        table_[i] = static_cast<uint16_t>(c);
    }
}

// Feeding a result back in as `crc` continues the sum, so data can be checked in blocks. A size of
// 0 returns `crc` unchanged.
uint16_t JnCrc16::Update(uint16_t crc, const void* data, size_t size) const {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table_[(crc ^ p[i]) & 0xFF]);
    }
    return crc;
}

JnPackEntry::~JnPackEntry() {
    delete decoded;
}

// Once decoded, positions count decoded bytes, so the stored size no longer bounds them.
int32_t JnPackEntry::Limit() const {
    if (kind == 0 || decoded) {
        return size;
    }
    return storedSize;
}

// Defined here because the header only declares JnWinFileStream, and the unique_ptr member needs
// the complete type to destroy it.
JnPack::JnPack() = default;

JnPack::~JnPack() {
    Close();
}

bool JnPack::IsOpen() const {
    return file_ != nullptr;
}

// Also the failure path of Open, so a rejected archive leaves no header values or entries behind.
// Calling it on a closed pack is harmless.
void JnPack::Close() {
    directory_.clear();
    index_.clear();
    file_.reset();
    path_.Clear();
    firstWord_ = 0;
    secondField_ = 0;
    version_ = 0;
    dataSize_ = 0;
    fileSize_ = 0;
}

// Turns an exception from the stream into a count of 0, so callers have a single failure to
// handle. The file must be open, and its cursor may have moved even when this returns false.
bool JnPack::ReadExact(void* buffer, int32_t count) {
    try {
        lastCount_ = file_->Read(buffer, count);
    } catch (const std::exception&) {
        lastCount_ = 0;
    }
    return lastCount_ == count;
}

bool JnPack::Open(const JnStringW& path) {
    // The previous archive is given up first, so it stays closed even when the new one cannot be
    // opened.
    Close();
    auto file = std::make_unique<JnFileStreamW>(std::u16string_view(path.CStr(), path.Length()), 1);
    if (!file->IsOpen()) {
        return false;
    }
    file_ = std::move(file);
    fileSize_ = file_->GetSize();

    uint8_t header[kHeaderSize];
    file_->Seek(0, 0);
    if (!ReadExact(header, kHeaderSize)) {
        Close();
        return false;
    }
    firstWord_ = Le32(header);
    secondField_ = Le16(header + 4);
    version_ = Le16(header + 6);
    dataSize_ = Le32(header + 8);
    // A count with the top bit set turns negative and is treated like 0: the archive opens with no
    // entries.
    const auto count = static_cast<int32_t>(Le32(header + 12));

    int entrySize;
    switch (version_) {
        case kVersion1:
            entrySize = 32;
            break;
        case kVersion2:
            entrySize = 40;
            break;
        case kVersion3:
        case kVersion31:
            entrySize = 48;
            break;
        default:
            Close();
            return false;
    }

    if (count >= 1) {
        // The whole directory must lie inside the file before anything is
        // allocated for it.
        const int64_t end = int64_t{kHeaderSize} + dataSize_ + int64_t{count} * entrySize;
        if (end > fileSize_) {
            Close();
            return false;
        }
        std::vector<JnPackDirEntry> directory;
        directory.reserve(static_cast<size_t>(count));
        file_->Seek(int64_t{kHeaderSize} + dataSize_, 0);
        uint8_t raw[48];
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadExact(raw, entrySize)) {
                Close();
                return false;
            }
            // Zeroed first, so fields an older version lacks have defined values: a version 0x0100
            // entry becomes kind 0 with a stored size of 0.
            JnPackDirEntry e{};
            std::memcpy(e.baseName, raw, 21);
            std::memcpy(e.extension, raw + 21, 3);
            e.offset = static_cast<int32_t>(Le32(raw + 24));
            e.size = static_cast<int32_t>(Le32(raw + 28));
            e.fileTime = kDefaultFileTime;
            if (version_ >= kVersion2) {
                e.storedSize = static_cast<int32_t>(Le32(raw + 32));
                e.kind = raw[36];
            }
            if (version_ >= kVersion3) {
                e.checksumFlag = raw[37];
                e.checksum = Le16(raw + 38);
                e.fileTime = static_cast<uint64_t>(Le32(raw + 40)) |
                             (static_cast<uint64_t>(Le32(raw + 44)) << 32);
            }
            directory.push_back(e);
        }
        directory_ = std::move(directory);
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = NameOf(directory_[i]);
            index_.emplace(UpperName(name.data(), name.size()), i);  // the first one stays
        }
    }
    path_ = path;
    return true;
}

int32_t JnPack::Find(const char* name) const {
    if (!IsOpen() || !name) {
        return -1;
    }
    const size_t length = std::strlen(name);
    // No directory name can be longer, so such a query is refused before it is copied and
    // upper-cased.
    if (length > static_cast<size_t>(kMaxNameLength)) {
        return -1;
    }
    auto it = index_.find(UpperName(name, length));
    return it == index_.end() ? -1 : it->second;
}

std::string JnPack::EntryName(int32_t index) const {
    if (!IsOpen() || index < 0 || index >= EntryCount()) {
        return std::string();
    }
    return NameOf(directory_[index]);
}

bool JnPack::GetEntryName(int32_t index, char* buffer) const {
    if (!IsOpen() || index < 0 || index >= EntryCount() || !buffer) {
        return false;
    }
    const std::string name = NameOf(directory_[index]);
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
    return true;
}

bool JnPack::EntryFits(const JnPackDirEntry& e) const {
    if (e.offset < 0 || e.size < 0 || e.size > kMaxEntrySize) {
        return false;
    }
    int64_t stored;
    // Kinds 0 and 3 take as many bytes in the file as they yield, so `size` is checked; the others
    // occupy their stored size. In a data area of 1000 bytes at offset 900, a kind 0 entry of size
    // 200 is refused (1100), while a kind 1 entry with 80 stored bytes fits (980).
    switch (e.kind) {
        case 0:
        case 3:
            stored = e.size;
            break;
        case 1:
        case 2:
        default:
            if (e.storedSize < 0) {
                return false;
            }
            stored = e.storedSize;
            break;
    }
    // The handle keeps the file offset 16 + offset in 32 bits.
    return int64_t{e.offset} + stored <= int64_t{dataSize_} &&
           int64_t{kHeaderSize} + e.offset <= INT32_MAX;
}

// Builds the whole entry in a local stream and hands it to the handle only on success, so a
// failure leaves `handle->decoded` null.
bool JnPack::Decode(const JnPackDirEntry& e, JnPackEntry* handle) {
    auto stream = std::make_unique<JnMemoryStream>();
    if (e.size > 0 && !stream->SetSize(e.size)) {
        return false;
    }
    stream->Seek(0, 0);
    if (file_->Seek(handle->fileOffset, 0) != handle->fileOffset) {
        return false;
    }
    bool ok = false;
    if (e.kind == 1 || e.kind == 2) {
        DecodeIo io(file_.get(), stream.get());
        auto readCb = MakeCallback(&io, &DecodeIo::Read);
        auto writeCb = MakeCallback(&io, &DecodeIo::Write);
        JnCallback<JnIoCB> read(&readCb);
        JnCallback<JnIoCB> write(&writeCb);
        // Left empty: decoding runs without progress reports.
        JnCallback<JnIntNotifyCB> progress;
        if (e.kind == 1) {
            JnTobrinDecode decoder;
            ok = decoder.Decode(e.storedSize, e.size, read, write, progress);
        } else {
            JnBriselDecode decoder;
            ok = decoder.Decode(e.storedSize, e.size, read, write, progress);
        }
        // The stream already has its full size, so only the write position shows whether the
        // decoder produced every byte.
        ok = ok && stream->GetPosition() == e.size;
    } else {
        // Complemented bytes, copied in blocks of 32768.
        std::vector<uint8_t> block(32768);
        int32_t left = e.size;
        ok = true;
        while (left > 0 && ok) {
            // An entry of 70000 bytes is copied as 32768, 32768 and 4464; one of size 0 skips the
            // loop and succeeds with an empty stream.
            const int32_t n = std::min<int32_t>(left, 32768);
            if (!ReadExact(block.data(), n)) {
                ok = false;
                break;
            }
            for (int32_t i = 0; i < n; ++i) {
                block[i] = static_cast<uint8_t>(~block[i]);
            }
            ok = stream->Write(block.data(), n) == n;
            left -= n;
        }
    }
    if (!ok) {
        return false;
    }
    stream->Seek(0, 0);
    handle->decoded = stream.release();
    return true;
}

JnPackEntry* JnPack::OpenEntry(const char* name) {
    // A missing name arrives as -1, which OpenEntryAt rejects.
    return OpenEntryAt(Find(name));
}

JnPackEntry* JnPack::OpenEntryAt(int32_t index) {
    if (!IsOpen() || index < 0 || index >= EntryCount()) {
        return nullptr;
    }
    const JnPackDirEntry& e = directory_[index];
    if (!EntryFits(e)) {
        return nullptr;
    }
    auto handle = std::make_unique<JnPackEntry>();
    handle->index = index;
    // Cannot overflow, since EntryFits has bounded this sum.
    handle->fileOffset = kHeaderSize + e.offset;
    handle->size = e.size;
    handle->storedSize = e.storedSize;
    handle->kind = e.kind;
    // A kind above 3 still gets a handle, which reads the stored bytes as they are.
    if (e.kind >= 1 && e.kind <= 3) {
        try {
            if (!Decode(e, handle.get())) {
                return nullptr;
            }
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return handle.release();
}

bool JnPack::SeekEntry(JnPackEntry* entry, int32_t offset, int origin) {
    if (!entry) {
        return false;
    }
    const int64_t limit = entry->Limit();
    // Held in 64 bits so that adding the offset cannot overflow before the clamp. With a limit of
    // 100 and origin 2, offset -10 gives 90 and offset 5 gives 100. An unknown origin keeps the
    // current position.
    int64_t position = entry->position;
    switch (origin) {
        case 0:
            position = offset;
            break;
        case 1:
            position += offset;
            break;
        case 2:
            position = limit + offset;
            break;
        default:
            break;
    }
    entry->position = static_cast<int32_t>(std::clamp<int64_t>(position, 0, limit));
    return true;
}

int JnPack::ReadEntry(void* buffer, int32_t length, JnPackEntry* entry) {
    if (!IsOpen() || !entry || length <= 0 || !buffer) {
        return 0;
    }
    const int32_t limit = entry->Limit();
    // `position` is a public field, so it is brought back into range before use.
    entry->position = std::clamp(entry->position, 0, limit);
    // There are no partial reads: at position 90 of 100, a request for 20 bytes returns 0 and the
    // position stays at 90.
    if (int64_t{entry->position} + length > limit) {
        return 0;
    }
    bool ok;
    if (entry->decoded) {
        entry->decoded->Seek(entry->position, 0);
        ok = entry->decoded->Read(buffer, length) == length;
    } else {
        const int64_t at = int64_t{entry->fileOffset} + entry->position;
        // Another handle, a decode or ReadRaw may have moved the shared cursor; consecutive reads
        // of one entry skip the seek.
        if (file_->GetPosition() != at && file_->Seek(at, 0) != at) {
            return 0;
        }
        ok = ReadExact(buffer, length);
    }
    // The position advances even when the read itself fails, so a retry has to seek back first.
    entry->position += length;
    return ok ? 1 : 0;
}

JnMemoryStream* JnPack::LoadEntry(const char* name) {
    return LoadEntryAt(Find(name));
}

JnMemoryStream* JnPack::LoadEntryAt(int32_t index) {
    std::unique_ptr<JnPackEntry> handle(OpenEntryAt(index));
    if (!handle) {
        return nullptr;
    }
    if (handle->decoded) {
        JnMemoryStream* stream = handle->decoded;
        // Ownership passes to the caller; without this the handle's destructor would delete the
        // stream being returned.
        handle->decoded = nullptr;
        return stream;
    }
    // An entry of another kind whose size exceeds its stored size can never
    // be read whole: refuse it before allocating.
    if (handle->size > handle->Limit()) {
        return nullptr;
    }
    auto stream = std::make_unique<JnMemoryStream>();
    // An entry of size 0 gives an empty stream, not null.
    if (handle->size > 0) {
        if (!stream->SetSize(handle->size)) {
            return nullptr;
        }
        SeekEntry(handle.get(), 0, 0);
        if (ReadEntry(stream->Data(), handle->size, handle.get()) != 1) {
            return nullptr;  // a truncated archive gives no data, not zeros
        }
    }
    stream->Seek(0, 0);
    return stream.release();
}

// The offset counts from the start of the file, not of the data area. A size of 0 succeeds without
// touching `buffer`.
bool JnPack::ReadRaw(int64_t fileOffset, void* buffer, int32_t size) {
    if (!IsOpen() || size < 0 || fileOffset < 0 || fileOffset + size > fileSize_) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    if (file_->Seek(fileOffset, 0) != fileOffset) {
        return false;
    }
    return ReadExact(buffer, size);
}
