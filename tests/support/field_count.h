// The number of fields of a plain record (an aggregate without bases): how many values its braces
// take. Tests that list a record's fields by name compare their list with it, so that a field added
// to the record without its line in the list fails by the count.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zr::test {

namespace field_count_detail {

// Stands for a value of any field's type.
struct AnyField {
    template <class T>
    constexpr operator T() const noexcept {
        return T{};
    }
};

template <class T, class... Fields>
constexpr auto Braces(int) -> decltype(T{std::declval<Fields>()...}, true) {
    return true;
}
template <class T, class... Fields>
constexpr bool Braces(...) {
    return false;
}

template <class T, class... Fields>
constexpr std::size_t Count() {
    if constexpr (Braces<T, Fields..., AnyField>(0))
        return Count<T, Fields..., AnyField>();
    else
        return sizeof...(Fields);
}

}  // namespace field_count_detail

template <class T>
constexpr std::size_t FieldCount() {
    static_assert(std::is_aggregate_v<T>, "a plain record counts its fields");
    return field_count_detail::Count<T>();
}

}  // namespace zr::test
