// Heap arrays with exactly as many elements as they hold: FixedArray of values and
// OwnedPtrArray of owned objects. File readers fill them directly from streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace zr {

template <class T>
class FixedArray {
public:
    FixedArray() = default;
    explicit FixedArray(int32_t n, const T& value = T()) { Reset(n, value); }
    FixedArray(const FixedArray& o) { Assign(o); }
    FixedArray(FixedArray&& o) noexcept : data_(std::move(o.data_)), count_(o.count_) { o.count_ = 0; }
    FixedArray& operator=(const FixedArray& o) {
        if (this != &o) Assign(o);
        return *this;
    }
    FixedArray& operator=(FixedArray&& o) noexcept {
        data_ = std::move(o.data_);
        count_ = o.count_;
        o.count_ = 0;
        return *this;
    }

    void Clear() {
        data_.reset();
        count_ = 0;
    }
    // New storage of n elements: the first min(n, count) are kept, the rest set to value.
    void Resize(int32_t n, const T& value = T()) {
        if (n <= 0) {
            Clear();
            return;
        }
        std::unique_ptr<T[]> d(new T[static_cast<size_t>(n)]);
        int32_t keep = std::min(n, count_);
        for (int32_t i = 0; i < keep; ++i)
            d[i] = std::move(data_[i]);
        for (int32_t i = keep; i < n; ++i)
            d[i] = value;
        data_ = std::move(d);
        count_ = n;
    }
    // Frees the old storage; n elements, all set to value.
    void Reset(int32_t n, const T& value = T()) {
        Clear();
        if (n <= 0) return;
        data_.reset(new T[static_cast<size_t>(n)]);
        count_ = n;
        for (int32_t i = 0; i < n; ++i)
            data_[i] = value;
    }
    void Assign(const FixedArray& o) {
        if (&o == this) return;
        Reset(o.count_);
        for (int32_t i = 0; i < count_; ++i)
            data_[i] = o.data_[i];
    }

    int32_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    T* Data() { return data_.get(); }
    const T* Data() const { return data_.get(); }
    T& operator[](int32_t i) { return data_[i]; }
    const T& operator[](int32_t i) const { return data_[i]; }
    T* begin() { return data_.get(); }
    T* end() { return data_.get() + count_; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + count_; }

private:
    std::unique_ptr<T[]> data_;
    int32_t count_ = 0;
};

// An array of owned objects: clearing, resetting or shrinking deletes them.
template <class T>
class OwnedPtrArray {
public:
    OwnedPtrArray() = default;
    explicit OwnedPtrArray(int32_t n) { Reset(n); }
    OwnedPtrArray(const OwnedPtrArray&) = delete;
    OwnedPtrArray& operator=(const OwnedPtrArray&) = delete;
    OwnedPtrArray(OwnedPtrArray&& o) noexcept : items_(std::move(o.items_)) {}
    OwnedPtrArray& operator=(OwnedPtrArray&& o) noexcept {
        if (this != &o) {
            Clear();
            items_ = std::move(o.items_);
        }
        return *this;
    }
    ~OwnedPtrArray() { Clear(); }

    void Clear() {
        for (int32_t i = 0; i < items_.Count(); ++i)
            delete items_[i];
        items_.Clear();
    }
    void Reset(int32_t n) {
        Clear();
        items_.Reset(n, nullptr);
    }
    // Keeps the first min(n, count) objects, deletes those beyond n, new slots are null.
    void Resize(int32_t n) {
        for (int32_t i = std::max(n, 0); i < items_.Count(); ++i) {
            delete items_[i];
            items_[i] = nullptr;
        }
        items_.Resize(n, nullptr);
    }
    // Stores an object in a slot, deleting the one that was there.
    void Set(int32_t i, T* p) {
        if (items_[i] != p) delete items_[i];
        items_[i] = p;
    }

    int32_t Count() const { return items_.Count(); }
    T* operator[](int32_t i) const { return items_[i]; }

private:
    FixedArray<T*> items_;
};

}  // namespace zr
