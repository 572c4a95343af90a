/*
 * Collects what the engine reports through its callbacks, so that it can be read as plain strings
 * and records after a run. Installing binds a recorder's receiving methods to the engine object;
 * these append under the recorder's mutex, and the readers return copies taken under the same
 * mutex. A list got from a reader therefore stays unchanged while more reports arrive.
 */
#include "harness/program_logs.h"

#include "engine/callbacks.h"
#include "engine/file_system.h"
#include "engine/object_tracker.h"

namespace testsupport {

void FileLogRecorder::Install(JnFileSystem& files) {
    JnCBFunc2<FileLogRecorder, void, JnFileSystem*, const JnStringA&> cb(this,
                                                                         &FileLogRecorder::Receive);
    files.SetLogCallback(&cb);
    files.SetRecordNames(true);
}

void FileLogRecorder::Remove(JnFileSystem& files) {
    files.SetLogCallback(nullptr);
}

void FileLogRecorder::Receive(JnFileSystem*, const JnStringA& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text.CStr());
}

std::vector<std::string> FileLogRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Works on the copy from `Lines`, so the mutex is not held while parsing. A name is what stands
// between the first " [" and a closing "]": in "FileOpenErr 2 [a.png]" (21 characters) `open` is
// 13, so 21 - 13 - 3 = 5 characters are taken from index 15. Lines with another prefix or without
// the brackets are left out.
std::vector<std::string> FileLogRecorder::Missing() const {
    std::vector<std::string> names;
    for (const std::string& line : Lines()) {
        if (line.rfind("FileOpenErr ", 0) != 0 && line.rfind("FileLoadErr ", 0) != 0) {
            continue;
        }
        const size_t open = line.find(" [");
        if (open != std::string::npos && line.back() == ']') {
            names.push_back(line.substr(open + 2, line.size() - open - 3));
        }
    }
    return names;
}

void TrackerLogRecorder::Install(JnObjTracker& tracker) {
    JnCBFunc2<TrackerLogRecorder, void, JnObjTracker*, const JnTrackerText&> log(
        this, &TrackerLogRecorder::ReceiveLine);
    JnCBFunc2<TrackerLogRecorder, void, JnObjTracker*, const JnTrackRecord&> leak(
        this, &TrackerLogRecorder::ReceiveLeak);
    tracker.SetLogCallback(&log);
    tracker.SetLeakCallback(&leak);
}

void TrackerLogRecorder::Remove(JnObjTracker& tracker) {
    tracker.SetLogCallback(nullptr);
    tracker.SetLeakCallback(nullptr);
}

void TrackerLogRecorder::ReceiveLine(JnObjTracker*, const JnStringA& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text.CStr());
}

void TrackerLogRecorder::ReceiveLeak(JnObjTracker*, const JnTrackRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A record without type information gets an empty type string.
    leaks_.push_back({record.kind, record.size, record.type ? record.type->name() : ""});
}

std::vector<std::string> TrackerLogRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<TrackerLogRecorder::Leak> TrackerLogRecorder::Leaks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return leaks_;
}

}  // namespace testsupport
