#include "platform/text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform::text {

namespace {

constexpr const char* kCodePage = "CP932";
constexpr const char* kUtf16 = std::endian::native == std::endian::big ? "UTF-16BE" : "UTF-16LE";

// A pool of conversion descriptors for one direction. iconv descriptors keep
// state and are not thread-safe, so each conversion takes one from the pool
// (or opens a new one) and gives it back when done. The pool is never
// destroyed, so conversions keep working while static objects are torn down.
class DescriptorPool {
public:
    DescriptorPool(const char* to, const char* from) : to_(to), from_(from) {}

    iconv_t Take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                iconv_t cd = free_.back();
                free_.pop_back();
                return cd;
            }
        }
        return iconv_open(to_, from_);
    }

    void Give(iconv_t cd) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            free_.push_back(cd);
        } catch (...) {
            iconv_close(cd);
        }
    }

private:
    const char* to_;
    const char* from_;
    std::mutex mutex_;
    std::vector<iconv_t> free_;
};

DescriptorPool& ToUtf16Pool() {
    static auto* pool = new DescriptorPool(kUtf16, kCodePage);
    return *pool;
}

DescriptorPool& ToCp932Pool() {
    static auto* pool = new DescriptorPool(kCodePage, kUtf16);
    return *pool;
}

// Runs one whole conversion of `inBytes` bytes into `out`. False on any
// error: an invalid or cut input sequence, or a character that the target
// encoding cannot hold.
bool Convert(DescriptorPool& pool, const char* inData, size_t inBytes, std::vector<char>& out) {
    iconv_t cd = pool.Take();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* in = const_cast<char*>(inData);
    size_t inLeft = inBytes;
    out.resize(inBytes * 2 + 16);
    size_t used = 0;
    bool ok = true;
    bool flushed = false;
    while (!flushed) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        size_t r;
        if (inLeft > 0) {
            r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        } else {
            r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // flush pending state
            flushed = r != static_cast<size_t>(-1);
        }
        used = out.size() - dstLeft;
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            ok = false;  // EILSEQ: invalid or unmappable; EINVAL: cut sequence
            break;
        }
    }
    pool.Give(cd);
    out.resize(used);
    return ok;
}

}  // namespace

bool Cp932ToUtf16(std::string_view in, std::u16string& out) {
    std::vector<char> bytes;
    if (!Convert(ToUtf16Pool(), in.data(), in.size(), bytes)) {
        return false;
    }
    if (bytes.size() % 2 != 0) {
        return false;
    }
    std::u16string result(bytes.size() / 2, u'\0');
    if (!bytes.empty()) {
        std::memcpy(result.data(), bytes.data(), bytes.size());
    }
    out.swap(result);
    return true;
}

bool Utf16ToCp932(std::u16string_view in, std::string& out) {
    std::vector<char> bytes;
    if (!Convert(ToCp932Pool(), reinterpret_cast<const char*>(in.data()), in.size() * 2, bytes)) {
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace platform::text
