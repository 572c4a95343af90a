// Outside text through the string and conversion code: UTF-8 decoding,
// code page 932 both ways, and the double-byte stepping operations. Any input
// must give a clean result (no out-of-bounds access) and the conversions
// must agree with their counting passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/strings.h"
#include "engine/text_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    int32_t n = static_cast<int32_t>(size);

    // UTF-8: the counting pass and the writing pass agree.
    int32_t need = Utf8ToUtf16(bytes, n, nullptr, 0);
    if (need >= 0) {
        std::vector<char16_t> out(static_cast<size_t>(need) + 1);
        if (Utf8ToUtf16(bytes, n, out.data(), need + 1) != need) {
            std::abort();
        }
        int32_t back = Utf16ToUtf8(out.data(), need, nullptr, 0);
        std::vector<char> enc(static_cast<size_t>(back) + 1);
        if (Utf16ToUtf8(out.data(), need, enc.data(), back + 1) != back) {
            std::abort();
        }
    }

    JnStringA s = JnStringA::FromBuffer(bytes, n);
    s.Utf8Length();
    s.Utf8CharStart(n / 2);
    s.Utf8ToWide();
    s.Utf8ToAnsi();

    // Code page 932 of the text up to its first zero byte.
    std::string text(bytes, size);
    text = text.c_str();
    JnStringW w;
    if (w.AssignAnsi(text.c_str())) {
        JnStringA round;
        if (!round.AssignWide(w.CStr())) {
            std::abort();
        }
    }
    JnStringA a(text.c_str());
    JnStringA copy(a);
    copy.ToUpper();
    copy.ToLower();
    a.Find("\\");
    a.FindLastOf("\\:/");
    for (int32_t i = 0; i < a.Length(); i += 7) {
        a.CharKind(i);
    }
    if (a.Length() > 0) {
        a.LastCharM();
    }
    a.Trim();
    a.ToIntDef(0);
    a.Mid(n % 5 - 2, n % 11);
    return 0;
}
