#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QString>

namespace morvane::Digest {

// Lower-case hexadecimal text of bytes, two digits per byte ("%02x").
QString hex(const QByteArray& bytes);

// SHA-256 and MD5 digests as lower-case hex: 64 and 32 characters.
QString sha256(const QByteArray& bytes);
QString md5(const QByteArray& bytes);

enum class Algorithm { md5, sha256 };

// The digest of a file's contents, read 1 MiB at a time, so that a file of any size holds at
// most one block in memory. `token`, when given, is checked before each block is digested: a
// cancelled token ends the reading with CancelledError within one block. A file that cannot be
// opened or read is a DescribedError.
QString fileDigest(const QString& path, Algorithm algorithm,
                   const CancellationTokenPtr& token = nullptr);

QString sha256File(const QString& path);
QString md5File(const QString& path);

} // namespace morvane::Digest
