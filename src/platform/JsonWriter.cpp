/*
 * Turns a JSON value into text by walking it recursively and appending to a single string. Both
 * entry points run the same walk and differ only in the indent they pass, where a negative one
 * means compact text. A value that cannot be written throws with an empty path, and each enclosing
 * array or object adds its index or key as the error passes through. The partly built text is then
 * lost with the local string.
 */
#include "platform/JsonWriter.h"

#include "platform/NumberText.h"

#include <fmt/format.h>

#include <cmath>

namespace morvane::JsonWriter {
namespace {

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xD0 would be negative, pass the test for
        // values below 0x20 and be escaped by mistake.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out += ch;
        }
    }
    out += '"';
}

void writeNumber(std::string& out, double value) {
    if (!std::isfinite(value))
        throw JsonError({}, "a number that is not finite cannot be written");
    out += NumberText::shortest(value);
}

void newline(std::string& out, int indent, int depth) {
    if (indent < 0)
        return;
    // With indent 2 and depth 3 the next line starts after six spaces.
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void writeValue(std::string& out, const Json& value, int indent, int depth) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_integer:
        out += fmt::format("{}", value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += fmt::format("{}", value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        writeNumber(out, value.get<double>());
        break;
    case Json::value_t::string:
        writeString(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        // Counts the elements both for the comma and for the path of a failure, so it must grow
        // only after the element is written.
        std::size_t index = 0;
        for (const Json& item : value) {
            if (index > 0)
                out += ',';
            newline(out, indent, depth + 1);
            try {
                writeValue(out, item, indent, depth + 1);
            } catch (const JsonError& e) {
                throw e.insideElement(index);
            }
            ++index;
        }
        // The closing bracket stands at the container's own depth, one step left of its elements.
        newline(out, indent, depth);
        out += ']';
        break;
    }
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        // The object's map keeps its members in ascending byte order of the keys.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            newline(out, indent, depth + 1);
            writeString(out, key);
            // The compact form has no space around the colon, the indented one has a space on both
            // sides.
            out += indent < 0 ? ":" : " : ";
            try {
                writeValue(out, member, indent, depth + 1);
            } catch (const JsonError& e) {
                throw e.insideMember(key);
            }
        }
        newline(out, indent, depth);
        out += '}';
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw JsonError({}, "value cannot be written as JSON");
    }
}

} // namespace

std::string write(const Json& value) {
    std::string out;
    writeValue(out, value, -1, 0);
    return out;
}

std::string writePretty(const Json& value) {
    std::string out;
    writeValue(out, value, 2, 0);
    return out;
}

} // namespace morvane::JsonWriter
