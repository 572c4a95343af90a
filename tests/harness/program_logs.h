#pragma once

// Recorders for the reports the engine sends only to an installed callback:
// a file system's failed opens and loads and the streams left open at its
// end, and the object tracker's reports and leaked records. The harness
// installs them on the program's file systems and tracker to list missing
// files and leaks after a run.
//
// Thread rule: a recorder may receive from any thread; its readers lock.

#include <cstdint>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/strings.h"

class JnFileSystem;
class JnObjTracker;
struct JnTrackRecord;

namespace testsupport {

class FileLogRecorder {
public:
    // Installs this recorder as the file system's log callback (with names
    // kept in its records); the recorder must outlive the file system or be
    // removed with `Remove` first.
    void Install(JnFileSystem& files);
    static void Remove(JnFileSystem& files);

    std::vector<std::string> Lines() const;
    // The names of the files that failed to open or load, in order.
    std::vector<std::string> Missing() const;

    void Receive(JnFileSystem* files, const JnStringA& text);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class TrackerLogRecorder {
public:
    struct Leak {
        int32_t kind = 0;
        int64_t size = 0;
        std::string type;  // the mangled type name; empty for memory blocks
    };

    // Installs the log and leak callbacks; the same lifetime rule as above.
    void Install(JnObjTracker& tracker);
    static void Remove(JnObjTracker& tracker);

    std::vector<std::string> Lines() const;
    std::vector<Leak> Leaks() const;

    void ReceiveLine(JnObjTracker* tracker, const JnStringA& text);
    void ReceiveLeak(JnObjTracker* tracker, const JnTrackRecord& record);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<Leak> leaks_;
};

}  // namespace testsupport
