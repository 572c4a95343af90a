/*
 * Implements reference-counted, copy-on-write strings in a narrow and a 16-bit width, with
 * searching, conversion and formatting on top. A string holds one pointer to a text record, null
 * when it has no record; copying a string shares the record, and an edit first claims it or
 * replaces it with a private copy. Both widths run through the same templated core, which checks
 * records against a mutex-guarded registry before counting, claiming or deleting them. Conversions
 * and formatting build their result in a separate buffer and store it last, so their input may
 * come from the string being changed.
 */
#include "engine/strings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/text_conversion.h"

// The shared text record: the text, the one string allowed to write into it in
// place (or none), and the number of strings pointing at it.
template <class C>
struct JnTextRecord {
    std::basic_string<C> text;
    // Used as an identity to compare with a string's address, never followed. It is cleared when
    // the owning string lets go.
    const void* owner = nullptr;
    int32_t count = 1;
};

namespace {

// Smallest capacity requested for a new record, so that short texts can take a few appends without
// another allocation.
constexpr size_t kReserve = 32;
// Longest formatted result, in units of the string's own width; longer output is cut, not reported
// as an error.
constexpr size_t kFormatLimit = 1024;

// The set of live records of one width. Never destroyed, so that strings in
// static objects can still be released at exit after this would have gone.
template <class C>
struct Registry {
    std::mutex mutex;
    std::unordered_set<const JnTextRecord<C>*> records;
};

template <class C>
Registry<C>& RegistryOf() {
    // Built on first use, so a string constructed early during static initialisation finds it
    // ready. The template gives each width its own set and its own mutex.
    static auto* registry = new Registry<C>;
    return *registry;
}

// Creations still to fail, for tests of the out-of-memory path.
std::atomic<int> g_failCreations{0};

bool CreationFails() {
    int n = g_failCreations.load(std::memory_order_relaxed);
    while (n > 0) {
        // A failed exchange reloads `n`, so the loop tests the fresh value again. Two threads
        // cannot use up the same pending failure, and the counter stops at 0.
        if (g_failCreations.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

// Declared without a general body: each supported width supplies its own message, and another
// width would fail to link.
template <class C>
const char* CreateError();
template <>
const char* CreateError<char>() {
    return "_StrCreateA create error";
}
template <>
const char* CreateError<char16_t>() {
    return "_StrCreateW create error";
}

template <class C>
size_t TextLength(const C* text) {
    if (!text) {
        return 0;
    }
    return std::char_traits<C>::length(text);
}

// Operations shared by both widths on a record pointer held by the string `self`.
template <class C>
struct Core {
    using Rec = JnTextRecord<C>;
    using Str = std::basic_string<C>;

    // A new registered record owned by `self` holding `n` units of `data`.
    static Rec* Create(const void* self, const C* data, size_t n) {
        // Declared outside the try block so that the handlers can free a record when reserving,
        // assigning or registering throws; deleting null is harmless if the allocation itself
        // failed.
        Rec* rec = nullptr;
        try {
            if (CreationFails()) {
                throw std::bad_alloc();
            }
            rec = new Rec;
            rec->text.reserve(n > kReserve ? n : kReserve);
            // The length is explicit, so zero units inside the data are kept. MakeWritable passes
            // null with n 0, which copies nothing.
            rec->text.assign(data, n);
            rec->owner = self;
            rec->count = 1;
            Registry<C>& reg = RegistryOf<C>();
            // The lock covers just the insertion, because no other string can hold this record
            // yet.
            std::lock_guard<std::mutex> lock(reg.mutex);
            reg.records.insert(rec);
        } catch (const std::bad_alloc&) {
            delete rec;
            throw std::runtime_error(CreateError<C>());
        } catch (const std::length_error&) {
            // A length beyond what std::basic_string can hold is reported with the same
            // runtime_error as exhausted memory, so callers have one failure to handle.
            delete rec;
            throw std::runtime_error(CreateError<C>());
        }
        return rec;
    }

    // Counts one more string on `rec` when it is registered; returns `rec`.
    static Rec* Share(Rec* rec) {
        if (rec) {
            Registry<C>& reg = RegistryOf<C>();
            std::lock_guard<std::mutex> lock(reg.mutex);
            // An unregistered record is still returned and pointed at, but its count is left
            // alone. Release skips such records too, so the bookkeeping stays balanced.
            if (reg.records.count(rec)) {
                ++rec->count;
            }
        }
        return rec;
    }

    // Drops `self`'s hold on the record and deletes it when no string is left. The caller's
    // pointer is nulled first, so releasing twice does nothing the second time.
    static void Release(Rec*& rec, const void* self) {
        Rec* old = rec;
        rec = nullptr;
        if (!old) {
            return;
        }
        Rec* dead = nullptr;
        {
            Registry<C>& reg = RegistryOf<C>();
            std::lock_guard<std::mutex> lock(reg.mutex);
            // The lookup uses the address alone; the record's fields are not touched unless it is
            // found in the set.
            auto it = reg.records.find(old);
            if (it != reg.records.end()) {
                // Giving up ownership lets a remaining string adopt the record. If A creates a
                // text and B copies it, the count is 2 with owner A; after A releases, it is 1
                // with no owner, and B's next edit claims it in place.
                if (old->owner == self) {
                    old->owner = nullptr;
                }
                if (--old->count <= 0) {
                    reg.records.erase(it);
                    dead = old;
                }
            }
        }
        // The record has already left the registry, so it can be freed after the lock is dropped,
        // keeping the critical section short.
        delete dead;
    }

    // True when the record may be written in place by `self`, adopting it when
    // it has count 1 and no owner.
    static bool ClaimInPlace(Rec* rec, const void* self) {
        if (!rec) {
            return false;
        }
        Registry<C>& reg = RegistryOf<C>();
        std::lock_guard<std::mutex> lock(reg.mutex);
        // A count above 1 means another string would see the edit, and an unregistered record is
        // not this code's to change. Either way the caller must make a private copy.
        if (rec->count != 1 || !reg.records.count(rec)) {
            return false;
        }
        if (rec->owner == self) {
            return true;
        }
        if (rec->owner == nullptr) {
            rec->owner = self;
            return true;
        }
        return false;
    }

    // Makes `rec` a record that `self` may write into, keeping the text.
    static void MakeWritable(Rec*& rec, const void* self) {
        if (ClaimInPlace(rec, self)) {
            return;
        }
        // The copy is made before the release because it reads the old record's text. If Create
        // throws, `rec` is untouched and the string keeps its value. A null `rec` becomes an empty
        // record, so it is never null afterwards.
        Rec* fresh =
            rec ? Create(self, rec->text.data(), rec->text.size()) : Create(self, nullptr, 0);
        Release(rec, self);
        rec = fresh;
    }

    // Replaces the text by `n` units of `data` (n > 0), in place when allowed.
    static void Replace(Rec*& rec, const void* self, const C* data, size_t n) {
        if (ClaimInPlace(rec, self)) {
            rec->text.assign(data, n);  // std::basic_string copes with `data` inside itself
            return;
        }
        // Creating before releasing matters here too: `data` may point into the old record, which
        // the release might free.
        Rec* fresh = Create(self, data, n);
        Release(rec, self);
        rec = fresh;
    }

    static const C* Data(const Rec* rec) {
        // Strings without a record share this one terminator, so a caller gets a readable,
        // zero-terminated pointer and never null.
        static const C kEmpty[1] = {};
        return rec ? rec->text.c_str() : kEmpty;
    }

    static int32_t Length(const Rec* rec) {
        return rec ? static_cast<int32_t>(rec->text.size()) : 0;
    }

    // True when `p` points into the text of `rec`: such an argument is copied
    // before the record may be replaced.
    static bool PointsInto(const Rec* rec, const C* p) {
        if (!rec || !p) {
            return false;
        }
        const C* begin = rec->text.data();
        // One past the text is included so that a pointer to the terminator also counts as inside.
        const C* end = begin + rec->text.size() + 1;
        // std::less gives a consistent order even for pointers into unrelated arrays, which the
        // built-in comparison does not promise.
        return !std::less<const C*>()(p, begin) && std::less<const C*>()(p, end);
    }

    static void Append(Rec*& rec, const void* self, const C* text) {
        size_t n = TextLength(text);
        // Appending null or empty text returns before MakeWritable, so it neither creates a record
        // nor separates a shared one.
        if (n == 0) {
            return;
        }
        if (PointsInto(rec, text)) {
            // MakeWritable may release the record that `text` points into, so the units are taken
            // out first.
            Str copy(text, n);
            MakeWritable(rec, self);
            rec->text.append(copy);
            return;
        }
        MakeWritable(rec, self);
        rec->text.append(text, n);
    }

    // Bounds of a (start, count) range clamped to a text of `length` units:
    // a negative start shortens the count; the count is cut at the end.
    static bool Clamp(int32_t length, int32_t start, int32_t count, int32_t& from, int32_t& n) {
        // Worked in 64 bits so that adding a negative start to the count cannot overflow. With
        // length 10, start -2 and count 5 give from 0 and n 3; start 8 and count 5 give from 8 and
        // n 2.
        int64_t s = start;
        int64_t c = count;
        if (s < 0) {
            c += s;
            s = 0;
        }
        // An empty range returns false and leaves the outputs unset, so callers must test the
        // result before using them.
        if (c <= 0 || s >= length) {
            return false;
        }
        if (c > length - s) {
            c = length - s;
        }
        from = static_cast<int32_t>(s);
        n = static_cast<int32_t>(c);
        return true;
    }

    static int32_t Erase(Rec*& rec, const void* self, int32_t pos, int32_t count) {
        int32_t from = 0;
        int32_t n = 0;
        int32_t length = Length(rec);
        if (!Clamp(length, pos, count, from, n)) {
            return length;
        }
        // Erasing the whole text drops the record instead of copying a shared one only to empty
        // it. The string returns to the null state.
        if (n == length) {
            Release(rec, self);
            return 0;
        }
        // Reached only for a partial erase that removes something; an out-of-range request has
        // returned by now without separating a shared record.
        MakeWritable(rec, self);
        rec->text.erase(static_cast<size_t>(from), static_cast<size_t>(n));
        return Length(rec);
    }

    static bool Equal(const Rec* rec, const C* text, size_t n) {
        // Lengths are compared first, so the unit comparison stays within both texts. Zero units
        // inside a text take part like others.
        return static_cast<size_t>(Length(rec)) == n &&
               std::char_traits<C>::compare(Data(rec), text, n) == 0;
    }

    static JnStringRecordInfo Info(const Rec* rec) {
        JnStringRecordInfo info;
        // A string without a record reports the structure's default values.
        if (!rec) {
            return info;
        }
        Registry<C>& reg = RegistryOf<C>();
        // Owner, count and registration are read under one lock, so they describe the same moment.
        std::lock_guard<std::mutex> lock(reg.mutex);
        info.record = rec;
        info.owner = rec->owner;
        info.count = rec->count;
        info.registered = reg.records.count(rec) != 0;
        return info;
    }

    static size_t RegistrySize() {
        Registry<C>& reg = RegistryOf<C>();
        std::lock_guard<std::mutex> lock(reg.mutex);
        return reg.records.size();
    }
};

using CoreA = Core<char>;
using CoreW = Core<char16_t>;

[[noreturn]] void ThrowIndex() {
    throw std::out_of_range("Index is out of range");
}

[[noreturn]] void ThrowLastChar() {
    throw std::out_of_range("LastCharM error");
}

// Bytes the character starting at `i` takes (2 for a first byte, else 1).
int32_t SjisStep(const char* s, int32_t i) {
    return IsSjisLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
}

int32_t Utf8CountBytes(const char* s, int32_t length) {
    int32_t count = 0;
    // Kept in 64 bits because the last step may carry the index past `length`, which can be as
    // large as INT32_MAX.
    int64_t i = 0;
    while (i < length && s[i] != 0) {
        // Characters are counted by their first byte, so a sequence cut off by the end of the text
        // still counts as one.
        ++count;
        i += Utf8SequenceLength(static_cast<unsigned char>(s[i]));
    }
    return count;
}

// Parses an optional "-" and decimal digits, wrapping to 32 bits.
bool ParseInt(const char* s, int32_t length, int32_t& value) {
    if (length <= 0) {
        return false;
    }
    int32_t i = 0;
    bool negative = false;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    // Unsigned arithmetic makes the wrap well defined. "4294967295" becomes -1, and "-2147483648"
    // reaches the smallest value without a signed overflow.
    uint32_t v = 0;
    for (; i < length; ++i) {
        char c = s[i];
        if (c < '0' || c > '9') {
            // A stray character, including a space or "+", fails the parse and leaves `value` as
            // the caller set it.
            return false;
        }
        v = v * 10u + static_cast<uint32_t>(c - '0');
    }
    if (negative) {
        v = 0u - v;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// ---- Wide formatting ---------------------------------------------------

// Formats `format` as wide formatting does on Windows into `out`, keeping at
// most `limit` units. Numbers go through the C library's narrow formatting.
class WideFormatter {
public:
    WideFormatter(std::u16string& out, size_t limit) : out_(out), limit_(limit) {}

    // Copies plain units and handles one directive at a time: it parses flags, width, precision
    // and size, fetches the argument with the matching type, then writes through PutNumber or
    // PutPadded. Arguments are consumed strictly in order, so a wrong type for one would misread
    // those after it.
    void Run(const char16_t* f, va_list args) {
        va_list ap;
        // Works on a copy, so the caller's list stays where it was and remains the caller's to
        // end.
        va_copy(ap, args);
        // Stops as soon as the output is full; directives after that point are not parsed and
        // their arguments are not fetched.
        while (*f && !Full()) {
            if (*f != u'%') {
                Put(*f++);
                continue;
            }
            // Remembered so that an unknown conversion can be written back exactly as it appeared.
            const char16_t* specStart = f++;
            if (*f == u'%') {
                Put(u'%');
                ++f;
                continue;
            }
            // A narrow copy of the directive is rebuilt piece by piece for snprintf. Size letters
            // are left out and added later, to match the type the value is really passed as.
            std::string directive = "%";
            bool left = false;
            while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') {
                if (*f == u'-') {
                    // Kept separately from the directive because text and single characters are
                    // padded by PutPadded, which does not read it.
                    left = true;
                }
                directive += static_cast<char>(*f++);
            }
            int width = -1;
            if (*f == u'*') {
                width = va_arg(ap, int);
                ++f;
                // A negative width argument means left alignment with the positive width: -8 acts
                // like "-8" in the format. The smallest int has no positive counterpart, so it
                // becomes INT32_MAX.
                if (width < 0) {
                    left = true;
                    directive += '-';
                    width = width == INT32_MIN ? INT32_MAX : -width;
                }
            } else if (*f >= u'0' && *f <= u'9') {
                width = 0;
                while (*f >= u'0' && *f <= u'9') {
                    // Digits are ignored once the value exceeds 100000000. The largest reachable
                    // result is 1000000009, which fits an int.
                    width = width > 100000000 ? width : width * 10 + (*f - u'0');
                    ++f;
                }
            }
            if (width >= 0) {
                directive += std::to_string(width);
            }
            int precision = -1;
            if (*f == u'.') {
                ++f;
                // A "." without digits means precision 0, as opposed to -1 for no precision at
                // all.
                precision = 0;
                if (*f == u'*') {
                    precision = va_arg(ap, int);
                    ++f;
                } else {
                    while (*f >= u'0' && *f <= u'9') {
                        precision =
                            precision > 100000000 ? precision : precision * 10 + (*f - u'0');
                        ++f;
                    }
                }
                // A negative precision given through "*" is treated as if it were absent, so it is
                // not added to the directive.
                if (precision >= 0) {
                    directive += '.';
                    directive += std::to_string(precision);
                }
            }
            enum Size {
                kDefault,
                kChar,
                kShort,
                kLong,
                kLongLong,
                kIntMax,
                kSize,
                kPtrDiff,
                kLongDouble
            };
            Size size = kDefault;
            bool narrowText = false;
            bool wideText = false;
            // Consumes size prefixes until another character appears. One prefix may set both an
            // integer size and a text width, and the conversion letter decides which of them
            // matters.
            for (bool more = true; more;) {
                switch (*f) {
                    case u'h':
                        // A second "h" narrows short to char; below, a second "l" widens long to
                        // long long in the same way.
                        size = size == kShort ? kChar : kShort;
                        narrowText = true;
                        ++f;
                        break;
                    case u'l':
                        size = size == kLong ? kLongLong : kLong;
                        wideText = true;
                        ++f;
                        break;
                    case u'w':
                        wideText = true;
                        ++f;
                        break;
                    case u'L':
                        size = kLongDouble;
                        ++f;
                        break;
                    case u'j':
                        size = kIntMax;
                        ++f;
                        break;
                    case u'z':
                        size = kSize;
                        ++f;
                        break;
                    case u't':
                        size = kPtrDiff;
                        ++f;
                        break;
                    case u'I':
                        // The digits are tested left to right and stop at the first mismatch, so a
                        // format ending right after "I" is not read past its terminator. "I64"
                        // selects 64 bits, "I32" the default int, and a bare "I" the pointer-sized
                        // type.
                        if (f[1] == u'6' && f[2] == u'4') {
                            size = kLongLong;
                            f += 3;
                        } else if (f[1] == u'3' && f[2] == u'2') {
                            size = kDefault;
                            f += 3;
                        } else {
                            size = kPtrDiff;
                            ++f;
                        }
                        break;
                    default:
                        more = false;
                        break;
                }
            }
            char16_t conv = *f;
            // The format ended inside a directive. The unfinished part produces no output.
            if (conv == 0) {
                break;
            }
            ++f;
            switch (conv) {
                case u'd':
                case u'i': {
                    long long v;
                    // The type given to va_arg must match what the caller passed, so it is picked
                    // by size. The value is then widened to long long, and one "ll" directive
                    // serves these cases.
                    switch (size) {
                        case kLong:
                            v = va_arg(ap, long);
                            break;
                        case kLongLong:
                            v = va_arg(ap, long long);
                            break;
                        case kIntMax:
                            v = static_cast<long long>(va_arg(ap, intmax_t));
                            break;
                        case kSize:
                        case kPtrDiff:
                            v = static_cast<long long>(va_arg(ap, ptrdiff_t));
                            break;
                        case kShort:
                            // Variadic calls promote short to int, so an int is fetched and then
                            // cut: 65537 under "%hd" prints as 1.
                            v = static_cast<short>(va_arg(ap, int));
                            break;
                        case kChar:
                            v = static_cast<signed char>(va_arg(ap, int));
                            break;
                        default:
                            v = va_arg(ap, int);
                            break;
                    }
                    // For example, "%-5hd" reaches snprintf as "%-5lld", with flags and width
                    // intact.
                    PutNumber(directive + "ll" + static_cast<char>(conv), v);
                    break;
                }
                case u'u':
                case u'o':
                case u'x':
                case u'X': {
                    // Kept unsigned throughout so that narrowing does not extend a sign: -1 under
                    // "%hx" prints as ffff rather than a long run of f digits.
                    unsigned long long v;
                    switch (size) {
                        case kLong:
                            v = va_arg(ap, unsigned long);
                            break;
                        case kLongLong:
                            v = va_arg(ap, unsigned long long);
                            break;
                        case kIntMax:
                            v = static_cast<unsigned long long>(va_arg(ap, uintmax_t));
                            break;
                        case kSize:
                        case kPtrDiff:
                            v = static_cast<unsigned long long>(va_arg(ap, size_t));
                            break;
                        case kShort:
                            v = static_cast<unsigned short>(va_arg(ap, unsigned));
                            break;
                        case kChar:
                            v = static_cast<unsigned char>(va_arg(ap, unsigned));
                            break;
                        default:
                            v = va_arg(ap, unsigned);
                            break;
                    }
                    PutNumber(directive + "ll" + static_cast<char>(conv), v);
                    break;
                }
                case u'e':
                case u'E':
                case u'f':
                case u'F':
                case u'g':
                case u'G':
                case u'a':
                case u'A':
                    // float arguments arrive promoted to double, so long double is the one size
                    // that needs a different fetch and its own "L" directive.
                    if (size == kLongDouble) {
                        PutNumber(directive + "L" + static_cast<char>(conv),
                                  va_arg(ap, long double));
                    } else {
                        PutNumber(directive + static_cast<char>(conv), va_arg(ap, double));
                    }
                    break;
                case u'p':
                    PutNumber(directive + "p", va_arg(ap, void*));
                    break;
                case u'c':
                case u'C': {
                    int v = va_arg(ap, int);
                    // Windows wide formatting swaps the defaults: "%c" takes a wide character
                    // unless "h" precedes it, and "%C" takes a narrow one unless "l" or "w" does.
                    // "%s" and "%S" follow the same rule below.
                    bool narrow = conv == u'C' ? !wideText : narrowText;
                    char16_t unit = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                           : static_cast<char16_t>(v);
                    // Bytes below 0x80 map straight to the same unit. Higher ones depend on the
                    // ANSI code page, and a byte that does not convert to exactly one unit shows
                    // as a question mark.
                    if (narrow && static_cast<unsigned char>(v) >= 0x80) {
                        char bytes[2] = {static_cast<char>(v), 0};
                        char16_t wide[2] = {};
                        unit = AnsiToWide(bytes, wide, 2) == 1 ? wide[0] : u'?';
                    }
                    PutPadded(&unit, 1, width, left);
                    break;
                }
                case u's':
                case u'S': {
                    bool narrow = conv == u'S' ? !wideText : narrowText;
                    std::u16string converted;
                    const char16_t* text;
                    size_t n;
                    if (narrow) {
                        const char* a = va_arg(ap, const char*);
                        if (!a) {
                            a = "(null)";
                        }
                        // The first call measures and the second fills, with one extra unit of
                        // room that is trimmed afterwards. Text that gives no length is formatted
                        // as empty.
                        int32_t need = AnsiToWide(a, nullptr, 0);
                        if (need > 0) {
                            converted.resize(static_cast<size_t>(need) + 1);
                            AnsiToWide(a, converted.data(), need + 1);
                            converted.resize(static_cast<size_t>(need));
                        }
                        text = converted.c_str();
                        n = converted.size();
                    } else {
                        text = va_arg(ap, const char16_t*);
                        if (!text) {
                            text = u"(null)";
                        }
                        n = 0;
                        while (text[n] && (precision < 0 || n < static_cast<size_t>(precision))) {
                            ++n;
                        }
                    }
                    // For converted narrow text the precision cuts after conversion, so it counts
                    // UTF-16 units and not source bytes.
                    if (precision >= 0 && n > static_cast<size_t>(precision)) {
                        n = static_cast<size_t>(precision);
                    }
                    PutPadded(text, n, width, left);
                    break;
                }
                case u'n':
                    (void)va_arg(ap,
                                 int*);  // never written: a format must not store through arguments
                    // The argument is still fetched, which keeps later directives aligned with
                    // their own arguments.
                    break;
                // The raw text is repeated, so "%5y" comes out as "%5y"; a "*" shows as a star
                // even though its argument has been consumed.
                default:
                    // Unknown conversion: written out as it stands.
                    for (const char16_t* p = specStart; p < f; ++p) {
                        Put(*p);
                    }
                    break;
            }
        }
        va_end(ap);
    }

private:
    bool Full() const { return out_.size() >= limit_; }

    void Put(char16_t c) {
        if (!Full()) {
            out_.push_back(c);
        }
    }

    // Formats one value through snprintf and widens the result. The type of `value` must agree
    // with the directive the caller built, since snprintf cannot check it.
    template <class T>
    void PutNumber(const std::string& directive, T value) {
        char buf[kFormatLimit + 1];
        int n = std::snprintf(buf, sizeof buf, directive.c_str(), value);
        if (n < 0) {
            return;
        }
        // snprintf returns the length the full text would have had. A width of 2000 returns 2000
        // while the buffer holds 1024 characters, so the copy is limited to those.
        size_t len = static_cast<size_t>(n) < kFormatLimit ? static_cast<size_t>(n) : kFormatLimit;
        for (size_t i = 0; i < len && !Full(); ++i) {
            // Going through unsigned char keeps a byte of 0x80 or above from turning into a unit
            // such as 0xFF80.
            Put(static_cast<char16_t>(static_cast<unsigned char>(buf[i])));
        }
    }

    void PutPadded(const char16_t* text, size_t n, int width, bool left) {
        // Width 5 with 3 units of text gives 2 spaces; a width no larger than the text gives none
        // and never cuts. Padding is with spaces even if the directive carried a "0" flag.
        size_t pad =
            width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
        if (!left) {
            // Testing for a full output in the loop ends it early when a directive asks for an
            // enormous width.
            for (size_t i = 0; i < pad && !Full(); ++i) {
                Put(u' ');
            }
        }
        for (size_t i = 0; i < n && !Full(); ++i) {
            Put(text[i]);
        }
        if (left) {
            for (size_t i = 0; i < pad && !Full(); ++i) {
                Put(u' ');
            }
        }
    }

    std::u16string& out_;
    size_t limit_;
};

}  // namespace

// ---- JnStringA ---------------------------------------------------------

JnStringA::JnStringA(const char* text) {
    size_t n = TextLength(text);
    // Null and empty text leave the record pointer null, so an empty string costs no allocation.
    if (n > 0) {
        rec_ = CoreA::Create(this, text, n);
    }
}

// Shares the record without taking ownership; whichever string is edited first separates from the
// other.
JnStringA::JnStringA(const JnStringA& other) : rec_(CoreA::Share(other.rec_)) {}

JnStringA::~JnStringA() {
    CoreA::Release(rec_, this);
}

JnStringA JnStringA::FromBuffer(const char* bytes, int32_t length) {
    JnStringA s;
    // The length is taken as given and no terminator is searched for, so the bytes may contain
    // zeros. Null or a length of 0 or less gives an empty string.
    if (bytes && length > 0) {
        s.rec_ = CoreA::Create(&s, bytes, static_cast<size_t>(length));
    }
    return s;
}

JnStringA& JnStringA::operator=(const JnStringA& other) {
    // Covers self-assignment and two strings already sharing a record; the counts are right as
    // they are.
    if (other.rec_ != rec_) {
        JnTextRecord<char>* shared = CoreA::Share(other.rec_);
        CoreA::Release(rec_, this);
        rec_ = shared;
    }
    return *this;
}

void JnStringA::Assign(const char* text) {
    size_t n = TextLength(text);
    if (n == 0) {
        Release();
        return;
    }
    // `text` may point into this string's own buffer, because Replace copies it before giving up
    // the old record.
    CoreA::Replace(rec_, this, text, n);
}

void JnStringA::Release() {
    CoreA::Release(rec_, this);
}

void JnStringA::Clear() {
    CoreA::Release(rec_, this);
}

const char* JnStringA::CStr() const {
    return CoreA::Data(rec_);
}

int32_t JnStringA::Length() const {
    return CoreA::Length(rec_);
}

void JnStringA::MakeWritable() {
    // Afterwards rec_ is not null and belongs to this string alone, which Insert, CharPtrAt and
    // FormatV depend on when they use it directly.
    CoreA::MakeWritable(rec_, this);
}

JnStringA& JnStringA::operator+=(const char* text) {
    CoreA::Append(rec_, this, text);
    return *this;
}

void JnStringA::AppendSpace() {
    CoreA::Append(rec_, this, " ");
}

JnStringA JnStringA::Concat(const JnStringA& other) const {
    // The result begins by sharing this string's record, and appending then moves it to a private
    // copy, so the original is unchanged.
    JnStringA result(*this);
    result += other.CStr();
    return result;
}

JnStringA JnStringA::ConcatText(const char* text) const {
    JnStringA result(*this);
    result += text;
    return result;
}

JnStringA JnStringA::Mid(int32_t start, int32_t count) const {
    int32_t from = 0;
    int32_t n = 0;
    if (!CoreA::Clamp(Length(), start, count, from, n)) {
        return JnStringA();
    }
    // The range was clamped to the text, so a request reaching past either end yields the part
    // that exists. Offsets count bytes and may split a double-byte character.
    return FromBuffer(CStr() + from, n);
}

JnStringA StrLeftThrough(const JnStringA& text, int32_t i) {
    if (i < 0 || text.Length() == 0) {
        return JnStringA();
    }
    int32_t last = text.Length() - 1;
    if (i > last) {
        i = last;
    }
    // The index is inclusive: "abcd" with i 1 gives "ab". An index past the end gives the whole
    // text.
    return JnStringA::FromBuffer(text.CStr(), i + 1);
}

JnStringA StrRightFrom(const JnStringA& text, int32_t i) {
    if (i < 0) {
        i = 0;
    }
    if (i >= text.Length()) {
        return JnStringA();
    }
    // Starts at the given byte: "abcd" with i 2 gives "cd".
    return JnStringA::FromBuffer(text.CStr() + i, text.Length() - i);
}

int32_t JnStringA::EraseFront(int32_t n) {
    if (n <= 0) {
        return Length();
    }
    return CoreA::Erase(rec_, this, 0, n);
}

int32_t JnStringA::Erase(int32_t pos, int32_t count) {
    return CoreA::Erase(rec_, this, pos, count);
}

int32_t JnStringA::Insert(int32_t pos, const char* text) {
    size_t n = TextLength(text);
    if (n == 0) {
        return Length();
    }
    int32_t length = Length();
    // Positions outside the text are pulled to the nearest end, so -3 inserts at the front and 99
    // appends to a short string.
    size_t at = pos < 0 ? 0 : static_cast<size_t>(pos > length ? length : pos);
    std::string copy;
    // Inserting part of the string into itself needs a separate copy, as MakeWritable can free the
    // source and the insertion can move it.
    if (CoreA::PointsInto(rec_, text)) {
        copy.assign(text, n);
        text = copy.c_str();
    }
    MakeWritable();
    rec_->text.insert(at, text, n);
    return Length();
}

JnStringA JnStringA::Trim() const {
    const char* s = CStr();
    int32_t begin = 0;
    int32_t end = Length();
    // Cuts control characters and spaces. The cast matters: where char is signed, bytes of 0x80
    // and above would be negative and be trimmed as well.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) {
        --end;
    }
    return FromBuffer(s + begin, end - begin);
}

namespace {

// Changes the ASCII letters from `from` to `to` (inclusive, 'A'-'Z' or
// 'a'-'z') by `delta`, stepping over double-byte characters; the string is
// made writable only when a letter changes.
void ChangeCase(JnStringA& s, char from, char to, int delta) {
    const char* text = s.CStr();
    int32_t length = s.Length();
    int32_t first = -1;
    // The second byte of a Shift-JIS character can have the value of an ASCII letter, as in 0x83
    // 0x41. Stepping by whole characters keeps such bytes from being changed.
    for (int32_t i = 0; i < length; i += SjisStep(text, i)) {
        if (text[i] >= from && text[i] <= to) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        return;
    }
    s.MakeWritable();
    // `text` may refer to a released record by now, so the writable pointer is fetched afresh. It
    // is moved back to the start so that the indexes from the first pass still apply.
    char* w = s.CharPtrAt(first);
    w -= first;
    // `first` is a character boundary found by the walk above, so the stepping resumes there
    // without going out of phase.
    for (int32_t i = first; i < length; i += SjisStep(w, i)) {
        if (w[i] >= from && w[i] <= to) {
            w[i] = static_cast<char>(w[i] + delta);
        }
    }
}

}  // namespace

void JnStringA::ToLower() {
    ChangeCase(*this, 'A', 'Z', 'a' - 'A');
}

void JnStringA::ToUpper() {
    ChangeCase(*this, 'a', 'z', 'A' - 'a');
}

bool JnStringA::EqualsString(const JnStringA& other) const {
    // Passes the stored length, so texts with zero bytes inside are compared in full.
    return CoreA::Equal(rec_, other.CStr(), static_cast<size_t>(other.Length()));
}

bool JnStringA::Equals(const char* text) const {
    // Null is treated as empty text and therefore equals an empty string.
    return CoreA::Equal(rec_, text ? text : "", TextLength(text));
}

char JnStringA::CharAt(int32_t i) const {
    if (i < 0 || i >= Length()) {
        ThrowIndex();
    }
    return CStr()[i];
}

char* JnStringA::CharPtrAt(int32_t i) {
    if (i < 0 || i >= Length()) {
        ThrowIndex();
    }
    // Write through the result at once: a copy of the string taken later shares the same record
    // and would see the writes, and an edit that grows or replaces the text invalidates the
    // pointer.
    MakeWritable();
    return rec_->text.data() + i;
}

const char* JnStringA::LastCharM() const {
    int32_t length = Length();
    if (length == 0) {
        ThrowLastChar();
    }
    // A final byte that is the second half of a character moves the result back one. CharKind
    // gives 2 only when a byte precedes it, so the index cannot go below 0.
    int32_t last = CharKind(length - 1) == 2 ? length - 2 : length - 1;
    return CStr() + last;
}

// Classifies a byte as 0 for a single byte or an index out of range, 1 for the first half of a
// double-byte character and 2 for the second half, without walking from the start.
int JnStringA::CharKind(int32_t i) const {
    if (i < 0 || i >= Length()) {
        return 0;
    }
    const char* s = CStr();
    int32_t run = 0;
    for (int32_t j = i - 1; j >= 0 && IsSjisLeadByte(static_cast<unsigned char>(s[j])); --j) {
        ++run;
    }
    // Lead-range bytes directly before `i` pair up among themselves, so an odd run leaves one
    // whose partner is `i`. In 0x83 0x83 0x41, the last byte has a run of 2 and stands alone,
    // while the middle one has a run of 1 and is a second half.
    if (run % 2 == 1) {
        return 2;
    }
    return IsSjisLeadByte(static_cast<unsigned char>(s[i])) ? 1 : 0;
}

int32_t JnStringA::Find(const char* text) const {
    size_t n = TextLength(text);
    // Empty or null text is never found here, whereas FindBytes reports it at 0.
    if (n == 0) {
        return -1;
    }
    const char* s = CStr();
    int32_t length = Length();
    for (int32_t i = 0; i < length; i += SjisStep(s, i)) {
        // The remaining length is checked before memcmp so that it does not read past the text.
        // Candidates start on character boundaries, so a match cannot begin in the middle of a
        // double-byte character.
        if (static_cast<size_t>(length - i) >= n && std::memcmp(s + i, text, n) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t JnStringA::FindBytes(const char* text) const {
    size_t n = TextLength(text);
    std::string_view hay(CStr(), static_cast<size_t>(Length()));
    // A plain byte search: unlike Find, it can match starting at the second half of a double-byte
    // character.
    size_t at = hay.find(std::string_view(text ? text : "", n));
    return at == std::string_view::npos ? -1 : static_cast<int32_t>(at);
}

int32_t JnStringA::FindLastOf(const char* set) const {
    if (!set || !*set) {
        return 0;
    }
    const char* s = CStr();
    int32_t length = Length();
    int32_t found = 0;
    for (int32_t i = 0; i < length; i += SjisStep(s, i)) {
        // strchr also finds the set's own terminator, so a zero byte in the text is excluded
        // first.
        if (s[i] != 0 && std::strchr(set, s[i])) {
            found = i;
        }
    }
    // A result of 0 means either that nothing matched or that the match is at the first byte;
    // callers needing the difference must look at that byte.
    return found;
}

int32_t JnStringA::ToInt() const {
    int32_t value = 0;
    // Empty text and stray characters both throw; ToIntDef accepts the same texts but returns its
    // default instead.
    if (!ParseInt(CStr(), Length(), value)) {
        throw std::invalid_argument("ToInt error");
    }
    return value;
}

int32_t JnStringA::ToIntDef(int32_t def) const {
    int32_t value = 0;
    return ParseInt(CStr(), Length(), value) ? value : def;
}

void JnStringA::FormatV(const char* format, va_list args) {
    char buf[kFormatLimit + 1];
    // Output goes to a local buffer first, so an argument may point into the string being
    // formatted.
    int n = std::vsnprintf(buf, sizeof buf, format ? format : "", args);
    // vsnprintf returns the untruncated length or a negative value on error. 3000 is stored as
    // 1024 characters, and an error as empty text.
    size_t len =
        n <= 0 ? 0
               : (static_cast<size_t>(n) < kFormatLimit ? static_cast<size_t>(n) : kFormatLimit);
    // Ensures there is a record to assign to. An empty result therefore leaves an empty record
    // here, not the null state that Assign leaves.
    MakeWritable();
    rec_->text.assign(buf, len);
}

void JnStringA::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

JnStringA& JnStringA::Sprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

bool JnStringA::IsBreakCharAt(int32_t i) const {
    if (i < 0 || i >= Length()) {
        return false;
    }
    char c = CStr()[i];
    // No check for double-byte characters is needed, since Shift-JIS second bytes start at 0x40,
    // above these three controls.
    return c == '\t' || c == '\n' || c == '\r';
}

bool JnStringA::AssignWide(const char16_t* text) {
    // Null or empty input fails and keeps the current text, unlike Assign, which clears the
    // string.
    if (!text || !*text) {
        return false;
    }
    int32_t need = WideToAnsi(text, nullptr, 0);
    if (need <= 0) {
        return false;
    }
    std::vector<char> buf(static_cast<size_t>(need) + 1);
    // The second pass must produce the measured length. The string is changed only after that, so
    // a failed conversion keeps the old value.
    if (WideToAnsi(text, buf.data(), need + 1) != need) {
        return false;
    }
    CoreA::Replace(rec_, this, buf.data(), static_cast<size_t>(need));
    return true;
}

bool JnStringA::AssignUtf8FromWide(const char16_t* text) {
    size_t units = TextLength(text);
    // The converter takes a signed 32-bit length, so longer text is refused before the cast below.
    if (units == 0 || units > INT32_MAX) {
        return false;
    }
    int32_t n = static_cast<int32_t>(units);
    int32_t need = Utf16ToUtf8(text, n, nullptr, 0);
    if (need <= 0) {
        return false;
    }
    std::vector<char> buf(static_cast<size_t>(need) + 1);
    if (Utf16ToUtf8(text, n, buf.data(), need + 1) != need) {
        return false;
    }
    CoreA::Replace(rec_, this, buf.data(), static_cast<size_t>(need));
    return true;
}

bool JnStringA::AssignUtf8FromAnsi(const char* text) {
    // ANSI text reaches UTF-8 by way of UTF-16. A failure in either half returns false with this
    // string unchanged.
    JnStringW wide;
    if (!wide.AssignAnsi(text)) {
        return false;
    }
    return AssignUtf8FromWide(wide.CStr());
}

JnStringW JnStringA::Utf8ToWide() const {
    JnStringW result;
    int32_t length = Length();
    int32_t need = Utf8ToUtf16(CStr(), length, nullptr, 0);
    if (need <= 0) {
        return result;
    }
    std::vector<char16_t> buf(static_cast<size_t>(need) + 1);
    if (Utf8ToUtf16(CStr(), length, buf.data(), need + 1) != need) {
        return result;
    }
    // The record is installed directly because `result` still holds none, so nothing needs
    // releasing. The explicit length keeps converted zero units.
    result.rec_ = CoreW::Create(&result, buf.data(), static_cast<size_t>(need));
    return result;
}

JnStringA JnStringA::Utf8ToAnsi() const {
    JnStringA result;
    JnStringW wide = Utf8ToWide();
    if (wide.Length() > 0) {
        // A failed conversion leaves `result` empty, so callers see empty text rather than an
        // error.
        result.AssignWide(wide.CStr());
    }
    return result;
}

JnStringA JnStringA::Utf8ToSjis() const {
    return Utf8ToAnsi();
}

int32_t JnStringA::Utf8Length() const {
    return Utf8CountBytes(CStr(), Length());
}

int32_t Utf8CharCount(const char* text) {
    if (!text) {
        return 0;
    }
    size_t n = std::strlen(text);
    // Length is capped at INT32_MAX to fit the counter's signed parameter; characters beyond that
    // are not counted.
    return Utf8CountBytes(text, n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

// Walks the text character by character from the start. The walk stops at a
// zero byte (giving its position) or at the end (giving the end, never beyond
// the text even when the last sequence is cut).
int32_t JnStringA::Utf8CharStart(int32_t i) const {
    const char* s = CStr();
    int32_t length = Length();
    int64_t pos = 0;
    while (pos < length && s[pos] != 0) {
        int64_t next = pos + Utf8SequenceLength(static_cast<unsigned char>(s[pos]));
        // The first character whose end lies beyond `i` contains it. If a 3-byte character begins
        // at 4, then indexes 4, 5 and 6 all give 4.
        if (i < next) {
            return static_cast<int32_t>(pos);
        }
        pos = next;
    }
    return static_cast<int32_t>(pos < length ? pos : length);
}

// ---- JnStringW ---------------------------------------------------------

JnStringW::JnStringW(const char16_t* text) {
    size_t n = TextLength(text);
    if (n > 0) {
        rec_ = CoreW::Create(this, text, n);
    }
}

JnStringW::JnStringW(const JnStringW& other) : rec_(CoreW::Share(other.rec_)) {}

JnStringW::~JnStringW() {
    CoreW::Release(rec_, this);
}

JnStringW JnStringW::FromAnsiText(const char* text) {
    JnStringW s;
    // The result of the conversion is not checked: null, empty or unconvertible text simply gives
    // an empty string.
    s.AssignAnsi(text);
    return s;
}

JnStringW JnStringW::FromStringA(const JnStringA& text) {
    return FromAnsiText(text.CStr());
}

JnStringW& JnStringW::operator=(const JnStringW& other) {
    // Strings already on the same record, self-assignment included, need no change to the count.
    if (other.rec_ != rec_) {
        JnTextRecord<char16_t>* shared = CoreW::Share(other.rec_);
        CoreW::Release(rec_, this);
        rec_ = shared;
    }
    return *this;
}

void JnStringW::Assign(const char16_t* text) {
    size_t n = TextLength(text);
    if (n == 0) {
        Release();
        return;
    }
    CoreW::Replace(rec_, this, text, n);
}

bool JnStringW::AssignAnsi(const char* text) {
    // As in JnStringA::AssignWide, empty input is a failure that keeps the current text.
    if (!text || !*text) {
        return false;
    }
    int32_t need = AnsiToWide(text, nullptr, 0);
    if (need <= 0) {
        return false;
    }
    std::vector<char16_t> buf(static_cast<size_t>(need) + 1);
    if (AnsiToWide(text, buf.data(), need + 1) != need) {
        return false;
    }
    // The converted text sits in a buffer of its own, so Replace may reuse this string's record in
    // place.
    CoreW::Replace(rec_, this, buf.data(), static_cast<size_t>(need));
    return true;
}

void JnStringW::Release() {
    CoreW::Release(rec_, this);
}

void JnStringW::Clear() {
    CoreW::Release(rec_, this);
}

const char16_t* JnStringW::CStr() const {
    return CoreW::Data(rec_);
}

int32_t JnStringW::Length() const {
    return CoreW::Length(rec_);
}

void JnStringW::MakeWritable() {
    CoreW::MakeWritable(rec_, this);
}

JnStringW& JnStringW::operator+=(const char16_t* text) {
    CoreW::Append(rec_, this, text);
    return *this;
}

JnStringW JnStringW::Concat(const JnStringW& other) const {
    JnStringW result(*this);
    result += other.CStr();
    return result;
}

JnStringW JnStringW::ConcatText(const char16_t* text) const {
    JnStringW result(*this);
    result += text;
    return result;
}

JnStringW JnStringW::Left(int32_t count) const {
    JnStringW result;
    if (count <= 0 || Length() == 0) {
        return result;
    }
    // `count` is in 16-bit units and is cut to the length; a surrogate pair counts as two.
    int32_t n = count < Length() ? count : Length();
    result.rec_ = CoreW::Create(&result, CStr(), static_cast<size_t>(n));
    return result;
}

int32_t JnStringW::Erase(int32_t pos, int32_t count) {
    return CoreW::Erase(rec_, this, pos, count);
}

char16_t JnStringW::CharAt(int32_t i) const {
    if (i < 0 || i >= Length()) {
        ThrowIndex();
    }
    return CStr()[i];
}

char16_t* JnStringW::CharPtrAt(int32_t i) {
    if (i < 0 || i >= Length()) {
        ThrowIndex();
    }
    // As with the narrow string, the pointer is good until the text is next changed, and a copy
    // made meanwhile would share what is written through it.
    MakeWritable();
    return rec_->text.data() + i;
}

int JnStringW::CharKind(int32_t i) const {
    if (i < 0 || i >= Length()) {
        return 0;
    }
    char16_t u = CStr()[i];
    // High surrogates give 1 and low ones 2, judged by the unit alone. No neighbour needs checking
    // because the two ranges do not overlap.
    if (u >= 0xD800 && u <= 0xDBFF) {
        return 1;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
        return 2;
    }
    return 0;
}

const char16_t* JnStringW::LastCharM() const {
    int32_t length = Length();
    if (length == 0) {
        ThrowLastChar();
    }
    int32_t last = length - 1;
    // Steps back over a low surrogate so that the result points at the start of the pair. A text
    // consisting of one lone low surrogate stays at index 0.
    if (length >= 2 && CharKind(last) == 2) {
        last = length - 2;
    }
    return CStr() + last;
}

int32_t JnStringW::FindLastOf() const {
    const char16_t* s = CStr();
    int32_t length = Length();
    int32_t found = 0;
    for (int32_t i = 0; i < length;) {
        char16_t u = s[i];
        // Finds the last path separator or drive colon: in C:\a\b the result is 4. As in the
        // narrow version, 0 also stands for no match.
        if (u == u'\\' || u == u':') {
            found = i;
        }
        bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 &&
                    s[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
    }
    return found;
}

void JnStringW::FormatV(const char16_t* format, va_list args) {
    std::u16string out;
    out.reserve(64);
    // The text is collected in `out` before the record is touched, so the format or an argument
    // may point into this string.
    WideFormatter(out, kFormatLimit).Run(format ? format : u"", args);
    MakeWritable();
    rec_->text.assign(out);
}

void JnStringW::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

JnStringW& JnStringW::Sprintf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

// ---- Probe -------------------------------------------------------------

JnStringRecordInfo JnStringProbe::Info(const JnStringA& s) {
    return CoreA::Info(s.rec_);
}

JnStringRecordInfo JnStringProbe::Info(const JnStringW& s) {
    return CoreW::Info(s.rec_);
}

size_t JnStringProbe::RegistrySizeA() {
    return CoreA::RegistrySize();
}

size_t JnStringProbe::RegistrySizeW() {
    return CoreW::RegistrySize();
}

void JnStringProbe::FailNextCreations(int n) {
    // Negative requests count as 0, which also cancels failures still pending. The counter is
    // shared by both widths.
    g_failCreations.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

// Builds a record that is deliberately not entered in the registry, so the strings pointing at it
// neither count it, write into it in place nor delete it.
JnStringProbe::ForeignA::ForeignA(const char* text) : rec_(new JnTextRecord<char>) {
    rec_->text = text ? text : "";
    rec_->owner = nullptr;
    rec_->count = 1;
}

JnStringProbe::ForeignA::~ForeignA() {
    // The record belongs to this object alone, so it must outlive the use of its text by attached
    // strings.
    delete rec_;
}

void JnStringProbe::ForeignA::AttachTo(JnStringA& s) {
    // The string's former record is given up first, because the pointer below is overwritten
    // without any counting.
    s.Release();
    s.rec_ = rec_;
}

JnStringProbe::ForeignW::ForeignW(const char16_t* text) : rec_(new JnTextRecord<char16_t>) {
    rec_->text = text ? text : u"";
    rec_->owner = nullptr;
    rec_->count = 1;
}

JnStringProbe::ForeignW::~ForeignW() {
    // Frees the unregistered record itself, as Release on an attached string leaves it alone.
    delete rec_;
}

void JnStringProbe::ForeignW::AttachTo(JnStringW& s) {
    s.Release();
    // Attaching does not raise the count, so it stays at 1 however many strings are attached.
    s.rec_ = rec_;
}
