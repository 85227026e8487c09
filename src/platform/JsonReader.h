#pragma once

// Checked reading of JSON documents. Every value goes through decode<T>(), which checks the
// JSON type, refuses a fractional or out-of-range number for an integer (12.5 never becomes 12)
// and reports the failing member's path in a JsonError. Record types provide
//   void from_json(const Json&, Record&)
// written with an ObjectReader, so nested failures carry their full path.

#include "platform/Json.h"

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

template <class T> T decode(const Json& j);

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsCowVector : std::false_type {};
template <class T> struct IsCowVector<CowVector<T>> : std::true_type {};
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

template <std::integral T> T decodeInteger(const Json& j) {
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            throw JsonError({}, "integer out of range");
        return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) >
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            throw JsonError({}, "integer out of range");
        return static_cast<T>(v);
    }
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (!std::isfinite(v) || std::trunc(v) != v)
            throw JsonError({}, "expected an integer, got a fraction");
        // Compare in double: the bounds of 64-bit types are exact powers of two there.
        if (v < static_cast<double>(std::numeric_limits<T>::min()) ||
            v >= std::ldexp(1.0, std::numeric_limits<T>::digits))
            throw JsonError({}, "integer out of range");
        return static_cast<T>(v);
    }
    throw JsonError({}, "expected an integer");
}

template <class Item, class List> List decodeList(const Json& j) {
    if (!j.is_array())
        throw JsonError({}, "expected an array");
    std::vector<Item> items;
    items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        try {
            items.push_back(decode<Item>(j[i]));
        } catch (const JsonError& e) {
            throw e.insideElement(i);
        }
    }
    return List(std::move(items));
}

} // namespace detail

template <class T> T decode(const Json& j) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean())
            throw JsonError({}, "expected a Boolean");
        return j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return detail::decodeInteger<T>(j);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number())
            throw JsonError({}, "expected a number");
        return static_cast<T>(j.get<double>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string())
            throw JsonError({}, "expected a string");
        return j.get<std::string>();
    } else if constexpr (detail::IsVector<T>::value) {
        return detail::decodeList<typename T::value_type, T>(j);
    } else if constexpr (detail::IsCowVector<T>::value) {
        return detail::decodeList<typename T::value_type, T>(j);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (j.is_null())
            return std::nullopt;
        return decode<typename T::value_type>(j);
    } else {
        T value{};
        nlohmann::adl_serializer<T>::from_json(j, value);
        return value;
    }
}

// Reads the members of one JSON object. A missing member and a member set to null are the
// same thing ("absent"); members the record does not know are ignored.
class ObjectReader {
public:
    explicit ObjectReader(const Json& object);

    bool has(const std::string& key) const;

    template <class T> T required(const std::string& key) const {
        const Json* member = find(key);
        if (!member)
            throw JsonError(key, "required member is missing");
        return read<T>(key, *member);
    }

    template <class T> std::optional<T> optional(const std::string& key) const {
        const Json* member = find(key);
        if (!member)
            return std::nullopt;
        return read<T>(key, *member);
    }

    template <class T> T optional(const std::string& key, T fallback) const {
        const Json* member = find(key);
        if (!member)
            return fallback;
        return read<T>(key, *member);
    }

    const Json& object() const { return json; }

private:
    const Json* find(const std::string& key) const;

    template <class T> static T read(const std::string& key, const Json& member) {
        try {
            return decode<T>(member);
        } catch (const JsonError& e) {
            throw e.insideMember(key);
        }
    }

    const Json& json;
};

// Parses UTF-8 JSON text; a syntax error becomes a JsonError.
Json parseJson(std::string_view text);

} // namespace morvane
