#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace morvane::av {

// The stored bytes of single picture packets, read without decoding: a stream copy hands them
// on unchanged, so equal bytes show that a copy begins with the very picture wanted.
class PacketBytes {
public:
    // The first packet of the first picture stream of `path` (no cover picture). None when the
    // file cannot be read or has no picture.
    static std::optional<QByteArray> firstPicture(const QString& path);

    // The packet of stream `streamIndex` of `path` whose presentation time is `pts` (in the
    // stream's time base). None when the file cannot be read or has no such packet.
    static std::optional<QByteArray> at(const QString& path, int streamIndex, std::int64_t pts);
};

} // namespace morvane::av
