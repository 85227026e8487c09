/*
 * Makes one key pair per object and keeps it for the object's lifetime, so signatures from `sign`
 * verify only against the `publicKey` of the same instance.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace morvane::test {

// A fresh Ed25519 key pair made with OpenSSL, for signing test archives.
class TestSigningKey {
public:
    TestSigningKey() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        // Must start null: keygen then allocates the key itself instead of filling an existing
        // one.
        EVP_PKEY* made = nullptr;
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
            EVP_PKEY_keygen(context.get(), &made) != 1)
            throw std::runtime_error("Ed25519 key generation failed");
        key.reset(made);
    }

    // The public key as canonical base64 text (44 characters).
    QString publicKey() const {
        QByteArray bytes(32, '\0');
        // In and out: the buffer's capacity going in, the bytes written coming out.
        std::size_t size = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(bytes.data()),
                                    &size);
        return QString::fromLatin1(bytes.toBase64());
    }

    // The signature of `data` as base64 text.
    QString sign(const QByteArray& data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        std::size_t size = 64;
        // The digest argument is null because Ed25519 does its own hashing, and it signs in one
        // call over the whole message, with no update steps.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           std::size_t(data.size())) != 1)
            throw std::runtime_error("Ed25519 signing failed");
        // 64 bytes give 88 characters, the last two being padding.
        return QString::fromLatin1(signature.toBase64());
    }

private:
    // A function pointer deleter has no usable default, so it is named here; the unique owner also
    // makes the class move-only.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
};

} // namespace morvane::test
