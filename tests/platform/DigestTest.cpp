/*
 * Compares SHA-256 and MD5 hex digests with known values, and hashes the same bytes from memory
 * and from a file to show that both routes agree. A file that cannot be opened must raise an
 * error.
 */
#include "platform/crypto/Digest.h"
#include "platform/DescribedError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;

TEST(Digest, MatchesKnownVectorsForBytesAndFiles) {
    struct Case {
        QByteArray bytes;
        const char* sha256;
        const char* md5;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "900150983cd24fb0d6963f7d28e17f72"},
        {QByteArray(3 << 20, 'a'), "", ""},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        const QString path = folder.filePath(QStringLiteral("data.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the buffered bytes, so the file digests below read the full contents.
        file.close();
        const QString sha = Digest::sha256(c.bytes);
        EXPECT_EQ(sha.size(), 64);
        EXPECT_EQ(Digest::sha256File(path), sha) << "file read in blocks equals one pass";
        EXPECT_EQ(Digest::md5File(path), Digest::md5(c.bytes));
        // The 3 << 20 = 3145728 byte input has no digest to compare with; it only checks block
        // reading against one pass.
        if (c.bytes.size() < 10) {
            EXPECT_EQ(sha, QString::fromLatin1(c.sha256));
            EXPECT_EQ(Digest::md5(c.bytes), QString::fromLatin1(c.md5));
        }
    }
    // The length 4 is explicit because a C string would end at the leading zero byte.
    EXPECT_EQ(Digest::hex(QByteArray("\x00\x0f\xa0\xff", 4)), QStringLiteral("000fa0ff"));
}

TEST(Digest, ReportsAnUnreadableFile) {
    EXPECT_THROW(Digest::sha256File(QStringLiteral("/nonexistent/file")), DescribedError);
}
