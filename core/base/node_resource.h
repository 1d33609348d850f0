// A resource a node loads for itself (a texture, a model): owned like a unique pointer, but a copy
// of the node starts without it and loads its own. The mission editor copies nodes (copy and
// paste, the editor's own nodes over the game's classes); what the original loaded stays its own.
#pragma once

#include <memory>
#include <utility>

namespace zr {

template <typename T>
class NodeResource {
public:
    NodeResource() = default;
    NodeResource(const NodeResource&) {}
    NodeResource(NodeResource&&) noexcept = default;
    NodeResource& operator=(const NodeResource& other) {
        if (this != &other) owned_ = Owned(nullptr, nullptr);
        return *this;
    }
    NodeResource& operator=(NodeResource&&) noexcept = default;
    NodeResource& operator=(std::unique_ptr<T> loaded) {
        reset(loaded.release());
        return *this;
    }

    // The deleter is taken where the resource is handed over (an empty one has none), so a class
    // holding one can be copied and destroyed where T is only declared.
    void reset(T* loaded = nullptr) { owned_ = Owned(loaded, &Release); }
    T* get() const { return owned_.get(); }
    T* operator->() const { return owned_.get(); }
    T& operator*() const { return *owned_; }
    explicit operator bool() const { return owned_ != nullptr; }

private:
    using Owned = std::unique_ptr<T, void (*)(T*)>;
    static void Release(T* resource) { delete resource; }

    Owned owned_{nullptr, nullptr};
};

}  // namespace zr
