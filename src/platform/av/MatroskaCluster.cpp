#include "platform/av/MatroskaCluster.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace morvane::av {

namespace {

constexpr std::uint32_t clusterId = 0x1F43B675;
constexpr std::uint8_t checksumId = 0xBF;
constexpr std::uint8_t timestampId = 0xE7;
// The elements that may follow a cluster at the top level of a segment, besides padding.
constexpr std::uint8_t voidId = 0xEC;
constexpr std::array<std::uint32_t, 8> topLevelIds{0x1F43B675, 0x1C53BB6B, 0x1254C367, 0x114D9B74,
                                                   0x1549A966, 0x1654AE6B, 0x1941A469, 0x1043A770};
// Bytes read at once, walking back from the position, and the most a header takes.
constexpr qint64 chunk = 1 << 20;
constexpr int headerBytes = 32;

std::uint32_t bigEndian(const char* at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// An EBML variable-length number at `at` (its length marked by the first byte's leading zeros):
// its value and length, or none. `unknown` is set for the reserved all-ones value.
std::optional<std::pair<std::int64_t, int>> number(const QByteArray& bytes, qsizetype at,
                                                   bool* unknown = nullptr) {
    if (at >= bytes.size())
        return std::nullopt;
    const auto first = std::uint8_t(bytes[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || at + length > bytes.size())
        return std::nullopt;
    std::int64_t value = first & (0xFF >> length);
    bool allOnes = value == (0xFF >> length);
    for (int k = 1; k < length; ++k) {
        const auto byte = std::uint8_t(bytes[at + k]);
        value = value << 8 | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    if (unknown)
        *unknown = allOnes;
    return std::pair(value, length);
}

// The cluster whose header `bytes` holds from `at`, if it reads whole; `offset` is where
// `bytes` lie in the file.
std::optional<MatroskaCluster> header(QFile& file, const QByteArray& bytes, qsizetype at,
                                      std::int64_t offset) {
    bool unknownSize = false;
    const auto size = number(bytes, at + 4, &unknownSize);
    if (!size || unknownSize)
        return std::nullopt;
    qsizetype child = at + 4 + size->second;
    if (child < bytes.size() && std::uint8_t(bytes[child]) == checksumId) {
        const auto checksum = number(bytes, child + 1);
        if (!checksum || checksum->first != 4)
            return std::nullopt;
        child += 1 + checksum->second + 4;
    }
    if (child >= bytes.size() || std::uint8_t(bytes[child]) != timestampId)
        return std::nullopt;
    const auto length = number(bytes, child + 1);
    if (!length || length->first < 1 || length->first > 8 ||
        child + 1 + length->second + length->first > bytes.size())
        return std::nullopt;
    std::int64_t timestamp = 0;
    for (qsizetype k = child + 1 + length->second; k < child + 1 + length->second + length->first;
         ++k)
        timestamp = timestamp << 8 | std::uint8_t(bytes[k]);
    const std::int64_t position = offset + at;
    const std::int64_t end = position + 4 + size->second + size->first;
    if (end > file.size())
        return std::nullopt;
    if (end < file.size()) {
        if (!file.seek(end))
            return std::nullopt;
        const QByteArray next = file.read(4);
        if (next.size() < 4 || (std::uint8_t(next[0]) != voidId &&
                                std::find(topLevelIds.begin(), topLevelIds.end(),
                                          bigEndian(next.constData())) == topLevelIds.end()))
            return std::nullopt;
    }
    return MatroskaCluster{position, end, timestamp};
}

} // namespace

std::optional<MatroskaCluster> MatroskaCluster::before(const QString& path, std::int64_t position,
                                                       std::int64_t earliest, std::int64_t latest) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    earliest = std::max<std::int64_t>(earliest, 0);
    // Each chunk ends where the one after it begins, and holds the next one's first header
    // too.
    for (std::int64_t end = std::min<std::int64_t>(position + 1, file.size()); end > earliest;) {
        const std::int64_t begin = std::max<std::int64_t>(earliest, end - chunk);
        if (!file.seek(begin))
            return std::nullopt;
        const QByteArray bytes = file.read(end - begin + headerBytes);
        // Back from the chunk's end to each byte that may begin a cluster's mark.
        for (qsizetype before = std::min<qsizetype>(end - begin, bytes.size() - 4); before > 0;) {
            const auto* mark = static_cast<const char*>(
                memrchr(bytes.constData(), clusterId >> 24, std::size_t(before)));
            if (!mark)
                break;
            const qsizetype at = mark - bytes.constData();
            if (bigEndian(mark) == clusterId)
                if (const auto found = header(file, bytes, at, begin);
                    found && found->timestamp <= latest)
                    return found;
            before = at;
        }
        end = begin;
    }
    return std::nullopt;
}

} // namespace morvane::av
