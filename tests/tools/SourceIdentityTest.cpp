#include "tools/SourceIdentity.h"
#include "tools/SourceIdentityError.h"

#include "platform/Json.h"
#include "platform/JsonWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace morvane;

namespace {

TEST(TrackingReprojection, SourceIdentity) {
    using namespace TrackingReprojection;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("видео.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();

    ASSERT_TRUE(QDir().mkpath(folder.filePath("sub")));
    const QString identity = sourceIdentity(path);
    EXPECT_EQ(identity.size(), 64);
    EXPECT_EQ(identity, identity.toLower());
    EXPECT_EQ(sourceIdentity(folder.filePath("sub/../видео.mov")), identity);
    ASSERT_TRUE(QFile::link(path, folder.filePath("link.mov")));
    EXPECT_EQ(sourceIdentity(folder.filePath("link.mov")), identity);

    // The text behind the digest, built here from stat(2) directly.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    const double mtime = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    QString mtimeText = QString::fromStdString(JsonWriter::write(Json(mtime)));
    if (!mtimeText.contains(u'.') && !mtimeText.contains(u'e'))
        mtimeText += ".0";
    const QString text = QFileInfo(path).canonicalFilePath() + "|" + QString::number(info.st_dev) +
                         "|" + QString::number(info.st_ino) + "|5|" + mtimeText;
    EXPECT_EQ(identity,
              QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());

    // The forms for callers that only ask whether a file is still the one they know.
    EXPECT_EQ(readableSourceIdentity(path), identity);
    EXPECT_TRUE(hasSourceIdentity(path, identity));
    EXPECT_FALSE(hasSourceIdentity(path, identity.toUpper()));

    // Rewriting the file changes its identity.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("6");
    file.close();
    EXPECT_NE(sourceIdentity(path), identity);
    EXPECT_FALSE(hasSourceIdentity(path, identity));

    try {
        sourceIdentity(folder.filePath("missing.mov"));
        FAIL() << "a missing file has no identity";
    } catch (const SourceIdentityError& e) {
        EXPECT_TRUE(e.errorDescription().contains("missing.mov"));
    }
    // Where the file cannot be read, or there is no path, there is no identity to match.
    EXPECT_EQ(readableSourceIdentity(folder.filePath("missing.mov")), std::nullopt);
    EXPECT_EQ(readableSourceIdentity(std::nullopt), std::nullopt);
    EXPECT_FALSE(hasSourceIdentity(folder.filePath("missing.mov"), QString()));
}

} // namespace
