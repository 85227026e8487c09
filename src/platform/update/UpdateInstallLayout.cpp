/*
 * Installs an unpacked release by renames and answers path questions about the layout. install()
 * first brings the folder into "versions" under a unique hidden name, then swaps it with any
 * folder of the same version, and last replaces the "current" link. Until that last rename,
 * failures clean up or roll back and throw. The helpers report through errno, so its text must be
 * fetched before any cleanup call can overwrite it.
 */
#include "platform/update/UpdateInstallLayout.h"

#include "platform/AppPaths.h"
#include "platform/Uuid.h"
#include "platform/update/UpdateError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace morvane {

namespace {

UpdateError installFailed(const QString& detail) {
    return UpdateError(QStringLiteral("Не удалось установить обновление: ") + detail);
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// rename(2) itself: replaces an existing link or empty target in one step, unlike QFile.
bool renameOver(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Returns the link's text as stored, relative or not, because both currentVersion() and copyTree()
// need it unresolved. Empty when the path is no link or can't be read.
QString linkTarget(const QString& path) {
    QByteArray buffer(4096, '\0');
    const ssize_t length =
        ::readlink(QFile::encodeName(path).constData(), buffer.data(), std::size_t(buffer.size()));
    if (length < 0)
        return {};
    // readlink() writes no terminating zero; only the returned length tells where the target ends.
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// Copies a folder tree (plain files with their permissions, folders, symbolic links as links)
// for a move across file systems.
void copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        throw installFailed(QStringLiteral("папка %1 не создаётся.").arg(to));
    // Hidden brings in dot files and System brings in links whose target is missing. Links to
    // folders are not followed, so the walk stays inside the tree.
    QDirIterator entries(from,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    const QDir source(from);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo entry = entries.fileInfo();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        QDir().mkpath(QFileInfo(target).path());
        bool copied = false;
        // Links are tested first because isDir() follows them: a link to a folder would otherwise
        // become a real folder in the copy.
        if (entry.isSymLink())
            copied = ::symlink(QFile::encodeName(linkTarget(path)).constData(),
                               QFile::encodeName(target).constData()) == 0;
        else if (entry.isDir())
            copied = QDir().mkpath(target) && QFile::setPermissions(target, entry.permissions());
        else
            copied = QFile::copy(path, target);
        if (!copied)
            throw installFailed(QStringLiteral("файл %1 не копируется.").arg(target));
    }
}

} // namespace

UpdateInstallLayout::UpdateInstallLayout(QString root) : rootFolder(std::move(root)) {}

QString UpdateInstallLayout::defaultRoot() {
    return AppPaths::applicationSupport() + QStringLiteral("/Morvane");
}

QString UpdateInstallLayout::versionsFolder() const {
    return rootFolder + QStringLiteral("/versions");
}

QString UpdateInstallLayout::versionFolder(const QString& version) const {
    return versionsFolder() + u'/' + version;
}

QString UpdateInstallLayout::currentLink() const {
    return rootFolder + QStringLiteral("/current");
}

QString UpdateInstallLayout::currentProgram() const {
    return currentLink() + QStringLiteral("/bin/morvane");
}

QString UpdateInstallLayout::currentVersion() const {
    const QString target = linkTarget(currentLink());
    // The prefix "versions/" has 9 characters, so "versions/1.4.0" gives "1.4.0". A link pointing
    // elsewhere gives an empty string.
    return target.startsWith(QStringLiteral("versions/")) ? target.mid(9) : QString();
}

void UpdateInstallLayout::install(const QString& unpackedFolder, const QString& version) const {
    // The version becomes a single path component. With ".." the target would be the root folder
    // itself, and a slash would place it in another folder.
    if (version.isEmpty() || version == u"." || version == u".." || version.contains(u'/') ||
        version.contains(QChar(0)))
        throw installFailed(QStringLiteral("недопустимая версия «%1».").arg(version));
    const QString versions = versionsFolder();
    if (!QDir().mkpath(versions))
        throw installFailed(QStringLiteral("папка %1 не создаётся.").arg(versions));

    // The new version lands under a hidden name beside its final place first.
    const QString incoming =
        versions + QStringLiteral("/.incoming-") + Uuid::text(QUuid::createUuid());
    // A rename moves the whole folder without copying but works only within one file system. EXDEV
    // reports that boundary, and only then is the tree copied, which leaves the unpacked folder in
    // place.
    if (!renameOver(unpackedFolder, incoming)) {
        if (errno != EXDEV)
            throw installFailed(systemError());
        try {
            copyTree(unpackedFolder, incoming);
        } catch (...) {
            // A half-made copy is removed before the error goes on to the caller.
            QDir(incoming).removeRecursively();
            throw;
        }
    }

    const QString target = versionFolder(version);
    QString replaced;
    // exists() follows links and is false for a dangling one, hence the second test. An existing
    // folder has to be moved aside, since rename() can't replace a folder that isn't empty.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        replaced = versions + QStringLiteral("/.replaced-") + Uuid::text(QUuid::createUuid());
        if (!renameOver(target, replaced)) {
            const QString detail = systemError();
            QDir(incoming).removeRecursively();
            throw installFailed(detail);
        }
    }
    // On failure the earlier folder goes back to its place, so a "current" link naming this same
    // version resolves again.
    if (!renameOver(incoming, target)) {
        const QString detail = systemError();
        if (!replaced.isEmpty())
            renameOver(replaced, target);
        QDir(incoming).removeRecursively();
        throw installFailed(detail);
    }
    if (!replaced.isEmpty())
        QDir(replaced).removeRecursively();

    // A new link under a temporary name, renamed over "current" in one step.
    const QString link =
        rootFolder + QStringLiteral("/.current-") + Uuid::text(QUuid::createUuid());
    // The target is relative to the link's own folder, so the root can be moved as a whole, and it
    // carries the prefix that currentVersion() strips.
    const QByteArray relative = QFile::encodeName(QStringLiteral("versions/") + version);
    // symlink() refuses an existing name, so "current" can't be rewritten directly; the unique
    // name avoids that clash.
    if (::symlink(relative.constData(), QFile::encodeName(link).constData()) != 0)
        throw installFailed(systemError());
    if (!renameOver(link, currentLink())) {
        const QString detail = systemError();
        QFile::remove(link);
        throw installFailed(detail);
    }
}

} // namespace morvane
