/*
 * Keeps byte blocks in a map keyed by upper-cased type and name, so lookups in any letter case
 * reach the same entry. Added bytes are copied into shared storage, while embedded ones are merely
 * pointed at. Lookups return a copy of the entry that shares its bytes, so callers work on it
 * without holding the lock.
 */
#include "platform/resources.h"

#include <stdexcept>

namespace platform {

std::string ResourceName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        // Plain ASCII arithmetic keeps the result independent of the locale: 'b' becomes 'b' - 'a'
        // + 'A' = 'B', while UTF-8 bytes above 127 pass through.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

Resources& Resources::Program() {
    // Never destroyed: resources may be looked up while the program ends.
    static Resources* program = [] {
        // The table is filled in before the static is set, and concurrent first callers wait for
        // that, so none sees a half-filled registry.
        auto* r = new Resources;
        for (const EmbeddedResource& e : EmbeddedResources()) {
            r->AddStatic(e);
        }
        return r;
    }();
    return *program;
}

Resources::Key Resources::MakeKey(std::string_view type, std::string_view name) {
    // With the type first, the map orders names within a type, which Names relies on for its
    // sorted result.
    return {ResourceName(type), ResourceName(name)};
}

void Resources::Add(std::string_view type, std::string_view name,
                    std::span<const unsigned char> bytes, std::string_view origin) {
    // Copied before locking to keep the hold short. The span points into the shared vector, so it
    // stays valid in each copy of the entry that carries `owned`.
    auto copy = std::make_shared<const std::vector<unsigned char>>(bytes.begin(), bytes.end());
    Resource entry{ResourceName(name), std::string(origin), std::span(copy->data(), copy->size()),
                   copy};
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[MakeKey(type, name)] = std::move(entry);
}

void Resources::Add(std::string_view type, std::string_view name, std::string_view bytes,
                    std::string_view origin) {
    Add(type, name, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        origin);
}

void Resources::AddStatic(const EmbeddedResource& resource) {
    // A null owner means nothing keeps these bytes alive, so they must outlive the entry and its
    // copies. A null origin becomes "", since a string cannot be built from null.
    Resource entry{ResourceName(resource.name), resource.origin ? resource.origin : "",
                   std::span(resource.bytes, resource.size), nullptr};
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[MakeKey(resource.type, resource.name)] = std::move(entry);
}

bool Resources::Remove(std::string_view type, std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.erase(MakeKey(type, name)) > 0;
}

std::optional<Resource> Resources::Find(std::string_view type, std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(MakeKey(type, name));
    if (it == entries_.end()) {
        return std::nullopt;
    }
    // Copied while the lock is held, so a concurrent Remove cannot destroy the entry midway.
    return it->second;
}

Resource Resources::Get(std::string_view type, std::string_view name) const {
    std::optional<Resource> found = Find(type, name);
    if (!found) {
        throw std::runtime_error("Resource not found: " + ResourceName(type) + " " +
                                 ResourceName(name));
    }
    return std::move(*found);
}

std::vector<std::string> Resources::Names(std::string_view type) const {
    const std::string key = ResourceName(type);
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, entry] : entries_) {
        if (k.first == key) {
            names.push_back(k.second);
        }
    }
    return names;  // the map keeps them sorted
}

ScopedResource::ScopedResource(std::string_view type, std::string_view name, std::string_view bytes)
    : type_(type), name_(name) {
    Resources::Program().Add(type, name, bytes, "test");
}

ScopedResource::~ScopedResource() {
    Resources::Program().Remove(type_, name_);
}

}  // namespace platform
