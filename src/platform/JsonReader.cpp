/*
 * Checks and looks up the members of a JSON object, and turns the JSON library's parse exceptions
 * into JsonError.
 */
#include "platform/JsonReader.h"

namespace morvane {

// The reader keeps a reference, so the object must outlive it.
ObjectReader::ObjectReader(const Json& object) : json(object) {
    if (!object.is_object())
        throw JsonError({}, "expected an object");
}

bool ObjectReader::has(const std::string& key) const {
    return find(key) != nullptr;
}

const Json* ObjectReader::find(const std::string& key) const {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

Json parseJson(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError({}, std::string("malformed JSON: ") + e.what());
    }
}

} // namespace morvane
