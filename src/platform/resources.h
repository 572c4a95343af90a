#pragma once

// The program's resources: named byte blocks of a type (the screens' XML
// forms are resources of type "XML").
//
// Types and names compare without regard to letter case; both are stored in
// upper case. The build embeds every `forms/*.xml` as a byte array under its
// upper-cased file stem with type "XML" (cmake/EmbedResources.cmake); the
// generated table is `EmbeddedResources()`, and `Resources::Program()` holds
// it from its first use on. Tests add their own resources to the program's
// registry (`ScopedResource`) or work on a registry of their own.
//
// Thread rule: every operation may be called from any thread; a registry
// guards its entries with one lock, held only inside its own operations. A
// found `Resource` keeps its bytes alive after a removal.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A type or name as the registry stores and compares it: ASCII letters in
// upper case, every other byte unchanged.
std::string ResourceName(std::string_view name);

// One embedded resource of the generated table.
struct EmbeddedResource {
    const char* type;    // "XML"
    const char* name;    // the upper-cased file stem
    const char* origin;  // the file name in the source tree, for messages ("forms/LogoUnit.xml")
    const unsigned char* bytes;
    std::size_t size;
};

// The table the build generates from `forms/*.xml` (empty when there are none).
std::span<const EmbeddedResource> EmbeddedResources();

// A found resource. The bytes stay valid as long as this object lives.
struct Resource {
    std::string name;    // upper case
    std::string origin;  // where it came from (file name or test), may be empty
    std::span<const unsigned char> bytes;
    std::shared_ptr<const std::vector<unsigned char>> owned;  // null for embedded bytes
};

class Resources {
public:
    Resources() = default;
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // The program's registry, holding the embedded table from the first call on.
    static Resources& Program();

    // Enters a copy of `bytes` under `type` and `name`, replacing an entry of
    // the same type and name.
    void Add(std::string_view type, std::string_view name, std::span<const unsigned char> bytes,
             std::string_view origin = {});
    void Add(std::string_view type, std::string_view name, std::string_view bytes,
             std::string_view origin = {});
    // Enters bytes that live as long as the program, without a copy.
    void AddStatic(const EmbeddedResource& resource);
    // Removes an entry; false when there is none.
    bool Remove(std::string_view type, std::string_view name);

    // The entry of `type` and `name` in any letter case; none when absent.
    std::optional<Resource> Find(std::string_view type, std::string_view name) const;
    // Like Find, but raises std::runtime_error("Resource not found: TYPE NAME").
    Resource Get(std::string_view type, std::string_view name) const;
    // The upper-cased names of every entry of `type`, sorted.
    std::vector<std::string> Names(std::string_view type) const;

private:
    using Key = std::pair<std::string, std::string>;  // upper-cased type and name
    static Key MakeKey(std::string_view type, std::string_view name);

    mutable std::mutex mutex_;
    std::map<Key, Resource> entries_;
};

// Adds a resource to the program's registry for its lifetime, and on
// destruction removes it (tests use it for forms of their own).
class ScopedResource {
public:
    ScopedResource(std::string_view type, std::string_view name, std::string_view bytes);
    ~ScopedResource();
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;

private:
    std::string type_;
    std::string name_;
};

}  // namespace platform
