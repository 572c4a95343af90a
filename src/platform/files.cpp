/*
 * Wraps POSIX file calls so that paths written with the wrong ASCII case still find their files,
 * and saves files by replacing them whole. Lookups go through ResolvePathCase, which tries the
 * spelling as given and falls back on cached folder listings guarded by a mutex. Handles are plain
 * descriptors, and reads and writes share one loop that continues after short transfers. A save
 * goes Open, Write, Commit on an AtomicFileWriter: the data gathers in a temporary file beside the
 * target, and a rename puts it in place. Folder creation takes names exactly as written.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

// ---- Path text -------------------------------------------------------------

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
    // The result is built aside, so a failed conversion leaves `out` as it was.
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out = std::move(result);
    return true;
}

bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        int extra;
        uint32_t c;
        uint32_t min;
        // The lead byte fixes the sequence length and the smallest code point that length may
        // carry. C0 and C1 could only start overlong forms, and F5 upwards lies beyond U+10FFFF,
        // so both fall through to the failure branch.
        if (b0 < 0x80) {
            result.push_back(b0);
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            c = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            c = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            c = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= static_cast<std::size_t>(extra)) {
            return false;  // cut sequence
        }
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (b & 0x3F);
        }
        // Rejects overlong forms, values past the Unicode range and encoded surrogates: E0 80 80
        // decodes to 0, below the minimum 0x800, and ED A0 80 decodes to 0xD800.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        // Splits back into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
        // D83D and lower ten bits DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(c));
        }
        i += extra + 1;
    }
    out = std::move(result);
    return true;
}

std::string DataNameToPath(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool WidePathToUtf8(std::u16string_view name, std::string& out) {
    std::string path;
    if (!Utf16ToUtf8(name, path)) {
        return false;
    }
    // Replacing single bytes cannot damage a character here, because the bytes of a multi-byte
    // UTF-8 sequence are all 0x80 or above.
    std::replace(path.begin(), path.end(), '\\', '/');
    out = std::move(path);
    return true;
}

// ---- Lookup ----------------------------------------------------------------

namespace {

std::string PathString(std::string_view path) {
    return std::string(path);
}

bool EntryExists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
    // is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded; bytes of non-ASCII characters must match exactly.
        if (ca >= 'A' && ca <= 'Z') {
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        }
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

// One scanned folder, identified by its device, inode and change times, so
// that any entry added, removed or renamed since the scan forces a rescan.
struct FolderScan {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {};
    struct timespec changed = {};
    // The folder had changed too shortly before the scan: a later change may
    // carry the same time stamp, so the scan serves only the lookup that made it.
    bool racy = false;
    std::vector<std::string> names;  // sorted
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Many file systems stamp changes with a coarse clock (a timer tick, or two
// seconds on FAT), so a change made just after a scan can leave the folder's
// times as they were. A scan is trusted only when both times lie more than
// this many seconds before it was taken (times in the future never qualify).
constexpr time_t kStampSlackSeconds = 2;

bool ChangedShortlyBefore(const struct stat& st, const struct timespec& now) {
    // Works on whole seconds: a folder changed at second 100 and scanned at 102 is still racy (102
    // >= 102), while a scan at 103 can be reused.
    return st.st_mtim.tv_sec + kStampSlackSeconds >= now.tv_sec ||
           st.st_ctim.tv_sec + kStampSlackSeconds >= now.tv_sec;
}

// Keeps folder listings keyed by the path text as passed. Since a relative path can come to mean
// another folder, each lookup compares the device and inode as well as the times before reusing a
// listing. One mutex covers the map for the whole lookup, the folder read included.
class FolderCache {
public:
    // The entry of `folder` whose name equals `name` without regard to
    // ASCII case, or nothing.
    std::optional<std::string> Find(const std::string& folder, std::string_view name) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = scans_.find(folder);
        if (it == scans_.end() || it->second.racy || it->second.device != st.st_dev ||
            it->second.inode != st.st_ino || !SameTime(it->second.modified, st.st_mtim) ||
            !SameTime(it->second.changed, st.st_ctim)) {
            struct timespec now = {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            // The times stored below come from the stat made before this read. A change during the
            // read then shows up as a difference at the next lookup; times taken afterwards could
            // hide it.
            FolderScan scan;
            if (!Scan(folder, scan)) {
                return std::nullopt;
            }
            scan.device = st.st_dev;
            scan.inode = st.st_ino;
            scan.modified = st.st_mtim;
            scan.changed = st.st_ctim;
            scan.racy = ChangedShortlyBefore(st, now);
            // Emptying the whole map keeps its size bounded. It happens before the insertion so
            // that the new listing, which the search below needs, survives.
            if (scans_.size() >= kMaxFolders) {
                scans_.clear();
            }
            it = scans_.insert_or_assign(folder, std::move(scan)).first;
        }
        // Names are sorted by byte value, so when several differ only in case the choice does not
        // depend on the order the file system lists them: README is found before Readme.
        for (const auto& entry : it->second.names) {
            if (SameWithoutCase(entry, name)) {
                return entry;
            }
        }
        return std::nullopt;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        scans_.clear();
    }

private:
    static constexpr std::size_t kMaxFolders = 512;

    static bool Scan(const std::string& folder, FolderScan& scan) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            return false;
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            std::string_view name(entry->d_name);
            if (name != "." && name != "..") {
                // Copies the name, since the next readdir call may overwrite the entry.
                scan.names.emplace_back(name);
            }
        }
        ::closedir(dir);
        std::sort(scan.names.begin(), scan.names.end());
        return true;
    }

    std::mutex mutex_;
    std::map<std::string, FolderScan> scans_;
};

FolderCache& Folders() {
    static auto* cache = new FolderCache;  // never destroyed: usable during exit
    return *cache;
}

std::string JoinPath(const std::string& base, std::string_view leaf) {
    // An empty base stands for the working directory; adding a slash to it would turn a relative
    // path into an absolute one.
    if (base.empty()) {
        return std::string(leaf);
    }
    std::string joined = base;
    if (joined.back() != '/') {
        joined.push_back('/');
    }
    joined.append(leaf);
    return joined;
}

// Splits a path into its folder part and its last component ("" and the
// whole path when it has no separator).
std::pair<std::string, std::string> SplitLeaf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    // Keeps the root slash: "/a" splits into "/" and "a", while "a/b" splits into "a" and "b".
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

// Walks the path one component at a time and corrects the case of those that do not exist as
// written. The result is either a path whose components were all found or the original text, so
// callers still have to handle a missing file.
std::string ResolvePathCase(std::string_view path) {
    std::string original = PathString(path);
    if (original.empty() || EntryExists(original)) {
        return original;
    }
    std::string current = original.front() == '/' ? "/" : "";
    // Setting pos to one past each separator ends the loop after the last part: "a/b" has size 3,
    // yields "a" and "b", and stops at pos 4.
    std::size_t pos = 0;
    while (pos <= original.size()) {
        const auto next = std::min(original.find('/', pos), original.size());
        const std::string_view part(original.data() + pos, next - pos);
        pos = next + 1;
        if (part.empty()) {
            continue;
        }
        std::string candidate = JoinPath(current, part);
        // An exact match wins over other spellings and needs no folder listing. The dot names must
        // be accepted here because scans leave them out.
        if (part == "." || part == ".." || EntryExists(candidate)) {
            current = std::move(candidate);
            continue;
        }
        auto match = Folders().Find(current.empty() ? "." : current, part);
        if (!match) {
            // One missing component discards the corrections made so far. Code that creates a file
            // therefore resolves the folder separately.
            return original;
        }
        current = JoinPath(current, *match);
    }
    // Empty parts were skipped above, so a trailing slash has to be put back.
    if (original.back() == '/' && current.back() != '/') {
        current.push_back('/');
    }
    return current;
}

void ForgetFolderScans() {
    Folders().Clear();
}

// ---- File handles ----------------------------------------------------------

FileHandle OpenFile(std::string_view path, OpenMode mode) {
    if (path.empty()) {
        return kInvalidFile;
    }
    std::string resolved = ResolvePathCase(path);
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::kCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            // An existing file is reused under its present spelling and truncated. For a new one
            // the full lookup has failed as a whole, so only the folder is resolved:
            // "Save/New.dat" beside a folder "save" becomes "save/New.dat".
            if (!EntryExists(resolved)) {
                // Create under the name as written, in the folder as found.
                auto [folder, leaf] = SplitLeaf(PathString(path));
                if (!folder.empty()) {
                    resolved = JoinPath(ResolvePathCase(folder), leaf);
                }
            }
            break;
        case OpenMode::kRead:
            flags |= O_RDONLY;
            break;
        case OpenMode::kReadWrite:
            flags |= O_RDWR;
            break;
    }
    int fd;
    do {
        fd = ::open(resolved.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return kInvalidFile;
    }
    struct stat st;
    // A read-only open succeeds on a folder, so folders are turned away here and the descriptor is
    // closed.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return kInvalidFile;
    }
    return fd;
}

void CloseFile(FileHandle file) {
    if (file != kInvalidFile) {
        ::close(file);
    }
}

namespace {

// Moves `count` bytes through `transfer` (read or write) in as many calls as
// it takes, retrying on EINTR. The bytes moved before an error or the end;
// -1 for bad arguments or an error before any byte.
template <class Bytes, class Transfer>
int64_t TransferAll(FileHandle file, Bytes* buffer, int64_t count, Transfer transfer) {
    if (file == kInvalidFile || count < 0 || (count > 0 && !buffer)) {
        return -1;
    }
    int64_t done = 0;
    while (done < count) {
        // One call can report at most SSIZE_MAX bytes, which is less than an int64_t count may ask
        // for where ssize_t is 32 bits wide.
        const auto chunk = static_cast<std::size_t>(std::min<int64_t>(count - done, SSIZE_MAX));
        const ssize_t n = transfer(file, buffer + done, chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes already moved take precedence over the error, so a caller sees it as a short
            // count and must compare the result with what it asked for.
            return done > 0 ? done : -1;
        }
        // For a read this is the end of the file; stopping also prevents an endless loop when no
        // progress is made.
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

}  // namespace

int64_t ReadFile(FileHandle file, void* buffer, int64_t count) {
    return TransferAll(file, static_cast<char*>(buffer), count,
                       [](FileHandle fd, char* at, std::size_t n) { return ::read(fd, at, n); });
}

int64_t WriteFile(FileHandle file, const void* buffer, int64_t count) {
    return TransferAll(
        file, static_cast<const char*>(buffer), count,
        [](FileHandle fd, const char* at, std::size_t n) { return ::write(fd, at, n); });
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekOrigin origin) {
    if (file == kInvalidFile) {
        return -1;
    }
    // Any origin other than kCurrent and kEnd counts from the start of the file.
    int whence = SEEK_SET;
    if (origin == SeekOrigin::kCurrent) {
        whence = SEEK_CUR;
    } else if (origin == SeekOrigin::kEnd) {
        whence = SEEK_END;
    }
    const off_t result = ::lseek(file, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

// Cuts the file or, for a larger size, extends it with zero bytes; the file position does not
// move.
bool TruncateFile(FileHandle file, int64_t size) {
    if (file == kInvalidFile || size < 0) {
        return false;
    }
    int rc;
    do {
        rc = ::ftruncate(file, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// ---- Folders and the process -----------------------------------------------

bool IsRegularFile(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return ::stat(ResolvePathCase(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    struct stat st;
    return ::stat(ResolvePathCase(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An existing folder counts as success and keeps its mode. The mode given for a new folder is
// reduced by the process umask.
bool MakeDirectory(std::string_view path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    const std::string p = PathString(path);
    if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) == 0) {
        return true;
    }
    struct stat st;
    // errno has to be tested before stat runs, since stat may overwrite it.
    return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each prefix in turn, so "/a/b" makes "/a" and then "/a/b". A failure part way leaves the
// folders made so far in place.
bool MakeDirectories(std::string_view path, unsigned mode) {
    const std::string p = PathString(path);
    if (p.empty()) {
        return false;
    }
    std::string built = p.front() == '/' ? "/" : "";
    std::size_t pos = 0;
    while (pos <= p.size()) {
        const auto next = std::min(p.find('/', pos), p.size());
        const std::string_view part(p.data() + pos, next - pos);
        pos = next + 1;
        if (part.empty()) {
            continue;
        }
        built = JoinPath(built, part);
        if (!MakeDirectory(built, mode)) {
            return false;
        }
    }
    // A path made only of slashes passes through the loop without a check, so the result is
    // verified here.
    struct stat st;
    return ::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SetCurrentDirectory(std::string_view path) {
    if (path.empty()) {
        return false;
    }
    // The working directory belongs to the whole process: relative paths used afterwards, on every
    // thread, start from the new folder.
    return ::chdir(ResolvePathCase(path).c_str()) == 0;
}

std::string ModulePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::string();
        }
        // readlink cuts a long result silently and adds no terminator. A result that fills the
        // buffer may be incomplete, so 256 bytes in a 256-byte buffer leads to another try with
        // 512.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        if (buffer.size() >= (1u << 20)) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

// ---- Saving ----------------------------------------------------------------

namespace {

std::mutex& HookMutex() {
    // Allocated once and never freed, like the folder cache, so saves made during exit can still
    // lock it.
    static auto* m = new std::mutex;
    return *m;
}

SaveFailureHook& Hook() {
    static auto* hook = new SaveFailureHook;
    return *hook;
}

// True when the test hook asks `step` to fail.
bool InjectedFailure(SaveStep step) {
    // The hook is copied under the lock and called after it is released; a hook that itself calls
    // SetSaveFailureHook would otherwise lock the same mutex twice. An empty hook means no
    // failure.
    SaveFailureHook hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    return hook && hook(step);
}

// Flushes the folder's own entries, because syncing a file does not ensure that its new name
// reaches the disk.
void SyncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // best effort: the rename itself has succeeded
        ::close(fd);
    }
}

}  // namespace

SaveFailureHook SetSaveFailureHook(SaveFailureHook hook) {
    std::lock_guard<std::mutex> lock(HookMutex());
    // Hands back the previous hook so that the caller can restore it.
    return std::exchange(Hook(), std::move(hook));
}

AtomicFileWriter::~AtomicFileWriter() {
    // A writer that goes away without Commit removes its temporary file and leaves the target
    // alone.
    Abandon();
}

// Prepares a save without touching the target. The temporary file is placed in the target's folder
// because rename cannot move a file between file systems. A save still in progress on this writer
// is dropped first, even if this call then fails.
bool AtomicFileWriter::Open(std::string_view path) {
    Abandon();
    if (path.empty() || path.back() == '/') {
        return false;
    }
    std::string target = ResolvePathCase(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        return false;
    }
    // As when creating in OpenFile, a new file keeps its name as written inside the folder as
    // found.
    if (!exists) {
        auto [folder, leaf] = SplitLeaf(PathString(path));
        if (!folder.empty()) {
            target = JoinPath(ResolvePathCase(folder), leaf);
        }
    }
    if (InjectedFailure(SaveStep::kCreate)) {
        return false;
    }
    // Process id and counter keep names apart between processes and between writers in one
    // process: "save.dat" may get ".save.dat.tmp1234-0".
    static std::atomic<unsigned> counter{0};
    auto [folder, leaf] = SplitLeaf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = JoinPath(folder, "." + leaf + ".tmp" + std::to_string(::getpid()) + "-" +
                                                std::to_string(counter.fetch_add(1)));
        // O_EXCL makes the open fail if the name is taken, so a file left by another save is not
        // overwritten; the next attempt uses a new number.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The rename will replace the old file, permissions included, so its mode is copied
            // now. A new file gets 0666 less the umask.
            if (exists) {
                ::fchmod(fd, old.st_mode & 07777);
            }
            file_ = fd;
            failed_ = false;
            target_ = std::move(target);
            temp_ = std::move(temp);
            return true;
        }
        if (errno != EEXIST && errno != EINTR) {
            return false;
        }
    }
    return false;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (file_ == kInvalidFile || failed_) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    // A short write counts as a failure. failed_ then stays set, so later writes are refused and
    // Commit cannot install a file with a gap.
    if (!data || size > static_cast<std::size_t>(INT64_MAX) || InjectedFailure(SaveStep::kWrite) ||
        WriteFile(file_, data, static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
        failed_ = true;
        return false;
    }
    return true;
}

// The order carries the guarantee: data is synced and the file closed before the rename, so the
// target's name does not move to contents whose flush failed. Whatever the outcome, the writer
// ends up closed and needs another Open.
bool AtomicFileWriter::Commit() {
    if (file_ == kInvalidFile) {
        return false;
    }
    bool ok = !failed_;
    if (ok && (InjectedFailure(SaveStep::kSync) || ::fsync(file_) != 0)) {
        ok = false;
    }
    // Closing runs even after an earlier failure, to release the descriptor, and can itself report
    // a delayed write error.
    if (::close(file_) != 0) {
        ok = false;
    }
    // Cleared at once so that a later Abandon does not close a descriptor number that may have
    // been reused.
    file_ = kInvalidFile;
    if (ok &&
        (InjectedFailure(SaveStep::kRename) || ::rename(temp_.c_str(), target_.c_str()) != 0)) {
        ok = false;
    }
    // On failure only the temporary file is removed; the old target stays as it was.
    if (!ok) {
        ::unlink(temp_.c_str());
    } else {
        SyncFolder(SplitLeaf(target_).first);
    }
    temp_.clear();
    target_.clear();
    return ok;
}

void AtomicFileWriter::Abandon() {
    // An open file_ means the temporary file still exists under temp_. After a commit or an
    // earlier Abandon this block is skipped, so repeated calls do no harm.
    if (file_ != kInvalidFile) {
        ::close(file_);
        file_ = kInvalidFile;
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    target_.clear();
    failed_ = false;
}

bool SaveFileAtomic(std::string_view path, const void* data, std::size_t size) {
    AtomicFileWriter writer;
    // The first failing step ends the chain, and the writer's destructor removes what is left.
    return writer.Open(path) && writer.Write(data, size) && writer.Commit();
}

// ---- The user data folder --------------------------------------------------

namespace {

std::string HomeFolder() {
    // A relative HOME is ignored, since the result would depend on the working directory; the user
    // database is asked instead.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, hence the fallback size. The strings in pw point
    // into this buffer, so the folder is returned as a copy.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

}  // namespace

std::string UserDataFolder() {
    std::string base;
    // XDG_DATA_HOME counts only when absolute; otherwise a home of "/h" gives the base
    // "/h/.local/share".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return std::string();
        }
        base = JoinPath(home, ".local/share");
    }
    std::string folder = JoinPath(base, kUserDataSubPath);
    // Folders created here are open to the user alone, while those that already exist keep their
    // permissions. An empty result tells the caller that no folder is available.
    if (!MakeDirectories(folder, 0700)) {
        return std::string();
    }
    return folder;
}

}  // namespace platform
