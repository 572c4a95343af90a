/*
 * Builds pack archives in memory and carries out the lvpak commands that create, list, extract and
 * verify them. RunLvpak picks the command; Create reads files into PackInput records for
 * BuildPack, while the others open the archive through JnPack and go through its entries. An
 * archive is a header, the data area, the directory and, from version 0x0300 on, a CRC over all of
 * that. BuildPack and the checking helpers have to agree on this layout, so a change must reach
 * both. Exit codes are 0 for success, 1 for a failed operation and 2 for wrong usage.
 */
#include "pack_tool.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "brisel_encode.h"
#include "engine/file_system.h"
#include "engine/pack.h"
#include "engine/stream.h"
#include "engine/strings.h"
#include "platform/files.h"
#include "script_binary.h"
#include "tobrin_encode.h"

namespace tools {

namespace {

// Size of one directory entry; 0 means an unknown version and makes BuildPack refuse it. The 32
// bytes are 21 of base name, 3 of extension, offset and size; 0x0200 adds stored size and kind,
// 0x0300 the checksum and file time.
int EntrySize(uint16_t version) {
    switch (version) {
        case 0x0100:
            return 32;
        case 0x0200:
            return 40;
        case 0x0300:
        case 0x0301:
            return 48;
        default:
            return 0;
    }
}

std::vector<uint8_t> Complement(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(~b);
    }
    return out;
}

// Stored bytes and kind for one entry.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, PackKind kind, int& storedKind) {
    switch (kind) {
        case PackKind::kStored:
            storedKind = 0;
            return data;
        case PackKind::kLz:
            storedKind = 1;
            return TobrinEncode(data);
        case PackKind::kBlockSort:
            storedKind = 2;
            return BriselEncode(data);
        case PackKind::kComplement:
            storedKind = 3;
            return Complement(data);
        // Only a strictly smaller result replaces the current best, so a tie keeps the earlier
        // form: 100 raw bytes against 100 and 90 encoded ones end as kind 2, against 100 and 100
        // as kind 0. Complement is not tried because it never changes the size.
        case PackKind::kBest: {
            std::vector<uint8_t> best = data;
            storedKind = 0;
            std::vector<uint8_t> lz = TobrinEncode(data);
            if (lz.size() < best.size()) {
                best = std::move(lz);
                storedKind = 1;
            }
            std::vector<uint8_t> bs = BriselEncode(data);
            if (bs.size() < best.size()) {
                best = std::move(bs);
                storedKind = 2;
            }
            return best;
        }
    }
    // Reached when the number matches no enumerator, which is possible because PackInput::kind is
    // a plain int. Such an entry is stored unencoded.
    storedKind = 0;
    return data;
}

JnStringW WidePath(const std::string& utf8) {
    std::u16string wide;
    if (!platform::Utf8ToUtf16(utf8, wide)) {
        return JnStringW();
    }
    return JnStringW(wide.c_str());
}

const char* KindName(int kind) {
    switch (kind) {
        case 0:
            return "stored";
        case 1:
            return "lz";
        case 2:
            return "blocksort";
        case 3:
            return "complement";
        default:
            return "raw";
    }
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Checks the CRC of one entry over its bytes as stored, before any decoding, just as BuildPack
// computes it. An entry without a checksum returns true with hasChecksum false, so a caller that
// shows the state needs both values.
bool StoredChecksumOk(JnPack& pack, int32_t i, bool& hasChecksum) {
    const JnPackDirEntry& e = pack.Entry(i);
    hasChecksum = e.checksumFlag != 0;
    if (!hasChecksum) {
        return true;
    }
    // Kinds 0 and 3 keep the length of the data, so size serves as the stored length; the other
    // kinds need storedSize.
    const int64_t stored = (e.kind == 0 || e.kind == 3) ? e.size : e.storedSize;
    // Both numbers come from the archive, so they are held against the data area before they size
    // the buffer. The sum is taken in 64 bits because two large 32-bit values would overflow.
    if (e.offset < 0 || stored < 0 || stored > 0x7FFFFFFF ||
        int64_t{e.offset} + stored > int64_t{pack.DataSize()}) {
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(stored));
    if (!pack.ReadRaw(JnPack::kHeaderSize + int64_t{e.offset}, bytes.data(),
                      static_cast<int32_t>(stored))) {
        return false;
    }
    return pack.Crc().Compute(bytes.data(), bytes.size()) == e.checksum;
}

// 1 good, 0 bad, -1 no trailer in this version.
int TrailerState(JnPack& pack) {
    if (pack.Version() < JnPack::kVersion3) {
        return -1;
    }
    // The trailer directly follows the directory. With the 16-byte header that BuildPack writes,
    // 100 data bytes and two 48-byte entries, end is 16 + 100 + 96 = 212, and the CRC sits in
    // bytes 212 and 213, low byte first.
    const int64_t end = JnPack::kHeaderSize + int64_t{pack.DataSize()} +
                        int64_t{pack.EntryCount()} * EntrySize(pack.Version());
    if (end + 2 > pack.FileSize() || end > 0x7FFFFFFF) {
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(end + 2));
    if (!pack.ReadRaw(0, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        return 0;
    }
    const uint16_t want = static_cast<uint16_t>(bytes[end] | (bytes[end + 1] << 8));
    return pack.Crc().Compute(bytes.data(), static_cast<size_t>(end)) == want ? 1 : 0;
}

bool ParseVersion(const std::string& s, uint16_t& version) {
    if (s == "1.0")
        version = 0x0100;
    else if (s == "2.0")
        version = 0x0200;
    else if (s == "3.0")
        version = 0x0300;
    else if (s == "3.1")
        version = 0x0301;
    else
        return false;
    return true;
}

bool ParseKind(const std::string& s, PackKind& kind) {
    if (s == "stored")
        kind = PackKind::kStored;
    else if (s == "lz")
        kind = PackKind::kLz;
    else if (s == "blocksort")
        kind = PackKind::kBlockSort;
    else if (s == "complement")
        kind = PackKind::kComplement;
    else if (s == "best")
        kind = PackKind::kBest;
    else
        return false;
    return true;
}

const char* kUsage =
    "usage: lvpak create ARCHIVE [--version 1.0|2.0|3.0|3.1]\n"
    "                    [--kind stored|lz|blocksort|complement|best] FILES...\n"
    "       lvpak list ARCHIVE\n"
    "       lvpak extract ARCHIVE [NAMES...] [-C DIR]\n"
    "       lvpak verify ARCHIVE\n";

// Writes the archive only after all files are read and BuildPack has succeeded, so a bad name or
// unreadable file leaves an existing archive as it was. Options hold for all files wherever they
// stand on the line.
int Create(const std::vector<std::string>& args, std::string& err) {
    if (args.size() < 2) {
        err += kUsage;
        return 2;
    }
    PackOptions options;
    std::vector<std::string> files;
    for (size_t i = 2; i < args.size(); ++i) {
        // An option given last without a value fails the i + 1 test, falls to the '-' branch and
        // prints the usage.
        if (args[i] == "--version" && i + 1 < args.size()) {
            if (!ParseVersion(args[++i], options.version)) {
                err += "lvpak: unknown version " + args[i] + "\n";
                return 2;
            }
        } else if (args[i] == "--kind" && i + 1 < args.size()) {
            if (!ParseKind(args[++i], options.kind)) {
                err += "lvpak: unknown kind " + args[i] + "\n";
                return 2;
            }
        } else if (!args[i].empty() && args[i][0] == '-') {
            err += kUsage;
            return 2;
        } else {
            files.push_back(args[i]);
        }
    }
    std::vector<PackInput> inputs;
    for (const std::string& f : files) {
        PackInput in;
        in.name = std::filesystem::path(f).filename().string();
        if (!ReadWholeFile(f, in.data)) {
            err += "lvpak: cannot read " + f + "\n";
            return 1;
        }
        std::error_code ec;
        const auto mtime = std::filesystem::last_write_time(f, ec);
        // If the time cannot be read, fileTime stays 0 and BuildPack puts in
        // JnPack::kDefaultFileTime.
        if (!ec) {
            const auto sys = std::chrono::file_clock::to_sys(mtime);
            in.fileTime = FileTimeFromUnix(
                std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count());
        }
        inputs.push_back(std::move(in));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildPack(inputs, options, bytes, &error)) {
        err += "lvpak: " + error + "\n";
        return 1;
    }
    if (!platform::SaveFileAtomic(args[1], bytes.data(), bytes.size())) {
        err += "lvpak: cannot write " + args[1] + "\n";
        return 1;
    }
    return 0;
}

bool OpenPack(JnPack& pack, const std::string& path, std::string& err) {
    if (!platform::IsRegularFile(path)) {
        err += "lvpak: " + path + ": no such file\n";
        return false;
    }
    if (!pack.Open(WidePath(path))) {
        err += "lvpak: " + path + ": not a readable pack archive\n";
        return false;
    }
    return true;
}

int List(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() != 2) {
        err += kUsage;
        return 2;
    }
    JnPack pack;
    if (!OpenPack(pack, args[1], err)) {
        return 1;
    }
    char buf[160];
    // The two version bytes are printed as hex digits: 0x0301 is shown as 3.1.
    std::snprintf(buf, sizeof(buf), "version %X.%X, %d entries\n", pack.Version() >> 8,
                  pack.Version() & 0xFF, pack.EntryCount());
    out += buf;
    int bad = 0;
    for (int32_t i = 0; i < pack.EntryCount(); ++i) {
        const JnPackDirEntry& e = pack.Entry(i);
        bool hasChecksum = false;
        const bool ok = StoredChecksumOk(pack, i, hasChecksum);
        bad += ok ? 0 : 1;
        std::snprintf(buf, sizeof(buf), "%-25s %-10s %10d %10d %s\n", pack.EntryName(i).c_str(),
                      KindName(e.kind), e.size,
                      (e.kind == 0 || e.kind == 3) ? e.size : e.storedSize,
                      !hasChecksum ? "-"
                      : ok         ? "ok"
                                   : "BAD");
        out += buf;
    }
    const int trailer = TrailerState(pack);
    if (trailer >= 0) {
        out += trailer ? "trailer ok\n" : "trailer BAD\n";
    }
    // A trailer state of -1 means the version has none, so it must not count as a failure; only 0
    // does.
    return (bad == 0 && trailer != 0) ? 0 : 1;
}

int Extract(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() < 2) {
        err += kUsage;
        return 2;
    }
    std::string dir = ".";
    std::vector<std::string> names;
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "-C" && i + 1 < args.size()) {
            dir = args[++i];
        } else {
            names.push_back(args[i]);
        }
    }
    JnPack pack;
    if (!OpenPack(pack, args[1], err)) {
        return 1;
    }
    std::vector<int32_t> indexes;
    if (names.empty()) {
        for (int32_t i = 0; i < pack.EntryCount(); ++i) {
            // Find gives one index per name, so when names repeat only the entry it picks is
            // extracted; the others would go to the same output file.
            if (pack.Find(pack.EntryName(i).c_str()) == i) {  // what the game would find
                indexes.push_back(i);
            }
        }
    } else {
        // All names are looked up before the directory is created, so one missing name ends the
        // command with nothing written.
        for (const std::string& n : names) {
            const int32_t i = pack.Find(n.c_str());
            if (i < 0) {
                err += "lvpak: " + n + ": not in the archive\n";
                return 1;
            }
            indexes.push_back(i);
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int status = 0;
    for (int32_t i : indexes) {
        const std::string name = pack.EntryName(i);
        // The entry name comes from the archive and becomes part of a path under dir, so it has to
        // pass this test before the join below: appending an absolute path would replace dir
        // altogether.
        if (!JnFileSystem::IsSafeName(name.c_str())) {
            err += "lvpak: " + name + ": refusing an unsafe name\n";
            status = 1;
            continue;
        }
        std::unique_ptr<JnMemoryStream> stream(pack.LoadEntryAt(i));
        if (!stream) {
            err += "lvpak: " + name + ": the entry does not decode\n";
            status = 1;
            continue;
        }
        const auto path = (std::filesystem::path(dir) / name).string();
        const int64_t size = stream->GetSize();
        if (!platform::SaveFileAtomic(path, stream->Data(), static_cast<size_t>(size))) {
            err += "lvpak: cannot write " + path + "\n";
            status = 1;
            continue;
        }
        out += name + "\n";
    }
    return status;
}

// Tests each entry by the checksum of its stored bytes and by decoding it to the length in its
// directory entry, so one damaged entry can count as two problems. Unlike Extract without names,
// it goes by index alone and so reaches entries hidden behind a repeated name.
int Verify(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() != 2) {
        err += kUsage;
        return 2;
    }
    JnPack pack;
    if (!OpenPack(pack, args[1], err)) {
        return 1;
    }
    int problems = 0;
    for (int32_t i = 0; i < pack.EntryCount(); ++i) {
        bool hasChecksum = false;
        if (!StoredChecksumOk(pack, i, hasChecksum)) {
            out += pack.EntryName(i) + ": checksum mismatch\n";
            ++problems;
        }
        std::unique_ptr<JnMemoryStream> stream(pack.LoadEntryAt(i));
        if (!stream || stream->GetSize() != pack.Entry(i).size) {
            out += pack.EntryName(i) + ": does not decode\n";
            ++problems;
        }
    }
    if (TrailerState(pack) == 0) {
        out += "trailer checksum mismatch\n";
        ++problems;
    }
    out += problems ? "verify: " + std::to_string(problems) + " problem(s)\n" : "verify: ok\n";
    return problems ? 1 : 0;
}

}  // namespace

// The last dot splits only if 1 to 3 bytes follow it; otherwise the whole name is the base. So
// a.tar.gz gives a.tar and gz, photo.jpeg stays whole with no extension, and .png fails because
// its base is empty. A zero byte in the base is refused, since the 21-byte field is padded with
// zeros.
bool SplitPackName(const std::string& name, std::string& base, std::string& extension) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot - 1 <= 3 && dot + 1 < name.size()) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    } else {
        base = name;
        extension.clear();
    }
    return !base.empty() && base.size() <= 21 && base.find('\0') == std::string::npos;
}

// Moves the start from 1970 to 1601 and counts in 100-ns steps: second 0 becomes
// 116444736000000000.
uint64_t FileTimeFromUnix(int64_t seconds) {
    return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

// Collects data area and directory separately, because the directory comes after all the data and
// each entry needs the offset its data got. out is replaced only at the end, so after a failure it
// still holds what the caller had there.
bool BuildPack(const std::vector<PackInput>& inputs, const PackOptions& options,
               std::vector<uint8_t>& out, std::string* error) {
    auto fail = [error](const std::string& m) {
        if (error) {
            *error = m;
        }
        return false;
    };
    const int entrySize = EntrySize(options.version);
    if (entrySize == 0) {
        return fail("unknown version");
    }
    std::vector<uint8_t> data;
    std::vector<uint8_t> directory;
    JnCrc16 crc;
    for (const PackInput& in : inputs) {
        std::string base, extension;
        if (!SplitPackName(in.name, base, extension)) {
            return fail(in.name +
                        ": a name needs a base of 1 to 21 bytes and an extension of "
                        "at most 3");
        }
        if (in.data.size() > 0x7FFFFFFF) {
            return fail(in.name + ": too large");
        }
        // -2 takes the common kind and -1 is kBest. storedKind below receives the kind really
        // used, so -1 never reaches the archive.
        PackKind kind = in.kind == -2 ? options.kind : static_cast<PackKind>(in.kind);
        if (options.version == 0x0100) {
            kind = PackKind::kStored;  // no kind field in this version
        }
        int storedKind = 0;
        const std::vector<uint8_t> stored = Encode(in.data, kind, storedKind);
        if (data.size() + stored.size() > 0x7FFFFFFF) {
            return fail("the data area would exceed 2 GiB");
        }
        // Offsets count from the start of the data area, not of the file: after a first entry of
        // 10 stored bytes the second gets 10.
        const auto offset = static_cast<uint32_t>(data.size());
        data.insert(data.end(), stored.begin(), stored.end());

        const size_t at = directory.size();
        // The zero fill pads short names: a base of 5 bytes leaves 16 zeros before the extension
        // at 21. It also covers bytes that no field sets.
        directory.resize(at + static_cast<size_t>(entrySize), 0);
        std::memcpy(&directory[at], base.data(), base.size());
        std::memcpy(&directory[at + 21], extension.data(), extension.size());
        PutU32(directory, at + 24, offset);
        PutU32(directory, at + 28, static_cast<uint32_t>(in.data.size()));
        if (options.version >= 0x0200) {
            PutU32(directory, at + 32, static_cast<uint32_t>(stored.size()));
            directory[at + 36] = static_cast<uint8_t>(storedKind);
        }
        if (options.version >= 0x0300) {
            directory[at + 37] = 1;
            PutU16(directory, at + 38, crc.Compute(stored.data(), stored.size()));
            const uint64_t time = in.fileTime ? in.fileTime : JnPack::kDefaultFileTime;
            PutU32(directory, at + 40, static_cast<uint32_t>(time));
            PutU32(directory, at + 44, static_cast<uint32_t>(time >> 32));
        }
    }
    out.clear();
    AppendU32(out, options.firstWord);
    AppendU16(out, options.secondField);
    AppendU16(out, options.version);
    AppendU32(out, static_cast<uint32_t>(data.size()));
    AppendU32(out, static_cast<uint32_t>(inputs.size()));
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), directory.begin(), directory.end());
    if (options.version >= 0x0300) {
        // Has to be the last step, since the CRC covers header, data and directory.
        AppendU16(out, crc.Compute(out.data(), out.size()));
    }
    return true;
}

int RunLvpak(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.empty()) {
        err += kUsage;
        return 2;
    }
    // Exceptions from library calls, such as a failed allocation or a file system error, become a
    // message and exit code 1 instead of leaving the tool.
    try {
        if (args[0] == "create")
            return Create(args, err);
        if (args[0] == "list")
            return List(args, out, err);
        if (args[0] == "extract")
            return Extract(args, out, err);
        if (args[0] == "verify")
            return Verify(args, out, err);
    } catch (const std::exception& e) {
        err += std::string("lvpak: ") + e.what() + "\n";
        return 1;
    }
    err += kUsage;
    return 2;
}

}  // namespace tools
