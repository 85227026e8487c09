#pragma once

#include <QByteArray>
#include <QString>

namespace morvane::UpdateSignature {

// The 32 bytes of an Ed25519 public key given as base64 text; empty unless the text is the
// canonical base64 form (44 characters, no white space) of exactly 32 bytes.
QByteArray publicKeyBytes(const QString& base64);

// Whether `signatureBase64` (base64 of 64 bytes) is a valid Ed25519 signature of the bytes at
// `data` under the 32-byte `publicKey`. Anything malformed verifies as false.
bool verify(const uchar* data, qint64 size, const QString& signatureBase64,
            const QByteArray& publicKey);

// The same for a file's whole contents; an unreadable file verifies as false.
bool verifyFile(const QString& path, const QString& signatureBase64, const QByteArray& publicKey);

} // namespace morvane::UpdateSignature
