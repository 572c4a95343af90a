/*
 * Keeps one record per registered object or memory block, with its address, kind, type, size and
 * call site. Creation adds a record; release looks the address up and removes it, and a block is
 * freed only once its record is gone. A single recursive mutex guards the list and the three
 * callbacks. Callbacks run while it is held, so they may call back into the tracker on the same
 * thread, but they make other threads wait. Records still present at destruction are reported
 * newest first.
 */
#include "engine/object_tracker.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "engine/range_coder.h"

namespace {

std::string HexAddress(uintptr_t value) {
    char text[2 + 2 * sizeof(uintptr_t) + 1];
    // Eight digits are a minimum: 0x1A2B prints as 00001A2B, while a longer address prints in
    // full.
    std::snprintf(text, sizeof text, "%08" PRIxPTR, value);
    return text;
}

uintptr_t AddressValue(const void* address) {
    return reinterpret_cast<uintptr_t>(address);
}

}  // namespace

JnObjTracker::~JnObjTracker() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // This only reports: the objects themselves are not freed, and without a callback there is
    // nothing to do.
    if (log_.IsSet() || leak_.IsSet()) {
        while (!records_.empty()) {
            const JnTrackRecord record = records_.back();
            try {
                if (log_.IsSet()) {
                    const std::string text = "NotRelease " +
                                             HexAddress(AddressValue(record.address)) + ":Call(" +
                                             HexAddress(record.callSite) + ")";
                    log_.Invoke(this, JnTrackerText(text.c_str()));
                }
                if (leak_.IsSet()) {
                    leak_.Invoke(this, record);
                }
            } catch (const std::exception&) {
                // The record is dropped all the same.
            }
            records_.pop_back();
        }
    }
}

void JnObjTracker::SetLogCallback(const JnTrackerLogCB* cb) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.AssignCallback(cb);
}

void JnObjTracker::SetRegisterCallback(const JnTrackerRecordCB* cb) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    register_.AssignCallback(cb);
}

void JnObjTracker::SetLeakCallback(const JnTrackerRecordCB* cb) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    leak_.AssignCallback(cb);
}

// False means that no record was added, so the caller can free the object without leaving a stale
// entry; `AllocBlock` relies on this.
bool JnObjTracker::Store(int32_t kind, const void* address, uintptr_t callSite, int64_t size,
                         const std::type_info* type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
        records_.push_back(JnTrackRecord{kind, address, callSite, size, type});
    } catch (const std::exception&) {
        return false;
    }
    if (register_.IsSet()) {
        try {
            // Passed as a copy, because a callback that registers or releases something can move
            // the vector's storage.
            const JnTrackRecord record = records_.back();
            register_.Invoke(this, record);
        } catch (const std::exception&) {
            // The record stays: the object exists and can be released.
        }
    }
    return true;
}

bool JnObjTracker::Register(int32_t kind, const void* address, uintptr_t callSite, int64_t size,
                            const std::type_info* type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
        records_.push_back(JnTrackRecord{kind, address, callSite, size, type});
        if (register_.IsSet()) {
            const JnTrackRecord record = records_.back();
            register_.Invoke(this, record);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool JnObjTracker::Unregister(int32_t kind, const void* address, uintptr_t callSite,
                              int64_t /*size*/, const std::type_info* type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
        // The first record with this address decides. If its kind or type disagrees, it stays in
        // the list and the search ends.
        for (auto it = records_.begin(); it != records_.end(); ++it) {
            if (it->address != address) {
                continue;
            }
            const bool kindAgrees =
                it->kind == kind || it->kind == kTrackAnyKind || kind == kTrackAnyKind;
            // A null type on either side matches anything; blocks are stored with one. The
            // `type_info` objects are compared by value because one type may have several of them
            // across shared libraries.
            const bool typeAgrees = !it->type || !type || *it->type == *type;
            if (kindAgrees && typeAgrees) {
                records_.erase(it);
                return true;
            }
            if (log_.IsSet()) {
                const std::string text = "TypeDiffers " + HexAddress(AddressValue(address)) +
                                         ":Create(" + HexAddress(it->callSite) + ") Delete(" +
                                         HexAddress(callSite) + ")";
                ReportError(JnTrackerText(text.c_str()));
            }
            return false;
        }
        if (log_.IsSet()) {
            const std::string text = "Pointer is not found Delete(" + HexAddress(callSite) + ")";
            ReportError(JnTrackerText(text.c_str()));
        }
    } catch (const std::exception&) {
    }
    // Also reached when building or delivering the message throws, so a failed log call does not
    // change the answer.
    return false;
}

// Does not test `log_` itself; `Unregister` and `ReportCall` do so first. They already hold the
// mutex, which is why it has to be recursive.
void JnObjTracker::ReportError(const JnTrackerText& message) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.Invoke(this, message);
}

void JnObjTracker::ReportCall(const char* what, uintptr_t callSite) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!log_.IsSet()) {
        return;
    }
    try {
        const std::string text = std::string(what) + " Call(" + HexAddress(callSite) + ")";
        ReportError(JnTrackerText(text.c_str()));
    } catch (const std::exception&) {
    }
}

uintptr_t JnObjTracker::CallSite(const void* returnAddress) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Without a log callback call sites are stored as 0, so an object created before one is set is
    // later reported with 00000000.
    if (!log_.IsSet() || !returnAddress) {
        return 0;
    }
    // The return address less one lies inside the call instruction.
    return AddressValue(returnAddress) - 1;
}

// Allocates zeroed memory and records it, undoing the allocation if that fails, so a block that is
// returned has been recorded. `bytes` is what gets allocated, `size` what the record says.
void* JnObjTracker::AllocBlock(int64_t bytes, int64_t size, uintptr_t callSite) {
    void* block = nullptr;
    // Checked before the cast, which could cut a 64-bit count short where `size_t` has 32 bits.
    // Negative counts fail here too.
    if (bytes >= 0 && static_cast<uint64_t>(bytes) < std::numeric_limits<std::size_t>::max() / 2) {
        // A block of 0 bytes still gets an address of its own.
        block = std::calloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, 1);
    }
    if (block && !Store(kTrackBlock, block, callSite, size, nullptr)) {
        std::free(block);
        block = nullptr;
    }
    if (!block) {
        ReportCall("AllocErr", callSite);
    }
    return block;
}

void* JnObjTracker::Alloc(int64_t n) {
    return AllocBlock(n, n, CallSite(__builtin_return_address(0)));
}

int32_t* JnObjTracker::AllocInts(int64_t n) {
    // Taken here because inside `AllocBlock` the return address would point into this function and
    // not at its caller.
    const uintptr_t site = CallSite(__builtin_return_address(0));
    // Three integers give 12 bytes. A negative count, or one whose product would overflow, becomes
    // -1, which `AllocBlock` refuses and reports.
    const int64_t bytes = n >= 0 && n <= std::numeric_limits<int64_t>::max() / 4 ? n * 4 : -1;
    return static_cast<int32_t*>(AllocBlock(bytes, bytes, site));
}

bool JnObjTracker::FreeBlock(void* block, uintptr_t callSite) {
    // The record goes before the memory does. In the other order, another thread could be given
    // the same address while the old record was still listed. An unknown or already freed pointer
    // is left alone and gives false.
    if (!block || !Unregister(kTrackBlock, block, callSite, 0, nullptr)) {
        return false;
    }
    std::free(block);
    return true;
}

bool JnObjTracker::FreeInts(int32_t*& block) {
    return FreeAt(block, CallSite(__builtin_return_address(0)));
}

std::vector<JnTrackRecord> JnObjTracker::Records() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Returns a snapshot, so the caller can walk it without the lock while the list changes.
    return records_;
}

std::size_t JnObjTracker::Count() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return records_.size();
}

bool JnObjTracker::IsTracked(const void* address) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& record : records_) {
        if (record.address == address) {
            return true;
        }
    }
    return false;
}

// ---- Named wrappers --------------------------------------------------------

JnRangeEncode* JnObjTracker::CreateRangeEncode() {
    return CreateAt<JnRangeEncode>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseRangeEncode(JnRangeEncode*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}

JnRangeDecode* JnObjTracker::CreateRangeDecode() {
    return CreateAt<JnRangeDecode>(CallSite(__builtin_return_address(0)));
}

bool JnObjTracker::ReleaseRangeDecode(JnRangeDecode*& object) {
    return ReleaseAt(object, CallSite(__builtin_return_address(0)));
}
