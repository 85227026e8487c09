/*
 * Gives Qt a path it can open for files whose names are bytes that do not survive conversion to
 * text. openablePath() decodes a name that does survive; for others it makes a symbolic link in
 * the temporary folder and returns the link's path. localPath() and commandLineFile() pass URLs
 * and arguments through it, and folderOf() leads from such a link back to the real file's folder.
 */
#include "tools/ByteNamedFile.h"

#include "platform/TemporaryFolder.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::ByteNamedFile {

namespace {

const QString folderName = QStringLiteral("Morvane-names");

// Whether Qt's text form of a name gives back the same bytes.
bool isText(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && QFile::encodeName(text) == bytes;
}

// A relative link target would be resolved from the link's own folder, so the target must be
// absolute.
QByteArray absoluteBytes(const QByteArray& path) {
    if (path.startsWith('/'))
        return path;
    std::array<char, PATH_MAX> folder{};
    if (!::getcwd(folder.data(), folder.size()))
        throw FileSystemError(QFile::decodeName(path), errno);
    return QByteArray(folder.data()) + '/' + path;
}

QByteArray linkTarget(const QByteArray& link) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    return length < 0 ? QByteArray() : QByteArray(target.data(), length);
}

} // namespace

QString openablePath(const QByteArray& path) {
    if (isText(path))
        return QFile::decodeName(path);
    const QByteArray target = absoluteBytes(path);
    struct stat facts {};
    if (::stat(target.constData(), &facts) != 0)
        throw FileSystemError(QFile::decodeName(target), errno);
    // The device and inode numbers keep files with the same last name apart: device 5, inode 42
    // gives "5-42".
    const QString folder = TemporaryFolder::path() + u'/' + folderName + u'/' +
                           QString::number(facts.st_dev) + u'-' + QString::number(facts.st_ino);
    if (!QDir().mkpath(folder))
        throw FileSystemError(folder, QStringLiteral("папку не удалось создать"));
    const QString link = folder + u'/' + QFile::decodeName(target.mid(target.lastIndexOf('/') + 1));
    const QByteArray linkBytes = QFile::encodeName(link);
    // A link that already has this target is reused; one with another target is replaced.
    if (linkTarget(linkBytes) != target) {
        ::unlink(linkBytes.constData());
        if (::symlink(target.constData(), linkBytes.constData()) != 0)
            throw FileSystemError(link, errno);
    }
    return link;
}

std::optional<QString> localPath(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // Decoded from the encoded form straight to bytes, so %FF stays the single byte 0xFF.
    return openablePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString commandLineFile(const QByteArray& argument) {
    try {
        return openablePath(argument);
    } catch (const std::exception&) {
        // A name that cannot be resolved, such as one of a file that does not exist, is still
        // returned as text.
        return QFile::decodeName(argument);
    }
}

std::optional<QString> folderOf(const QString& path) {
    const QFileInfo file(path);
    if (!file.isSymLink())
        return file.absolutePath();
    QString links;
    try {
        links = TemporaryFolder::path() + u'/' + folderName + u'/';
    } catch (const TemporaryFolderError&) {
        // No private folder: no link of ours either.
    }
    if (links.isEmpty() || !file.absoluteFilePath().startsWith(links))
        return file.absolutePath();
    const QByteArray target = linkTarget(QFile::encodeName(file.absoluteFilePath()));
    const QByteArray folder = target.left(target.lastIndexOf('/'));
    if (!isText(folder))
        return std::nullopt;
    // For a target such as "/x" nothing is left before the slash, which means the root folder.
    return QFile::decodeName(folder.isEmpty() ? QByteArray("/") : folder);
}

} // namespace morvane::ByteNamedFile
