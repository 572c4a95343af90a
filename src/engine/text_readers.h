#pragma once

// Three small readers of narrow (code page 932) text built on one line store:
// `JnTextLines` (a text normalised to line-feed line ends with the start of
// every line), `JnIniFile` (the settings file: bracketed sections of
// key=value lines, case-insensitive keys, comments kept, written back when
// changed) and `JnCsvTable` (the comma-separated menu tables, whose header
// row marks data columns with "#", whose data rows start with "#" and which a
// "!" ends). Commas and quotes are looked for character by character, so the
// second byte of a double-byte character is never taken for one.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/strings.h"

class JnStream;

class JnTextLines {
public:
    JnTextLines() = default;

    // Replaces the text. A line ends with LF, CR or CR LF; each line is kept
    // followed by one LF (a final line without an end gets one); the text
    // ends at its first zero byte; empty lines stay.
    void SetText(const char* text);
    void SetText(const std::string& text) { SetText(text.c_str()); }
    // Reads everything from the stream's position to its end as the text;
    // a short read, or nothing left, leaves the store empty. True when the
    // rest of the stream was read whole (the text still ends at a zero
    // byte, so it may hold no line).
    bool LoadFromStream(JnStream& stream);
    // Line i without its LF; empty outside 0..count-1.
    JnStringA GetLine(int32_t i) const;
    // Appends a line (an LF is added when it does not end with one); returns
    // the new line count.
    int32_t AddLine(const char* text);
    void AddLines(const JnTextLines& other);
    // Inserts before line `index` (clamped to 0..count), or appends.
    void InsertLine(int32_t index, const char* text);
    // Writes every line followed by "\r\n"; false when the stream took fewer
    // bytes.
    bool SaveToStream(JnStream& stream) const;
    // The bytes SaveToStream writes.
    std::string SavedText() const;

    int32_t Count() const { return static_cast<int32_t>(starts_.size()); }
    const std::string& Text() const { return text_; }
    void Clear();

private:
    void Reindex();
    // Start and length (without the LF) of line i; i must be valid.
    void LineSpan(int32_t i, size_t& start, size_t& length) const;

    std::string text_;
    std::vector<int32_t> starts_;
};

class JnIniFile {
public:
    // Stores the path and, when it names an existing file that is not a
    // folder, reads and parses it. A read that fails part-way keeps what was
    // read, but such an object is never saved (it would lose the rest).
    explicit JnIniFile(const JnStringW& path);
    // Saves when modified (and the file was read whole), then frees everything.
    ~JnIniFile();
    JnIniFile(const JnIniFile&) = delete;
    JnIniFile& operator=(const JnIniFile&) = delete;

    // Value of `key` in `section`, or `def` when the section or key is
    // missing or the value is empty.
    JnStringA GetString(const char* section, const char* key, const char* def) const;
    // Marks the file modified; replaces the key's line in place by
    // key=value (the key spelled as passed), or appends one to the section
    // (added when missing).
    void SetString(const char* section, const char* key, const char* value);
    // Writes the whole file through the atomic save, so a failure leaves the
    // old file as it was. True when written; the modified flag is cleared
    // only then. False without writing when the read had failed part-way.
    bool Save();

    bool IsModified() const { return modified_; }
    bool ReadFailed() const { return readFailed_; }
    // The file's text as Save would write it.
    std::string SavedText() const;

private:
    struct Section {
        std::string name;
        JnTextLines lines;
    };
    void Parse(const JnTextLines& text);
    Section* FindSection(const std::string& name);
    const Section* FindSection(const std::string& name) const;
    // Index of the key's line in the section, or -1.
    static int32_t FindKey(const Section& s, const char* key);

    std::vector<Section> sections_;
    bool modified_ = false;
    bool readFailed_ = false;
    JnStringW path_;
};

class JnCsvTable {
public:
    // The largest index (data rows x data columns) a table may need; a
    // hostile file could otherwise ask for gigabytes with a few hundred
    // kilobytes of "#" marks.
    static constexpr int64_t kMaxCells = int64_t{1} << 22;

    JnCsvTable() = default;

    // Reads and indexes the table; false when it has no header with at least
    // one further column, no data column or no data row, or when its index
    // would exceed kMaxCells. Blank lines are skipped everywhere.
    bool Load(JnStream& stream);
    // The position just after the comma ending the cell that starts at
    // `pos`, or -1 when that cell is the last. Commas inside double quotes
    // and second bytes of double-byte characters are skipped. A negative
    // position throws std::out_of_range("Index is out of range").
    static int32_t NextCell(const JnStringA& line, int32_t pos);
    // The cell's text up to the next comma (or the end of the line); empty
    // when that is 0 bytes; one pair of enclosing double quotes is removed.
    static JnStringA ReadCell(const JnStringA& line, int32_t pos);
    // The cell read as a decimal integer (leading blanks and a sign allowed,
    // stopping at the first other character); numbers beyond 32 bits
    // saturate. 0 for a column or row outside the table, and for a cell the
    // row does not have.
    int32_t GetInt(int32_t column, int32_t row) const;
    // The cell's text; empty where GetInt gives 0 for lack of a cell.
    JnStringA GetText(int32_t column, int32_t row) const;

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }
    const JnTextLines& Lines() const { return lines_; }

private:
    struct Cell {
        int32_t pos = 0;
        int32_t line = -1;  // -1: the row has no such cell
    };
    void Clear();
    const Cell* CellAt(int32_t column, int32_t row) const;

    JnTextLines lines_;
    std::vector<Cell> cells_;
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    int32_t cursorColumn_ = 0;
    int32_t cursorRow_ = 0;
};
