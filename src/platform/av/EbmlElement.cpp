/*
 * Decodes EBML heads and integers from bytes in memory, keeping no state between calls: at() calls
 * number() twice, for the ID and then for the size right behind it, and number() makes the bounds
 * checks for both.
 */
#include "platform/av/EbmlElement.h"

#include <algorithm>

namespace morvane::av {

std::optional<EbmlElement::Number> EbmlElement::number(QByteArrayView bytes, qsizetype at) {
    if (at < 0 || at >= bytes.size())
        return std::nullopt;
    const auto first = std::uint8_t(bytes[at]);
    int length = 1;
    // The zero bits before the first set bit give the length: 0x40 0x02 has one, so it takes two
    // bytes and its value is 2. A first byte of zero runs the count to 9, which is refused below.
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || at + length > bytes.size())
        return std::nullopt;
    Number number;
    number.length = length;
    number.value = first & (0xFF >> length);
    // At length 8 the first byte has no value bits left, so this starts true and the other seven
    // bytes decide.
    bool allOnes = number.value == (0xFF >> length);
    for (int k = 1; k < length; ++k) {
        const auto byte = std::uint8_t(bytes[at + k]);
        number.value = number.value << 8 | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    number.unknown = allOnes;
    return number;
}

std::optional<EbmlElement> EbmlElement::at(QByteArrayView bytes, qsizetype at) {
    const std::optional<Number> id = number(bytes, at);
    if (!id || id->length > 4)
        return std::nullopt;
    const std::optional<Number> size = number(bytes, at + id->length);
    if (!size)
        return std::nullopt;
    EbmlElement element;
    // number() strips the length marker, but IDs are compared with it, so the ID is put together
    // again from the raw bytes.
    for (int k = 0; k < id->length; ++k)
        element.id = element.id << 8 | std::uint8_t(bytes[at + k]);
    element.headLength = id->length + size->length;
    if (!size->unknown)
        element.size = size->value;
    return element;
}

std::uint64_t EbmlElement::unsignedValue(QByteArrayView bytes) {
    std::uint64_t value = 0;
    for (qsizetype k = 0; k < std::min<qsizetype>(bytes.size(), 8); ++k)
        value = value << 8 | std::uint8_t(bytes[k]);
    return value;
}

} // namespace morvane::av
