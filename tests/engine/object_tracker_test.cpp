/*
 * Tests a tracker that creates objects and zeroed blocks, records each with its kind, address,
 * type, size and call site, and destroys it only when a release matches that record. A successful
 * release sets the caller's pointer to null; a refused one leaves pointer and object alone and is
 * logged if a log callback is set. Probe counts live instances and Listener gathers what the
 * callbacks deliver, so the tests can compare both with the record count. Records still held when
 * the tracker is destroyed are reported as leaks, and their memory stays with the test.
 */
#include "engine/object_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/range_coder.h"

namespace {

// Counts live instances so tests see exactly when objects are destroyed.
struct Probe {
    // Atomic because the concurrency test creates and destroys probes on four threads; the
    // counters of the other types are used on one thread.
    static inline std::atomic<int> live{0};
    explicit Probe(int v = 0) : value(v) { ++live; }
    ~Probe() { --live; }
    int value;
};

// A type unrelated to Probe, used as the wrong type in a release.
struct Other {
    static inline int live = 0;
    Other() { ++live; }
    ~Other() { --live; }
    char bytes[24] = {};
};

struct Base {
    static inline int live = 0;
    // The virtual destructor lets a Derived be destroyed correctly through a Base pointer.
    Base() { ++live; }
    virtual ~Base() { --live; }
};

struct Derived : Base {
    static inline int live = 0;
    Derived() { ++live; }
    ~Derived() override { --live; }
    // Makes Derived larger than Base, so the recorded size tells which of the two was measured.
    char extra[40] = {};
};

struct Throws {
    // Fails inside the constructor, so Create has to deal with an object that never came to exist.
    Throws() { throw std::bad_alloc(); }
};

// Collects everything the tracker reports.
struct Listener {
    std::vector<std::string> log;
    std::vector<JnTrackRecord> registered;
    std::vector<JnTrackRecord> leaked;
    void Log(JnObjTracker*, const JnTrackerText& text) { log.push_back(text.CStr()); }
    void Registered(JnObjTracker*, const JnTrackRecord& r) { registered.push_back(r); }
    void Leaked(JnObjTracker*, const JnTrackRecord& r) { leaked.push_back(r); }
    void Fail(JnObjTracker*, const JnTrackRecord&) { throw std::runtime_error("callback"); }

    void Attach(JnObjTracker& t) {
        // These three are locals whose addresses are handed over, so the tracker has to hold its
        // own copies once Attach returns. The copies still point to this Listener, which must
        // therefore outlive any report.
        auto log_cb = MakeCallback(this, &Listener::Log);
        auto reg_cb = MakeCallback(this, &Listener::Registered);
        auto leak_cb = MakeCallback(this, &Listener::Leaked);
        t.SetLogCallback(&log_cb);
        t.SetRegisterCallback(&reg_cb);
        t.SetLeakCallback(&leak_cb);
    }
};

TEST(ObjTracker, CreateReleaseReleaseAgain) {
    JnObjTracker tracker;
    Probe* p = tracker.Create<Probe>(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ(Probe::live, 1);
    ASSERT_EQ(tracker.Count(), 1u);
    const JnTrackRecord r = tracker.Records()[0];
    EXPECT_EQ(r.kind, kTrackObject);
    EXPECT_EQ(r.address, p);
    EXPECT_EQ(r.size, static_cast<int64_t>(sizeof(Probe)));
    EXPECT_EQ(*r.type, typeid(Probe));
    EXPECT_EQ(r.callSite, 0u);  // no log callback: no call site

    EXPECT_TRUE(tracker.Release(p));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Probe::live, 0);
    EXPECT_FALSE(tracker.Release(p));  // the pointer is already null
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ObjTracker, DoubleReleaseThroughACopiedPointerIsRefused) {
    JnObjTracker tracker;
    Listener listener;
    listener.Attach(tracker);
    Probe* p = tracker.Create<Probe>();
    // Keeps the old address after Release has set p to null.
    Probe* copy = p;
    EXPECT_TRUE(tracker.Release(p));
    // The address is looked up among the records and not dereferenced, so a dangling pointer is
    // merely refused.
    EXPECT_FALSE(tracker.Release(copy));  // not found; nothing destroyed again
    EXPECT_NE(copy, nullptr);
    EXPECT_EQ(Probe::live, 0);
    // Creating and the successful release log nothing; the one line comes from the refusal.
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0].rfind("Pointer is not found Delete(", 0), 0u);
}

TEST(ObjTracker, ReleaseThroughTheWrongTypeIsRefused) {
    JnObjTracker tracker;
    Listener listener;
    listener.Attach(tracker);
    Probe* p = tracker.Create<Probe>(3);
    Other* wrong = reinterpret_cast<Other*>(p);
    // The type is compared before anything is destroyed; otherwise the destructor of Other would
    // run on a Probe.
    EXPECT_FALSE(tracker.Release(wrong));
    EXPECT_EQ(wrong, reinterpret_cast<Other*>(p));  // pointer unchanged
    EXPECT_EQ(Probe::live, 1);                      // still alive
    EXPECT_EQ(p->value, 3);
    EXPECT_TRUE(tracker.IsTracked(p));
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0].rfind("TypeDiffers ", 0), 0u);
    EXPECT_TRUE(tracker.Release(p));
    EXPECT_EQ(Probe::live, 0);
}

TEST(ObjTracker, BlocksAndObjectsDoNotMix) {
    JnObjTracker tracker;
    void* block = tracker.Alloc(16);
    ASSERT_NE(block, nullptr);
    // A block released as an object is refused and stays allocated.
    auto* asObject = static_cast<Probe*>(block);
    // The address is known, but its record is of the block kind, so no Probe destructor runs on
    // raw memory.
    EXPECT_FALSE(tracker.Release(asObject));
    EXPECT_TRUE(tracker.IsTracked(block));
    // An object freed as a block is refused and stays alive.
    Probe* p = tracker.Create<Probe>();
    void* asBlock = p;
    EXPECT_FALSE(tracker.Free(asBlock));
    EXPECT_EQ(Probe::live, 1);
    EXPECT_TRUE(tracker.Free(block));
    EXPECT_EQ(block, nullptr);
    EXPECT_FALSE(tracker.Free(block));
    EXPECT_TRUE(tracker.Release(p));
}

TEST(ObjTracker, BlocksAreZeroFilled) {
    JnObjTracker tracker;
    struct Case {
        int64_t n;
    };
    // Size 0 is valid too: it gives a non-null pointer and a record of size 0 that has to be freed
    // like the rest.
    for (const Case c : {Case{0}, Case{1}, Case{16}, Case{4097}}) {
        auto* bytes = static_cast<unsigned char*>(tracker.Alloc(c.n));
        ASSERT_NE(bytes, nullptr) << c.n;
        for (int64_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
        // New records go to the back of the list.
        EXPECT_EQ(tracker.Records().back().size, c.n);
        EXPECT_EQ(tracker.Records().back().kind, kTrackBlock);
        EXPECT_TRUE(tracker.Free(bytes));
        EXPECT_EQ(bytes, nullptr);
    }
    int32_t* ints = tracker.AllocInts(5);
    ASSERT_NE(ints, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ints[i], 0);
    }
    // Sizes are recorded in bytes, not in elements: 5 * 4 = 20.
    EXPECT_EQ(tracker.Records().back().size, 20);
    EXPECT_TRUE(tracker.FreeInts(ints));
    EXPECT_EQ(ints, nullptr);
    // A block may be used as an array of plain records.
    struct Entry {
        uint8_t b, g, r, a;
    };
    auto* entries = static_cast<Entry*>(tracker.Alloc(256 * sizeof(Entry)));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries[255].a, 0);
    EXPECT_TRUE(tracker.Free(entries));
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ObjTracker, ImpossibleBlocksGiveNull) {
    JnObjTracker tracker;
    Listener listener;
    listener.Attach(tracker);
    EXPECT_EQ(tracker.Alloc(-1), nullptr);
    EXPECT_EQ(tracker.AllocInts(-1), nullptr);
    // The element count itself fits, but times 4 bytes it exceeds the 64-bit range, so this has to
    // be caught rather than wrap to a wrong size.
    EXPECT_EQ(tracker.AllocInts(INT64_MAX / 2), nullptr);
    EXPECT_EQ(tracker.Alloc(INT64_MAX), nullptr);
    // One line for each of the four failed calls, and no record left behind by them.
    ASSERT_EQ(listener.log.size(), 4u);
    for (const auto& line : listener.log) {
        EXPECT_EQ(line.rfind("AllocErr Call(", 0), 0u);
    }
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ObjTracker, FailedConstructionReportsCreateErr) {
    JnObjTracker tracker;
    Listener listener;
    listener.Attach(tracker);
    // The exception from the constructor does not reach the caller; Create returns null and logs
    // it.
    EXPECT_EQ(tracker.Create<Throws>(), nullptr);
    ASSERT_EQ(listener.log.size(), 1u);
    EXPECT_EQ(listener.log[0].rfind("CreateErr Call(", 0), 0u);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ObjTracker, PolymorphicObjectsReleaseThroughTheirBase) {
    JnObjTracker tracker;
    // The second template argument is the type that is recorded, and a later release has to use
    // it. The size is still that of the object really built.
    Derived* d = tracker.Create<Derived, Base>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*tracker.Records()[0].type, typeid(Base));
    EXPECT_EQ(tracker.Records()[0].size, static_cast<int64_t>(sizeof(Derived)));
    // Released as its own type it does not match the record.
    Derived* same = d;
    // The record says Base, so a Derived pointer is refused even though it points to the right
    // object.
    EXPECT_FALSE(tracker.Release(same));
    Base* b = d;
    EXPECT_TRUE(tracker.Release(b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Derived::live, 0);  // the virtual destructor ran
    EXPECT_EQ(Base::live, 0);
}

TEST(ObjTracker, UnknownPointersAreNotDestroyed) {
    JnObjTracker tracker;
    // The unique_ptr stays the owner; if the tracker deleted the probe, it would be destroyed
    // twice.
    auto owned = std::make_unique<Probe>();
    Probe* raw = owned.get();
    EXPECT_FALSE(tracker.Release(raw));
    EXPECT_EQ(raw, owned.get());
    EXPECT_EQ(Probe::live, 1);
}

TEST(ObjTracker, RegisterAndUnregisterByHand) {
    JnObjTracker tracker;
    int a = 0;
    int b = 0;
    EXPECT_TRUE(tracker.Register(kTrackAnyKind, &a, 0, 4));
    EXPECT_TRUE(tracker.Register(kTrackBlock, &b, 0, 4));
    EXPECT_TRUE(tracker.Unregister(kTrackObject, &a, 0, 4));  // a record of kind 0 matches any
    // Block and object are different kinds and neither is the wildcard, so the record of b stays
    // for the next line.
    EXPECT_FALSE(tracker.Unregister(kTrackObject, &b, 0, 4));
    EXPECT_TRUE(tracker.Unregister(kTrackAnyKind, &b, 0, 4));  // kind 0 releases any
    EXPECT_FALSE(tracker.Unregister(kTrackAnyKind, &b, 0, 4));
}

TEST(ObjTracker, SilentWithoutCallbacksButReportErrorNeedsOne) {
    JnObjTracker tracker;
    int x = 0;
    // A failed release without a log callback just returns false, whereas a direct ReportError
    // throws.
    EXPECT_FALSE(tracker.Unregister(kTrackObject, &x, 0, 4));  // silent
    EXPECT_THROW(tracker.ReportError("text"), std::logic_error);
    try {
        tracker.ReportError("text");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid Callback");
    }
}

TEST(ObjTracker, CallbacksSeeRecordsAndCallSites) {
    // Declared before the tracker because the tracker's destructor still calls into it. Tests that
    // declare the tracker first must release everything before they end.
    Listener listener;
    {
        JnObjTracker tracker;
        listener.Attach(tracker);
        Probe* first = tracker.Create<Probe>();
        void* second = tracker.Alloc(8);
        ASSERT_EQ(listener.registered.size(), 2u);
        EXPECT_EQ(listener.registered[0].address, first);
        EXPECT_EQ(listener.registered[1].address, second);
        EXPECT_NE(listener.registered[0].callSite, 0u);  // taken with a log callback
        EXPECT_NE(listener.registered[1].callSite, 0u);
        // Both stay: the destructor reports them.
    }
    ASSERT_EQ(listener.leaked.size(), 2u);
    EXPECT_EQ(listener.leaked[0].kind, kTrackBlock);  // newest first
    EXPECT_EQ(listener.leaked[1].kind, kTrackObject);
    // A leak names the place of creation, so its call site equals the one seen at registration.
    // The order is reversed, so leak 0 pairs with registration 1.
    EXPECT_EQ(listener.leaked[0].callSite, listener.registered[1].callSite);
    EXPECT_EQ(listener.leaked[1].callSite, listener.registered[0].callSite);
    ASSERT_EQ(listener.log.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        char expected[64];
        // Both numbers are addresses in hexadecimal, padded with zeros to at least eight digits.
        std::snprintf(expected, sizeof expected, "NotRelease %08" PRIxPTR ":Call(%08" PRIxPTR ")",
                      reinterpret_cast<uintptr_t>(listener.leaked[i].address),
                      listener.leaked[i].callSite);
        EXPECT_EQ(listener.log[i], expected);
    }
    // The tracker does not destroy what it still held.
    EXPECT_EQ(Probe::live, 1);
    // The test has to clean up what leaked. This also brings Probe::live back to 0, which later
    // tests count from.
    delete static_cast<const Probe*>(listener.leaked[1].address);
    // Blocks are given back with free, not delete; leaked[0] is the block because the newest comes
    // first.
    std::free(const_cast<void*>(listener.leaked[0].address));
}

TEST(ObjTracker, TypeDiffersNamesBothCallSites) {
    JnObjTracker tracker;
    Listener listener;
    listener.Attach(tracker);
    void* block = tracker.Alloc(4);
    auto* wrong = static_cast<Probe*>(block);
    EXPECT_FALSE(tracker.Release(wrong));
    ASSERT_EQ(listener.log.size(), 1u);
    char prefix[64];
    // The text is compared only up to "Delete(", as the test knows the creation site from the
    // register callback but not the address of the releasing call.
    std::snprintf(prefix, sizeof prefix,
                  "TypeDiffers %08" PRIxPTR ":Create(%08" PRIxPTR ") Delete(",
                  reinterpret_cast<uintptr_t>(block), listener.registered[0].callSite);
    EXPECT_EQ(listener.log[0].rfind(prefix, 0), 0u) << listener.log[0];
    EXPECT_TRUE(tracker.Free(block));
}

TEST(ObjTracker, RegisterCallbackThatThrows) {
    JnObjTracker tracker;
    Listener listener;
    auto fail = MakeCallback(&listener, &Listener::Fail);
    tracker.SetRegisterCallback(&fail);
    int x = 0;
    // Register reports the exception as false, yet the record has been stored: the Unregister at
    // the end finds it.
    EXPECT_FALSE(tracker.Register(kTrackObject, &x, 0, 4));
    // A creation keeps its object: it is recorded and can be released.
    Probe* p = tracker.Create<Probe>();
    // Unlike Register, Create does not show the failed callback to its caller, because returning
    // null would lose a live object.
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(tracker.Release(p));
    EXPECT_TRUE(tracker.Unregister(kTrackObject, &x, 0, 4));
}

TEST(ObjTracker, NamedWrappers) {
    JnObjTracker tracker;
    JnRangeEncode* enc = tracker.CreateRangeEncode();
    JnRangeDecode* dec = tracker.CreateRangeDecode();
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(dec, nullptr);
    auto* encAsDec = reinterpret_cast<JnRangeDecode*>(enc);
    // The encoder's record carries its own type, so the decoder's release function refuses it and
    // leaves it for the right one.
    EXPECT_FALSE(tracker.ReleaseRangeDecode(encAsDec));
    EXPECT_TRUE(tracker.ReleaseRangeEncode(enc));
    EXPECT_TRUE(tracker.ReleaseRangeDecode(dec));
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(dec, nullptr);
    EXPECT_EQ(tracker.Count(), 0u);
}

TEST(ObjTracker, ConcurrentCreateAndRelease) {
    JnObjTracker tracker;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&tracker, t] {
            // Each round adds and removes two records while other threads do the same. Memory
            // freed here may go to another thread at once, so a record that outlived its block
            // could show up as a wrong match or a leftover.
            for (int i = 0; i < kRounds; ++i) {
                Probe* p = tracker.Create<Probe>(t);
                void* block = tracker.Alloc(32);
                EXPECT_TRUE(tracker.Free(block));
                EXPECT_TRUE(tracker.Release(p));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // Read after all threads are joined, so no release can still be under way.
    EXPECT_EQ(tracker.Count(), 0u);
    EXPECT_EQ(Probe::live, 0);
}

}  // namespace
