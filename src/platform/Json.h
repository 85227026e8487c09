#pragma once

// JSON values of the editor: nlohmann::json with our own coding of Qt strings, identities,
// enumerations stored by case name and copy-on-write lists and values. Write with JsonWriter,
// read with JsonReader; never call get<>() on a number directly.

#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/JsonError.h"
#include "platform/Uuid.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morvane {

using Json = nlohmann::json;

// An enumeration stored by case name declares its names once:
//   template <> struct EnumNames<ExportMode> {
//       static constexpr std::array values{std::pair{ExportMode::lossless, "lossless"}, ...};
//   };
template <class E> struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
    EnumNames<E>::values;
};

template <NamedEnum E> constexpr std::string_view enumName(E value) {
    for (const auto& [item, name] : EnumNames<E>::values)
        if (item == value)
            return name;
    return {};
}

template <NamedEnum E> constexpr std::optional<E> enumFromName(std::string_view name) {
    for (const auto& [item, itemName] : EnumNames<E>::values)
        if (itemName == name)
            return item;
    return std::nullopt;
}

// Writes `value` under `key` only when it holds one: absent optional members are left out.
template <class T> void putOptional(Json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}
template <class T> void putOptional(Json& j, const char* key, const CowOptional<T>& value) {
    if (value)
        j[key] = *value;
}

} // namespace morvane

namespace nlohmann {

template <> struct adl_serializer<QString> {
    static void to_json(json& j, const QString& value) { j = value.toStdString(); }
    static void from_json(const json& j, QString& value) {
        if (!j.is_string())
            throw morvane::JsonError({}, "expected a string");
        value = QString::fromStdString(j.get_ref<const std::string&>());
    }
};

template <> struct adl_serializer<QUuid> {
    static void to_json(json& j, const QUuid& value) {
        j = morvane::Uuid::text(value).toStdString();
    }
    static void from_json(const json& j, QUuid& value) {
        if (!j.is_string())
            throw morvane::JsonError({}, "expected a UUID string");
        const auto id =
            morvane::Uuid::parse(QString::fromStdString(j.get_ref<const std::string&>()));
        if (!id)
            throw morvane::JsonError({}, "malformed UUID");
        value = *id;
    }
};

template <morvane::NamedEnum E> struct adl_serializer<E> {
    static void to_json(json& j, const E& value) { j = std::string(morvane::enumName(value)); }
    static void from_json(const json& j, E& value) {
        if (!j.is_string())
            throw morvane::JsonError({}, "expected a case name");
        const auto found = morvane::enumFromName<E>(j.get_ref<const std::string&>());
        if (!found)
            throw morvane::JsonError({}, "unknown case \"" + j.get<std::string>() + "\"");
        value = *found;
    }
};

template <class T> struct adl_serializer<morvane::CowVector<T>> {
    static void to_json(json& j, const morvane::CowVector<T>& value) {
        j = json::array();
        for (const T& item : value)
            j.push_back(item);
    }
};

} // namespace nlohmann
