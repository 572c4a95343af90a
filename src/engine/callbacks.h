#pragma once

// Callback objects binding an owner object and one of its member functions.
//
// Engine code calls back into game code through these: a timer tick, a sound
// notification, a frame tick, a panel asking its owner to draw, a pack decoder
// reading through its pack. Whoever stores a callback stores its own clone and
// deletes it; `JnCallback` is the holder that keeps exactly one.

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Deletes a singly owned object through its owning pointer and clears it.
template <class T>
void DeleteAndClear(T*& p) {
    T* old = p;
    p = nullptr;
    delete old;
}

// Abstract callbacks by number of arguments. Slot order: Clone, Invoke, GetOwner.
// The destructor is virtual: holders delete callbacks through these bases.
template <class R>
class JnBaseCBFunc {
public:
    virtual ~JnBaseCBFunc() = default;
    // A new callback equal to this one, owned by the caller; null when memory is exhausted.
    virtual JnBaseCBFunc* Clone() const = 0;
    virtual R Invoke() = 0;
    virtual void* GetOwner() const = 0;
};

template <class R, class A1>
class JnBaseCBFunc1 {
public:
    virtual ~JnBaseCBFunc1() = default;
    virtual JnBaseCBFunc1* Clone() const = 0;
    virtual R Invoke(A1 a1) = 0;
    virtual void* GetOwner() const = 0;
};

template <class R, class A1, class A2>
class JnBaseCBFunc2 {
public:
    virtual ~JnBaseCBFunc2() = default;
    virtual JnBaseCBFunc2* Clone() const = 0;
    virtual R Invoke(A1 a1, A2 a2) = 0;
    virtual void* GetOwner() const = 0;
};

template <class R, class A1, class A2, class A3>
class JnBaseCBFunc3 {
public:
    virtual ~JnBaseCBFunc3() = default;
    virtual JnBaseCBFunc3* Clone() const = 0;
    virtual R Invoke(A1 a1, A2 a2, A3 a3) = 0;
    virtual void* GetOwner() const = 0;
};

// Concrete callbacks: an owner (not owned) and a member function of it.
template <class O, class R>
class JnCBFunc final : public JnBaseCBFunc<R> {
public:
    using Method = R (O::*)();
    JnCBFunc(O* owner, Method method) : owner_(owner), method_(method) {}
    JnBaseCBFunc<R>* Clone() const override { return new (std::nothrow) JnCBFunc(*this); }
    R Invoke() override { return (owner_->*method_)(); }
    void* GetOwner() const override { return owner_; }

private:
    O* owner_;
    Method method_;
};

template <class O, class R, class A1>
class JnCBFunc1 final : public JnBaseCBFunc1<R, A1> {
public:
    using Method = R (O::*)(A1);
    JnCBFunc1(O* owner, Method method) : owner_(owner), method_(method) {}
    JnBaseCBFunc1<R, A1>* Clone() const override { return new (std::nothrow) JnCBFunc1(*this); }
    R Invoke(A1 a1) override { return (owner_->*method_)(std::forward<A1>(a1)); }
    void* GetOwner() const override { return owner_; }

private:
    O* owner_;
    Method method_;
};

template <class O, class R, class A1, class A2>
class JnCBFunc2 final : public JnBaseCBFunc2<R, A1, A2> {
public:
    using Method = R (O::*)(A1, A2);
    JnCBFunc2(O* owner, Method method) : owner_(owner), method_(method) {}
    JnBaseCBFunc2<R, A1, A2>* Clone() const override { return new (std::nothrow) JnCBFunc2(*this); }
    R Invoke(A1 a1, A2 a2) override {
        return (owner_->*method_)(std::forward<A1>(a1), std::forward<A2>(a2));
    }
    void* GetOwner() const override { return owner_; }

private:
    O* owner_;
    Method method_;
};

template <class O, class R, class A1, class A2, class A3>
class JnCBFunc3 final : public JnBaseCBFunc3<R, A1, A2, A3> {
public:
    using Method = R (O::*)(A1, A2, A3);
    JnCBFunc3(O* owner, Method method) : owner_(owner), method_(method) {}
    JnBaseCBFunc3<R, A1, A2, A3>* Clone() const override {
        return new (std::nothrow) JnCBFunc3(*this);
    }
    R Invoke(A1 a1, A2 a2, A3 a3) override {
        return (owner_->*method_)(std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3));
    }
    void* GetOwner() const override { return owner_; }

private:
    O* owner_;
    Method method_;
};

// Raised when an empty holder is invoked.
[[noreturn]] inline void ThrowInvalidCallback() {
    throw std::logic_error("Invalid Callback");
}

// Holder of one owned callback object (any of the bases above), or none.
// Copying clones the held object; assignment deletes the held object first and
// then stores a clone of the other's (self-assignment is a no-op).
template <class Base>
class JnCallback {
public:
    JnCallback() = default;
    // Stores a clone of `cb` (or nothing when null). The caller keeps `cb`.
    explicit JnCallback(const Base* cb) : func_(cb ? cb->Clone() : nullptr) {}
    JnCallback(const JnCallback& other) : func_(other.func_ ? other.func_->Clone() : nullptr) {}
    JnCallback(JnCallback&& other) noexcept : func_(std::exchange(other.func_, nullptr)) {}
    ~JnCallback() { DeleteAndClear(func_); }

    JnCallback& operator=(const JnCallback& other) {
        if (this != &other) {
            AssignCallback(other.func_);
        }
        return *this;
    }
    JnCallback& operator=(JnCallback&& other) noexcept {
        if (this != &other) {
            DeleteAndClear(func_);
            func_ = std::exchange(other.func_, nullptr);
        }
        return *this;
    }

    // Deletes the held object, then stores a clone of `cb` (empty when `cb`
    // is null or cloning fails).
    void AssignCallback(const Base* cb) {
        if (cb == func_) {
            return;
        }
        DeleteAndClear(func_);
        func_ = cb ? cb->Clone() : nullptr;
    }
    // Takes ownership of `cb` without cloning.
    void Adopt(Base* cb) {
        if (cb == func_) {
            return;
        }
        DeleteAndClear(func_);
        func_ = cb;
    }
    void Clear() { DeleteAndClear(func_); }

    bool IsSet() const { return func_ != nullptr; }
    explicit operator bool() const { return func_ != nullptr; }
    Base* Get() const { return func_; }
    void* GetOwner() const { return func_ ? func_->GetOwner() : nullptr; }

    // Calls the held callback; an empty holder raises "Invalid Callback".
    template <class... Args>
    decltype(auto) Invoke(Args&&... args) const {
        if (!func_) {
            ThrowInvalidCallback();
        }
        return func_->Invoke(std::forward<Args>(args)...);
    }

private:
    Base* func_ = nullptr;
};

// Builds a callback object bound to `owner` and `method`, for handing to a
// holder or a setter that clones it.
template <class O, class R>
JnCBFunc<O, R> MakeCallback(O* owner, R (O::*method)()) {
    return JnCBFunc<O, R>(owner, method);
}
template <class O, class R, class A1>
JnCBFunc1<O, R, A1> MakeCallback(O* owner, R (O::*method)(A1)) {
    return JnCBFunc1<O, R, A1>(owner, method);
}
template <class O, class R, class A1, class A2>
JnCBFunc2<O, R, A1, A2> MakeCallback(O* owner, R (O::*method)(A1, A2)) {
    return JnCBFunc2<O, R, A1, A2>(owner, method);
}
template <class O, class R, class A1, class A2, class A3>
JnCBFunc3<O, R, A1, A2, A3> MakeCallback(O* owner, R (O::*method)(A1, A2, A3)) {
    return JnCBFunc3<O, R, A1, A2, A3>(owner, method);
}

// The signatures in use across the system.
class JnBaseImage;
class JnRectSet;
class TDInputUnit;
class TDSoundThread;
struct JnStdDrawParam;

using JnVoidCB = JnBaseCBFunc<void>;                               // hooks without arguments
using JnTimerCB = JnBaseCBFunc1<void, void*>;                      // timer ticks
using JnFrameCB = JnBaseCBFunc1<void, int>;                        // per-frame (pulse count)
using JnIntNotifyCB = JnBaseCBFunc1<bool, int>;                    // int code, flag back
using JnDrawParamCB = JnBaseCBFunc1<bool, const JnStdDrawParam*>;  // owner-drawn panels
using JnIoCB = JnBaseCBFunc2<int, void*, int>;                     // decoder read and write
using JnInputCB = JnBaseCBFunc2<void, int, TDInputUnit*>;          // input hooks
using JnDrawHookCB = JnBaseCBFunc2<void, JnBaseImage*, int>;       // window draw hooks
using JnSoundNotifyCB = JnBaseCBFunc2<void, TDSoundThread*, int>;  // sound notifications
using JnDirtyDrawHookCB = JnBaseCBFunc3<void, JnBaseImage*, int, JnRectSet*>;

// Holder invocations of the signatures in use; each raises "Invalid Callback"
// when the holder is empty. The argument type comes from the holder alone, so
// a pointer to any object passes to an untyped-pointer callback.
template <class R, class A1>
R InvokeCallback(const JnCallback<JnBaseCBFunc1<R, A1>>& holder, std::type_identity_t<A1> arg) {
    return holder.Invoke(std::forward<A1>(arg));
}
inline bool InvokeIntCallback(const JnCallback<JnIntNotifyCB>& holder, int arg) {
    return holder.Invoke(arg);
}
inline void InvokeInputHook(const JnCallback<JnInputCB>& holder, int pulses, TDInputUnit* input) {
    holder.Invoke(pulses, input);
}
inline void InvokeDrawHook(const JnCallback<JnDrawHookCB>& holder, JnBaseImage* image) {
    holder.Invoke(image, 0);
}
inline void InvokeDirtyDrawHook(const JnCallback<JnDirtyDrawHookCB>& holder, JnBaseImage* image,
                                JnRectSet* rects) {
    holder.Invoke(image, 0, rects);
}
