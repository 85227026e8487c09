#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace morvane::av {

// The head of an element of an EBML file (Matroska, WebM), read from the bytes at its start: its
// ID, written with its length marker, and the size of its data.
struct EbmlElement {
    // An EBML variable-length number: its value without the length marker, the bytes it takes,
    // and whether it is the reserved all-ones value (an element's unknown size).
    struct Number {
        std::int64_t value = 0;
        int length = 0;
        bool unknown = false;
    };

    std::uint32_t id = 0;
    // The bytes the ID and the size take: the data begins this far past the element's start.
    int headLength = 0;
    // None for the unknown size of an element written as a live stream.
    std::optional<std::int64_t> size;

    // The element whose head `bytes` holds from `at`; none when the bytes do not read as one (an
    // ID longer than four bytes, a size longer than eight, too few bytes).
    static std::optional<EbmlElement> at(QByteArrayView bytes, qsizetype at);
    // The variable-length number at `at`; none where it is longer than eight bytes or than what
    // `bytes` holds.
    static std::optional<Number> number(QByteArrayView bytes, qsizetype at);
    // The big-endian unsigned integer that `bytes` spells (at most eight bytes read).
    static std::uint64_t unsignedValue(QByteArrayView bytes);
};

} // namespace morvane::av
