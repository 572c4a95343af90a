/*
 * Reads narrow text into a line store, and builds an ini file and a CSV table on top of it. The
 * line store keeps one string plus the start of each line, and whatever changes the string must
 * bring those starts up to date. The ini file sorts its lines into sections when constructed,
 * answers and edits from them, and writes them back in Save, which the destructor calls when
 * changes are pending. The CSV table keeps only cell positions, found in Load; texts and numbers
 * are cut from the lines when asked for, so Load has to come first.
 */
#include "engine/text_readers.h"

#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/object_tracker.h"
#include "engine/stream.h"
#include "engine/text_conversion.h"
#include "platform/files.h"

namespace {

// Folds only ASCII letters, byte by byte and without the locale; other bytes must match exactly.
bool StartsWithNoCase(const std::string& line, const std::string& prefix) {
    if (line.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(line[i]);
        unsigned char b = static_cast<unsigned char>(prefix[i]);
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<unsigned char>(a - 'A' + 'a');
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<unsigned char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

std::string ToStd(const JnStringA& s) {
    return std::string(s.CStr(), s.Length());
}

// The byte that decides what a CSV line or header cell is: its first byte,
// or its second when the first is a double quote and there is a second.
char DecidingByte(const char* text, size_t length) {
    // Zero matches neither '#' nor '!', so an empty header cell counts as a column that holds no
    // data.
    if (length == 0) {
        return '\0';
    }
    if (text[0] == '"' && length >= 2) {
        return text[1];
    }
    return text[0];
}

// C-style decimal reading with saturation instead of wrap-around.
int32_t ParseSaturatingInt(const char* s, size_t length) {
    size_t i = 0;
    while (i < length && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < length && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Capped one above INT_MAX, so that -2147483648 still comes out exact while 2147483648
        // becomes INT_MAX. Capping at each digit also keeps value * 10 far inside 64 bits, however
        // long the number is.
        if (value > static_cast<int64_t>(INT_MAX) + 1) {
            value = static_cast<int64_t>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- JnTextLines -------------------------------------------------------------

JnTextLines* JnObjTracker::CreateTextLines() {
    // Address 0 is where this function returns to, so the CallSite stands for the calling code. It
    // has to be taken here, not in a helper.
    return CreateAt<JnTextLines>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseTextLines(JnTextLines*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

void JnTextLines::Clear() {
    text_.clear();
    starts_.clear();
}

// Builds the form the rest of the class relies on: text_ is empty or ends in LF. "a\r\nb\rc"
// becomes "a\nb\nc\n". A null text leaves an empty store.
void JnTextLines::SetText(const char* text) {
    text_.clear();
    if (text) {
        const size_t n = std::strlen(text);
        text_.reserve(n + 1);
        for (size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (c == '\r') {
                text_ += '\n';
                if (i + 1 < n && text[i + 1] == '\n') {
                    ++i;
                }
            } else {
                text_ += c;
            }
        }
        if (!text_.empty() && text_.back() != '\n') {
            text_ += '\n';
        }
    }
    Reindex();
}

// Rebuilds starts_ from text_: "a\n\nb\n" gives 0, 2, 3. The last LF opens no further line, as the
// loop ends at the text's size.
void JnTextLines::Reindex() {
    starts_.clear();
    size_t at = 0;
    while (at < text_.size()) {
        starts_.push_back(static_cast<int32_t>(at));
        const size_t lf = text_.find('\n', at);
        at = (lf == std::string::npos) ? text_.size() : lf + 1;
    }
}

bool JnTextLines::LoadFromStream(JnStream& stream) {
    Clear();
    const int64_t size = stream.GetSize();
    const int64_t position = stream.GetPosition();
    const int64_t remaining = size - position;
    if (remaining <= 0 || remaining > INT32_MAX) {
        return false;
    }
    std::string bytes(static_cast<size_t>(remaining), '\0');
    const int32_t got = stream.Read(bytes.data(), static_cast<int32_t>(remaining));
    if (got != remaining) {
        return false;
    }
    SetText(bytes.c_str());
    return true;
}

void JnTextLines::LineSpan(int32_t i, size_t& start, size_t& length) const {
    start = static_cast<size_t>(starts_[i]);
    const size_t end = (i + 1 < Count()) ? static_cast<size_t>(starts_[i + 1]) : text_.size();
    length = end - start - 1;  // without the LF
}

JnStringA JnTextLines::GetLine(int32_t i) const {
    if (i < 0 || i >= Count()) {
        return JnStringA();
    }
    size_t start, length;
    LineSpan(i, start, length);
    return JnStringA::FromBuffer(text_.data() + start, static_cast<int32_t>(length));
}

int32_t JnTextLines::AddLine(const char* text) {
    InsertLine(Count(), text);
    return Count();
}

void JnTextLines::AddLines(const JnTextLines& other) {
    // The count is taken first, so a store can append its own lines.
    const int32_t count = other.Count();
    for (int32_t i = 0; i < count; ++i) {
        AddLine(other.GetLine(i).CStr());
    }
}

// Text holding inner LFs adds several lines: "a\nb" adds two. Null or empty text adds one blank
// line.
void JnTextLines::InsertLine(int32_t index, const char* text) {
    if (index < 0) {
        index = 0;
    }
    if (index > Count()) {
        index = Count();
    }
    std::string line = text ? text : "";
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    if (index < Count()) {
        text_.insert(static_cast<size_t>(starts_[index]), line);
        Reindex();
        return;
    }
    // Appending indexes only the new lines, so building a store line by
    // line stays linear.
    size_t at = text_.size();
    text_ += line;
    while (at < text_.size()) {
        starts_.push_back(static_cast<int32_t>(at));
        // find cannot miss here, because line was given a closing LF above; otherwise npos + 1
        // would wrap to 0 and the loop would not end.
        at = text_.find('\n', at) + 1;
    }
}

std::string JnTextLines::SavedText() const {
    std::string out;
    out.reserve(text_.size() + starts_.size());
    for (int32_t i = 0; i < Count(); ++i) {
        size_t start, length;
        LineSpan(i, start, length);
        out.append(text_, start, length);
        out += "\r\n";
    }
    return out;
}

bool JnTextLines::SaveToStream(JnStream& stream) const {
    const std::string out = SavedText();
    if (out.empty()) {
        return true;
    }
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        return false;
    }
    const auto n = static_cast<int32_t>(out.size());
    return stream.Write(out.data(), n) == n;
}

// ---- JnIniFile ---------------------------------------------------------------

JnIniFile::JnIniFile(const JnStringW& path) : path_(path) {
    std::string utf8;
    // A missing file is no read failure: the object starts empty, and a later Save is not blocked.
    if (!platform::WidePathToUtf8(std::u16string_view(path.CStr(), path.Length()), utf8) ||
        !platform::IsRegularFile(utf8)) {
        return;
    }
    try {
        JnFileStreamW stream(std::u16string_view(path.CStr(), path.Length()), 1);
        if (!stream.IsOpen()) {
            readFailed_ = true;
            return;
        }
        JnTextLines text;
        const int64_t size = stream.GetSize();
        // An empty file has to be let through here, as LoadFromStream reports false when nothing
        // is left to read.
        if (size > 0 && !text.LoadFromStream(stream)) {
            readFailed_ = true;
            return;
        }
        Parse(text);
    } catch (const std::exception&) {
        // As with the failures above, the flag blocks Save, so a file that could not be read is
        // not overwritten with an incomplete copy.
        readFailed_ = true;
    }
}

JnIniFile::~JnIniFile() {
    if (modified_) {
        Save();
    }
}

// Sorts the lines into sections. "[Video]" opens "Video"; a repeated header goes on filling the
// first section of that name, so the two come out merged on saving. Blank lines are dropped, and a
// lone "[" is kept as an ordinary line.
void JnIniFile::Parse(const JnTextLines& text) {
    Section* current = nullptr;
    for (int32_t i = 0; i < text.Count(); ++i) {
        const std::string line = ToStd(text.GetLine(i));
        if (line.empty()) {
            continue;
        }
        if (line[0] == '[' && line.size() >= 2) {
            const std::string name = line.substr(1, line.size() - 2);
            current = FindSection(name);
            if (!current) {
                sections_.push_back({name, JnTextLines()});
                // push_back may move the sections, so current is taken again after each one and
                // never points into old storage.
                current = &sections_.back();
            }
            continue;
        }
        if (!current) {
            current = FindSection("");
            if (!current) {
                sections_.push_back({"", JnTextLines()});
                current = &sections_.back();
            }
        }
        current->lines.AddLine(line.c_str());
    }
}

// Section names are compared exactly, case included, unlike keys.
JnIniFile::Section* JnIniFile::FindSection(const std::string& name) {
    for (Section& s : sections_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

const JnIniFile::Section* JnIniFile::FindSection(const std::string& name) const {
    for (const Section& s : sections_) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

// The "=" is part of the search, so "vol" does not match "volume=3", and "vol =3" is not found
// either. Lines starting with ";" are passed over. The first match wins when a key is repeated.
int32_t JnIniFile::FindKey(const Section& s, const char* key) {
    const std::string search = std::string(key ? key : "") + "=";
    for (int32_t i = 0; i < s.lines.Count(); ++i) {
        const std::string line = ToStd(s.lines.GetLine(i));
        if (!line.empty() && line[0] == ';') {
            continue;
        }
        if (StartsWithNoCase(line, search)) {
            return i;
        }
    }
    return -1;
}

JnStringA JnIniFile::GetString(const char* section, const char* key, const char* def) const {
    const Section* s = FindSection(section ? section : "");
    if (s) {
        const int32_t i = FindKey(*s, key);
        if (i >= 0) {
            const std::string line = ToStd(s->lines.GetLine(i));
            // Cuts at the first "=", so a value may hold more of them: "a=b=c" gives "b=c".
            const std::string value = line.substr(line.find('=') + 1);
            if (!value.empty()) {
                return JnStringA::FromBuffer(value.data(), static_cast<int32_t>(value.size()));
            }
        }
    }
    return JnStringA(def ? def : "");
}

void JnIniFile::SetString(const char* section, const char* key, const char* value) {
    modified_ = true;
    const std::string name = section ? section : "";
    Section* s = FindSection(name);
    if (!s) {
        sections_.push_back({name, JnTextLines()});
        s = &sections_.back();
    }
    const std::string line = std::string(key ? key : "") + "=" + (value ? value : "");
    const int32_t i = FindKey(*s, key);
    if (i < 0) {
        s->lines.AddLine(line.c_str());
        return;
    }
    // Replace line i in place.
    JnTextLines rebuilt;
    for (int32_t k = 0; k < s->lines.Count(); ++k) {
        // The line store has no replace, so it is built again with line i swapped; order and
        // comments stay.
        rebuilt.AddLine(k == i ? line.c_str() : s->lines.GetLine(k).CStr());
    }
    s->lines = std::move(rebuilt);
}

std::string JnIniFile::SavedText() const {
    // The unnamed section goes first: its lines only read back into it when
    // they stand before every header.
    JnTextLines out;
    for (const Section& s : sections_) {
        if (s.name.empty()) {
            out.AddLines(s.lines);
        }
    }
    for (const Section& s : sections_) {
        if (s.name.empty()) {
            continue;
        }
        out.AddLine(("[" + s.name + "]").c_str());
        out.AddLines(s.lines);
    }
    return out.SavedText();
}

bool JnIniFile::Save() {
    if (readFailed_) {
        return false;
    }
    std::string utf8;
    if (!platform::WidePathToUtf8(std::u16string_view(path_.CStr(), path_.Length()), utf8) ||
        utf8.empty()) {
        return false;
    }
    if (!platform::SaveFileAtomic(utf8, SavedText())) {
        return false;
    }
    // Cleared only after the write, so the destructor tries again after a failed save.
    modified_ = false;
    return true;
}

// ---- JnCsvTable --------------------------------------------------------------

void JnCsvTable::Clear() {
    lines_.Clear();
    cells_.clear();
    columns_ = 0;
    rows_ = 0;
    cursorColumn_ = 0;
    cursorRow_ = 0;
}

// Walks whole characters to the next unquoted comma. In a,"b,c",d position 0 gives 2, 2 gives 8
// and 8 gives -1, since the comma at 4 is quoted. The quote state starts fresh at each call, so
// pos must be the start of a cell. A line ending in a comma yields its own length, the start of an
// empty last cell.
int32_t JnCsvTable::NextCell(const JnStringA& line, int32_t pos) {
    if (pos < 0) {
        throw std::out_of_range("Index is out of range");
    }
    const char* text = line.CStr();
    const int32_t length = line.Length();
    bool quoted = false;
    for (int32_t i = pos; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c)) {
            ++i;  // the second byte is never a comma or a quote
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            return i + 1;
        }
    }
    return -1;
}

JnStringA JnCsvTable::ReadCell(const JnStringA& line, int32_t pos) {
    const int32_t length = line.Length();
    if (pos < 0 || pos >= length) {
        return JnStringA();
    }
    const int32_t next = NextCell(line, pos);
    // next is one past the comma, so the cell ends at next - 1. In a,"b,c",d the cell at 2 has end
    // 7 and count 5; dropping the quotes leaves b,c from 3.
    const int32_t end = (next < 0) ? length : next - 1;
    int32_t start = pos;
    int32_t count = end - start;
    if (count <= 0) {
        return JnStringA();
    }
    const char* text = line.CStr();
    if (count >= 2 && text[start] == '"' && text[end - 1] == '"') {
        ++start;
        count -= 2;
        if (count <= 0) {
            return JnStringA();
        }
    }
    return JnStringA::FromBuffer(text + start, count);
}

// Works in three steps: the header decides which columns count, a first pass counts rows, a second
// fills the index. For the header x,#a,b,#c,! isData is true, false, true and columns_ is 2; the
// row #,1,2,3 then stores positions 2 and 6.
bool JnCsvTable::Load(JnStream& stream) {
    Clear();
    lines_.LoadFromStream(stream);
    if (lines_.Count() < 2) {
        return false;
    }

    // Header: the cells after the first one mark the columns.
    const JnStringA header = lines_.GetLine(0);
    std::vector<bool> isData;
    int32_t pos = NextCell(header, 0);
    while (pos >= 0) {
        const int32_t next = NextCell(header, pos);
        const int32_t end = (next < 0) ? header.Length() : next - 1;
        const char mark = DecidingByte(header.CStr() + pos, static_cast<size_t>(end - pos));
        if (mark == '!') {
            break;
        }
        isData.push_back(mark == '#');
        if (mark == '#') {
            ++columns_;
        }
        pos = next;
    }
    if (isData.empty() || columns_ == 0) {
        Clear();
        return false;
    }

    // Count the data rows.
    for (int32_t i = 1; i < lines_.Count(); ++i) {
        const JnStringA line = lines_.GetLine(i);
        if (line.Length() == 0) {
            continue;
        }
        const char mark = DecidingByte(line.CStr(), static_cast<size_t>(line.Length()));
        if (mark == '!') {
            break;
        }
        if (mark == '#') {
            ++rows_;
        }
    }
    // Multiplied in 64 bits, as the product of two int32_t counts can exceed 32, and tested before
    // the index is allocated.
    if (rows_ == 0 || int64_t{rows_} * columns_ > kMaxCells) {
        Clear();
        return false;
    }

    // Fill the index.
    cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), Cell());
    int32_t row = 0;
    // No test for "!" is needed: rows_ counted only the rows before it, so the loop ends first.
    for (int32_t i = 1; i < lines_.Count() && row < rows_; ++i) {
        const JnStringA line = lines_.GetLine(i);
        if (line.Length() == 0) {
            continue;
        }
        const char mark = DecidingByte(line.CStr(), static_cast<size_t>(line.Length()));
        if (mark != '#') {
            continue;
        }
        int32_t cellPos = NextCell(line, 0);
        int32_t column = 0;
        // Header and row cells advance together, so unmarked columns are stepped over and cells
        // beyond the header are ignored.
        for (size_t h = 0; h < isData.size() && cellPos >= 0; ++h) {
            if (isData[h]) {
                cells_[static_cast<size_t>(row) * columns_ + column] = {cellPos, i};
                ++column;
            }
            cellPos = NextCell(line, cellPos);
        }
        ++row;
    }
    cursorColumn_ = 0;
    cursorRow_ = 0;
    return true;
}

const JnCsvTable::Cell* JnCsvTable::CellAt(int32_t column, int32_t row) const {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_) {
        return nullptr;
    }
    const Cell& c = cells_[static_cast<size_t>(row) * columns_ + column];
    return c.line < 0 ? nullptr : &c;
}

JnStringA JnCsvTable::GetText(int32_t column, int32_t row) const {
    const Cell* c = CellAt(column, row);
    if (!c) {
        return JnStringA();
    }
    return ReadCell(lines_.GetLine(c->line), c->pos);
}

int32_t JnCsvTable::GetInt(int32_t column, int32_t row) const {
    const JnStringA text = GetText(column, row);
    // A missing cell arrives as empty text, which holds no digit and so parses to 0.
    return ParseSaturatingInt(text.CStr(), static_cast<size_t>(text.Length()));
}
