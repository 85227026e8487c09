#include "platform/av/MatroskaCluster.h"

#include "platform/av/EbmlElement.h"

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

// The cluster whose header `bytes` holds from `at`, if it reads whole; `offset` is where
// `bytes` lie in the file.
std::optional<MatroskaCluster> header(QFile& file, const QByteArray& bytes, qsizetype at,
                                      std::int64_t offset) {
    const auto size = EbmlElement::number(bytes, at + 4);
    if (!size || size->unknown)
        return std::nullopt;
    qsizetype child = at + 4 + size->length;
    if (child < bytes.size() && std::uint8_t(bytes[child]) == checksumId) {
        const auto checksum = EbmlElement::number(bytes, child + 1);
        if (!checksum || checksum->value != 4)
            return std::nullopt;
        child += 1 + checksum->length + 4;
    }
    if (child >= bytes.size() || std::uint8_t(bytes[child]) != timestampId)
        return std::nullopt;
    const auto length = EbmlElement::number(bytes, child + 1);
    if (!length || length->value < 1 || length->value > 8 ||
        child + 1 + length->length + length->value > bytes.size())
        return std::nullopt;
    const std::int64_t timestamp = std::int64_t(EbmlElement::unsignedValue(
        QByteArrayView(bytes).sliced(child + 1 + length->length, qsizetype(length->value))));
    const std::int64_t position = offset + at;
    const std::int64_t end = position + 4 + size->length + size->value;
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
