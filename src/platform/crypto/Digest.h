#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::Digest {

// Lower-case hexadecimal text of bytes, two digits per byte ("%02x").
QString hex(const QByteArray& bytes);

// SHA-256 and MD5 digests as lower-case hex: 64 and 32 characters.
QString sha256(const QByteArray& bytes);
QString md5(const QByteArray& bytes);

// Digests of a file's contents, read in blocks. An unreadable file is a DescribedError.
QString sha256File(const QString& path);
QString md5File(const QString& path);

} // namespace morvane::Digest
