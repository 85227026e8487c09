/*
 * Verifies Ed25519 signatures with OpenSSL. Keys and signatures arrive as base64 text and pass
 * through canonicalBytes(), which signals bad input by an empty result. verifyFile() maps the file
 * into memory and hands it to verify(), where each failure along the way ends as false.
 */
#include "platform/update/UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace morvane::UpdateSignature {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

constexpr qsizetype keySize = 32;
constexpr qsizetype signatureSize = 64;

QByteArray canonicalBytes(const QString& base64, qsizetype expectedSize) {
    const QByteArray text = base64.toLatin1();
    // toLatin1() replaces characters it can't represent, so the round trip exposes text that held
    // them.
    if (QString::fromLatin1(text) != base64)
        return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text, so each value has one accepted spelling: a
    // 32-byte key without its final "=" has 43 characters and fails.
    if (!decoded || decoded.decoded.size() != expectedSize || decoded.decoded.toBase64() != text)
        return {};
    return decoded.decoded;
}

} // namespace

QByteArray publicKeyBytes(const QString& base64) {
    return canonicalBytes(base64, keySize);
}

bool verify(const uchar* data, qint64 size, const QString& signatureBase64,
            const QByteArray& publicKey) {
    const QByteArray signature = canonicalBytes(signatureBase64, signatureSize);
    if (signature.isEmpty() || publicKey.size() != keySize || size < 0 || (size > 0 && !data))
        return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        std::size_t(publicKey.size())));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the message itself, so no digest is named and the whole input goes in
    // one call.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Gives OpenSSL a valid pointer when the message is empty.
    static const unsigned char empty = 0;
    // Only 1 means a match; a mismatch and an internal error return other values.
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               std::size_t(signature.size()), size > 0 ? data : &empty, std::size_t(size)) == 1;
}

bool verifyFile(const QString& path, const QString& signatureBase64, const QByteArray& publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file of size zero can't be mapped, so it is verified as an empty message.
    if (file.size() == 0)
        return verify(nullptr, 0, signatureBase64, publicKey);
    // The mapping provides the contents as one block, as verify() needs, and lasts until the file
    // object closes on return.
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    return verify(mapped, file.size(), signatureBase64, publicKey);
}

} // namespace morvane::UpdateSignature
