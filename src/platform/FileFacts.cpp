/*
 * Takes a snapshot of a path's stat data and derives from it a comparison key and a text of the
 * time.
 */
#include "platform/FileFacts.h"

#include <QDir>
#include <QFileInfo>

#include <fmt/format.h>

#include <sys/stat.h>

namespace morvane {

std::optional<FileFacts> FileFacts::read(const QString& path) {
    // The result is empty for a missing file or a dangling link, which ends the read before stat.
    const QString resolved = QFileInfo(QDir::cleanPath(path)).canonicalFilePath();
    if (resolved.isEmpty())
        return std::nullopt;
    // The path as given, not the resolved text: a link whose target's name is no valid UTF-8
    // (ByteNamedFile) resolves to a text that names nothing.
    struct stat info {};
    if (::stat(QFile::encodeName(QDir::cleanPath(path)).constData(), &info) != 0)
        return std::nullopt;
    FileFacts facts;
    facts.resolvedPath = QDir::cleanPath(resolved);
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.inode = static_cast<std::uint64_t>(info.st_ino);
    facts.size = static_cast<std::int64_t>(info.st_size);
    // Near 1.7e9 a double moves in steps of about 0.24 microseconds, so times closer than that can
    // become equal.
    facts.modificationTime =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    facts.isRegularFile = S_ISREG(info.st_mode);
    facts.owner = static_cast<std::uint32_t>(info.st_uid);
    return facts;
}

FileFacts::Identity FileFacts::identity() const {
    return {resolvedPath, device, inode, size, modificationTime.value_or(0)};
}

QString FileFacts::modificationTimeText() const {
    if (!modificationTime)
        return QStringLiteral("0.0");
    // A whole number can come out bare, as "1700000000", and then gets ".0"; a form with an
    // exponent stays as it is.
    std::string text = fmt::format("{}", *modificationTime);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

} // namespace morvane
