#pragma once

// The engine's narrow and wide strings.
//
// A string is one pointer to a shared, reference-counted text record, or none
// for the empty string. Copies share the record; a string takes a record of
// its own before any change (copy on write). Every live record is entered in
// a process-wide registry per width, and a string looks its record up there
// before it counts, adopts or frees it. A record that is not in the registry
// is foreign: copying it does not count it, releasing it does nothing, and the
// first write replaces it by a new record.
//
// A record also names an owner: the one string allowed to write into it in
// place. Before a change a string writes in place when the record has count 1
// and the string as owner, adopts a record of count 1 without owner, and in
// every other case copies the text into a new record of its own.
//
// Narrow strings hold code page 932 (Shift-JIS) text, or UTF-8 for scenario
// and message text; wide strings hold UTF-16 in `char16_t` units. Positions
// and lengths are signed 32-bit counts of bytes (narrow) or units (wide).
//
// Thread rule: the registries are guarded by a lock, so strings on different
// threads may share records freely. One string object must not be changed or
// released by one thread while another uses it.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

template <class C>
struct JnTextRecord;

class JnStringW;
class JnStringProbe;

class JnStringA {
public:
    // InitEmpty: the empty string, without a record.
    JnStringA() noexcept = default;
    // A new record holding a copy of `text` (a terminated text); an empty or
    // null text gives no record.
    JnStringA(const char* text);  // NOLINT(google-explicit-constructor): used like a text
    // CopyConstruct: shares the other string's record.
    JnStringA(const JnStringA& other);
    ~JnStringA();

    // A new record holding `length` bytes from `bytes`; a length of 0 or less
    // gives no record.
    static JnStringA FromBuffer(const char* bytes, int32_t length);

    // Shares the other string's record (nothing happens when it is already this one's).
    JnStringA& operator=(const JnStringA& other);
    // Replaces the text by a copy of `text`; an empty text releases the record.
    void Assign(const char* text);
    // Both release the record and leave the string empty.
    void Release();
    void Clear();

    // The terminated text; an empty text for a string without a record. Valid
    // until the string changes or is released.
    const char* CStr() const;
    // Number of bytes, without the terminating zero.
    int32_t Length() const;
    bool IsEmpty() const { return Length() == 0; }

    // Gives the string a record of its own that it may write into in place.
    void MakeWritable();

    JnStringA& operator+=(const char* text);
    // Appends one blank.
    void AppendSpace();
    // New strings: this text followed by the other.
    JnStringA Concat(const JnStringA& other) const;
    JnStringA ConcatText(const char* text) const;

    // Substring. A negative start is moved to 0 and shortens the count by as
    // much; the count is cut at the end; a count of 0 or less gives the empty string.
    JnStringA Mid(int32_t start, int32_t count) const;
    // Removes the first `n` bytes (cut to the length). Returns the new length;
    // an empty result releases the record.
    int32_t EraseFront(int32_t n);
    // Removes `count` bytes at `pos`, clamped as `Mid`. Returns the new length;
    // an empty result releases the record.
    int32_t Erase(int32_t pos, int32_t count);
    // Inserts `text` at `pos` (clamped to 0 through the length). Returns the new length.
    int32_t Insert(int32_t pos, const char* text);
    // New string without the leading and trailing bytes of value 32 or less.
    JnStringA Trim() const;
    // Change the ASCII letters in place, stepping over double-byte characters.
    void ToLower();
    void ToUpper();

    // True when length and bytes are equal (no record equals the empty text).
    bool EqualsString(const JnStringA& other) const;
    bool Equals(const char* text) const;

    // Byte `i`; outside 0 to length-1 throws std::out_of_range("Index is out of range").
    char CharAt(int32_t i) const;
    // Makes the string writable and points at byte `i` (same check and error).
    char* CharPtrAt(int32_t i);
    // First byte of the last character (length-2 when the last byte is the
    // second byte of a double-byte character); an empty string throws
    // std::out_of_range("LastCharM error").
    const char* LastCharM() const;
    // 0 single-byte character, 1 first byte of a double-byte character, 2 its
    // second byte; 0 outside the text.
    int CharKind(int32_t i) const;

    // First character start where `text` occurs; -1 when absent or `text` is empty.
    int32_t Find(const char* text) const;
    // First byte position of `text` at any alignment; -1 when absent.
    int32_t FindBytes(const char* text) const;
    // Position of the last character start whose byte is in `set`; 0 when none.
    int32_t FindLastOf(const char* set) const;

    // An optional "-" followed by decimal digits only, wrapped to 32 bits; "-"
    // alone gives 0. Anything else (also an empty text) throws
    // std::invalid_argument("ToInt error").
    int32_t ToInt() const;
    // The same, giving `def` where `ToInt` throws.
    int32_t ToIntDef(int32_t def) const;

    // Replaces the text by printf-style output, of which at most the first
    // 1024 bytes are kept. Empty output leaves an empty record.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    JnStringA& Sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    // True when byte `i` is a tab, line feed or carriage return; false outside the text.
    bool IsBreakCharAt(int32_t i) const;

    // Converts a terminated UTF-16 text to code page 932 and stores it; false,
    // with the string unchanged, when the text is empty or a character fails.
    bool AssignWide(const char16_t* text);
    // Encodes a terminated UTF-16 text to UTF-8 and stores it; false, with the
    // string unchanged, when it is empty or the encoding fails.
    bool AssignUtf8FromWide(const char16_t* text);
    // Code page 932 text through UTF-16 to UTF-8, stored; false, with the
    // string unchanged, when it is empty or a conversion fails.
    bool AssignUtf8FromAnsi(const char* text);
    // The UTF-8 content decoded to UTF-16 (empty when it decodes to nothing or fails).
    JnStringW Utf8ToWide() const;
    // The UTF-8 content converted through UTF-16 to code page 932 (empty on failure).
    JnStringA Utf8ToAnsi() const;
    // The same as `Utf8ToAnsi`: conversions do not depend on the C locale.
    JnStringA Utf8ToSjis() const;
    // Number of UTF-8 characters, stepping by the sequence length of each
    // first byte and stopping at a zero byte or the end.
    int32_t Utf8Length() const;
    // Byte position where the UTF-8 character holding byte `i` starts, found by
    // walking from the start by sequence lengths. A zero byte ends the walk at
    // its own position; a position at or beyond the end gives the end of the
    // last character (never beyond the text); 0 for an empty text.
    int32_t Utf8CharStart(int32_t i) const;

private:
    friend class JnStringProbe;
    JnTextRecord<char>* rec_ = nullptr;
};

class JnStringW {
public:
    JnStringW() noexcept = default;
    // A new record holding a copy of a terminated UTF-16 text; empty gives no record.
    JnStringW(const char16_t* text);  // NOLINT(google-explicit-constructor): used like a text
    JnStringW(const JnStringW& other);
    ~JnStringW();

    // Converted from terminated code page 932 text; empty (or failing) input
    // gives the empty string.
    static JnStringW FromAnsiText(const char* text);
    static JnStringW FromStringA(const JnStringA& text);

    JnStringW& operator=(const JnStringW& other);
    void Assign(const char16_t* text);
    // Converts code page 932 text and stores it; false, leaving the string
    // unchanged, when the input is empty or the conversion fails.
    bool AssignAnsi(const char* text);
    void Release();
    void Clear();

    const char16_t* CStr() const;
    int32_t Length() const;
    bool IsEmpty() const { return Length() == 0; }

    void MakeWritable();

    JnStringW& operator+=(const char16_t* text);
    JnStringW Concat(const JnStringW& other) const;
    JnStringW ConcatText(const char16_t* text) const;
    // The first `count` units (cut to the length); empty for a count of 0 or less.
    JnStringW Left(int32_t count) const;
    int32_t Erase(int32_t pos, int32_t count);

    char16_t CharAt(int32_t i) const;
    char16_t* CharPtrAt(int32_t i);
    // 1 for a high surrogate, 2 for a low surrogate, else 0 (also outside the text).
    int CharKind(int32_t i) const;
    // Start of the last character (length-2 when the last unit is a low
    // surrogate); std::out_of_range("LastCharM error") when empty.
    const char16_t* LastCharM() const;
    // Last position holding a backslash or a colon, stepping over surrogate pairs; 0 when none.
    int32_t FindLastOf() const;

    // printf-style formatting with a UTF-16 format, of which at most the first
    // 1024 units are kept. As in wide formatting on Windows, "%s" and "%c" take
    // UTF-16 (`const char16_t*`, `char16_t`) and "%hs", "%S", "%hc", "%C" take
    // code page 932 narrow text and bytes.
    void Format(const char16_t* format, ...);
    JnStringW& Sprintf(const char16_t* format, ...);
    void FormatV(const char16_t* format, va_list args);

private:
    friend class JnStringA;
    friend class JnStringProbe;
    JnTextRecord<char16_t>* rec_ = nullptr;
};

// The text of `text` from byte 0 through byte `i` (lowered to the last
// index); empty when `i` < 0.
JnStringA StrLeftThrough(const JnStringA& text, int32_t i);
// The text of `text` from byte `i` (raised to 0) to the end; empty when `i` is
// at or beyond the length.
JnStringA StrRightFrom(const JnStringA& text, int32_t i);

// Releases the name that ends a small record (open files, sound channels,
// sprite definitions) when the record goes away.
inline void ReleaseRecordName(JnStringA& name) {
    name.Release();
}

// A view into the string machinery for tests: which record a string points at,
// its owner and count, and how many records the registries hold.
struct JnStringRecordInfo {
    const void* record = nullptr;  // null for a string without a record
    const void* owner = nullptr;   // the string that may write in place, or null
    int32_t count = 0;             // strings counted on the record
    bool registered = false;       // false for a foreign record
};

class JnStringProbe {
public:
    static JnStringRecordInfo Info(const JnStringA& s);
    static JnStringRecordInfo Info(const JnStringW& s);
    static size_t RegistrySizeA();
    static size_t RegistrySizeW();
    // Makes the next `n` record creations fail as if memory were exhausted.
    static void FailNextCreations(int n);

    // A record that is not in the registry, as if made elsewhere. It must
    // outlive every string attached to it.
    class ForeignA {
    public:
        explicit ForeignA(const char* text);
        ~ForeignA();
        ForeignA(const ForeignA&) = delete;
        ForeignA& operator=(const ForeignA&) = delete;
        // Releases the string's record and points it at this one.
        void AttachTo(JnStringA& s);

    private:
        JnTextRecord<char>* rec_;
    };
    class ForeignW {
    public:
        explicit ForeignW(const char16_t* text);
        ~ForeignW();
        ForeignW(const ForeignW&) = delete;
        ForeignW& operator=(const ForeignW&) = delete;
        void AttachTo(JnStringW& s);

    private:
        JnTextRecord<char16_t>* rec_;
    };
};
