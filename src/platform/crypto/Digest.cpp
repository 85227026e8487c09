/*
 * Computes SHA-256 and MD5 digests with OpenSSL and returns them as hex text. Bytes in memory are
 * digested in one update by `ofBytes`, files block by block by `fileDigest`. Both get a started
 * context from `begin`, feed it and close it with `finish`, after which that context takes no more
 * data.
 */
#include "platform/crypto/Digest.h"

#include "platform/DescribedError.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace morvane::Digest {
namespace {

class FileReadError : public DescribedError {
public:
    explicit FileReadError(QString path) : path(std::move(path)) {}
    QString errorDescription() const override {
        return QStringLiteral("Не удалось прочитать файл %1.").arg(path);
    }

private:
    QString path;
};

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The algorithm's implementation, looked up once for the process: initialising a context with
// the predefined EVP_sha256() or EVP_md5() looks it up again each time.
const EVP_MD* implementation(Algorithm algorithm) {
    // Both lookups run on the first call, whichever algorithm it asks for, and C++ makes that
    // initialisation safe between threads. A failed lookup stays null, and the predefined
    // implementation then serves each call.
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (algorithm == Algorithm::md5)
        return md5 ? md5 : EVP_md5();
    return sha256 ? sha256 : EVP_sha256();
}

Context begin(const EVP_MD* algorithm) {
    Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // A context that cannot be started is reported as bad_alloc too; the unique_ptr frees it on
    // the way out.
    if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1)
        throw std::bad_alloc();
    return context;
}

QString finish(EVP_MD_CTX* context) {
    // The buffer fits the largest digest OpenSSL has; `length` tells how much was written, 32
    // bytes for SHA-256 and so 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    return hex(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)));
}

QString ofBytes(Algorithm algorithm, const QByteArray& bytes) {
    Context context = begin(implementation(algorithm));
    EVP_DigestUpdate(context.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return finish(context.get());
}

} // namespace

QString fileDigest(const QString& path, Algorithm algorithm, const CancellationTokenPtr& token) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path);
    Context context = begin(implementation(algorithm));
    // The block can start uninitialised because only the `read` bytes just filled are digested.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            throw FileReadError(path);
        // Zero is the end of the file and a negative count an error. An empty file ends here at
        // once and gives the digest of no bytes.
        if (read == 0)
            break;
        checkCancellation(token);
        EVP_DigestUpdate(context.get(), block.constData(), static_cast<std::size_t>(read));
    }
    return finish(context.get());
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QString sha256(const QByteArray& bytes) {
    return ofBytes(Algorithm::sha256, bytes);
}
QString md5(const QByteArray& bytes) {
    return ofBytes(Algorithm::md5, bytes);
}
QString sha256File(const QString& path) {
    return fileDigest(path, Algorithm::sha256);
}
QString md5File(const QString& path) {
    return fileDigest(path, Algorithm::md5);
}

} // namespace morvane::Digest
