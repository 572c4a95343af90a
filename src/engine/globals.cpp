/*
 * Holds the storage behind the process-wide accessors: an atomic pointer for the application
 * record, and function-local statics that are built on first call, so using them does not depend
 * on static initialisation order.
 */
#include "engine/globals.h"

namespace {

std::atomic<AppInfo*> g_appInfo{nullptr};

}  // namespace

AppInfo* GetAppInfo() {
    return g_appInfo.load();
}

void SetAppInfo(AppInfo* info) {
    g_appInfo.store(info);
}

EngineGlobals& GetEngineGlobals() {
    static EngineGlobals globals;
    return globals;
}

void* UnitRegistry::Get(UnitSlot slot) const {
    const int i = static_cast<int>(slot);
    // The save page lives in `savePage_`, so its slot is refused here just like an index outside 0
    // to 16.
    if (i < 0 || i >= kSlotCount || slot == UnitSlot::kSavePage) {
        return nullptr;
    }
    return slots_[i].load();
}

void UnitRegistry::Set(UnitSlot slot, void* object) {
    const int i = static_cast<int>(slot);
    if (i < 0 || i >= kSlotCount || slot == UnitSlot::kSavePage) {
        return;
    }
    slots_[i].store(object);
}

void UnitRegistry::Reset() {
    for (auto& s : slots_) {
        s.store(nullptr);
    }
    savePage_.store(kNoSavePage);
}

UnitRegistry& GetUnitRegistry() {
    static UnitRegistry registry;
    return registry;
}

DisplayModeGlobals& GetDisplayModeGlobals() {
    static DisplayModeGlobals globals;
    return globals;
}
