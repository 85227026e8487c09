/*
 * Makes and checks the per-user temporary folder and the work folders inside it. makeWorkFolder()
 * first gets the parent through path(), which creates or checks it on each call, then makes a
 * folder whose name carries the process id. The WorkFolder it returns owns that folder and deletes
 * it on destruction or when another is moved into it. A full disk or spent quota is reported apart
 * from other failures, with advice of its own.
 */
#include "platform/TemporaryFolder.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

TemporaryFolderError::TemporaryFolderError(QString path, QString reason)
    : path(std::move(path)), reason(std::move(reason)) {}

TemporaryFolderError TemporaryFolderError::full(QString path) {
    TemporaryFolderError error(std::move(path), {});
    error.noRoom = true;
    return error;
}

QString TemporaryFolderError::errorDescription() const {
    if (noRoom)
        return QStringLiteral("Во временной папке %1 не осталось места. Освободите место на её "
                              "диске или укажите в переменной TMPDIR папку на другом диске.")
            .arg(path);
    return QStringLiteral("Временная папка %1 небезопасна: %2. Удалите её или укажите другую "
                          "папку в переменной TMPDIR.")
        .arg(path, reason);
}

namespace {

// Whether a failed call found no room: a full disk or a spent quota.
bool isFull(int errorNumber) {
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

// Makes `folder` (mode 0700); an existing one is no failure when `existing` allows it.
void makeFolder(const QString& folder, const QString& container, bool existing) {
    // EEXIST says only that something has this name, perhaps a file or a link, so
    // makePrivateFolder() examines it afterwards.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || (existing && errno == EEXIST))
        return;
    // The message names the containing folder, since a new work folder that was never made would
    // mean nothing to the user.
    if (isFull(errno))
        throw TemporaryFolderError::full(container);
    throw TemporaryFolderError(
        folder,
        QStringLiteral("её не удалось создать (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
}

void makePrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    makeFolder(path, path, true);
    struct stat info {};
    // lstat() describes a link itself; stat() would follow it and the link test below could never
    // match.
    if (::lstat(name.constData(), &info) != 0)
        throw TemporaryFolderError(path, QStringLiteral("её не удалось проверить"));
    if (S_ISLNK(info.st_mode))
        throw TemporaryFolderError(path, QStringLiteral("на её месте символическая ссылка"));
    if (!S_ISDIR(info.st_mode))
        throw TemporaryFolderError(path, QStringLiteral("на её месте не папка"));
    if (info.st_uid != ::getuid())
        throw TemporaryFolderError(path, QStringLiteral("она принадлежит другому пользователю"));
    // The mask also takes in the setuid, setgid and sticky bits, so 1700 is refused just as 755
    // is. The mode is printed in octal.
    if ((info.st_mode & 07777) != 0700)
        throw TemporaryFolderError(path, QStringLiteral("у неё права доступа %1 вместо 700")
                                             .arg(QString::number(info.st_mode & 07777, 8)));
}

} // namespace

QString TemporaryFolder::pathIn(const QString& base) {
    const QString path = QDir::cleanPath(base) + QStringLiteral("/morvane-%1").arg(::getuid());
    makePrivateFolder(path);
    return path;
}

QString TemporaryFolder::path() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    return pathIn(base);
}

QString TemporaryFolder::ownedName(const QString& prefix) {
    return prefix + u'p' + QString::number(::getpid()) + u'-' + Uuid::text(QUuid::createUuid());
}

std::optional<pid_t> TemporaryFolder::owner(const QString& name) {
    // At most nine digits are accepted, so the largest process id, 999999999, still fits the int
    // that toInt() gives. A name such as "MorvaneX-p412-" plus an upper-case UUID yields 412.
    static const QRegularExpression pattern(
        QStringLiteral("^Morvane[A-Za-z-]*-p([1-9][0-9]{0,8})-"
                       "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(\\.[^/]*)?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return static_cast<pid_t>(match.captured(1).toInt());
}

WorkFolder TemporaryFolder::makeWorkFolder(const QString& prefix) {
    const QString parent = path();
    const QString folder = parent + u'/' + ownedName(prefix);
    // An existing folder is a failure here, so a work folder always starts empty and belongs to
    // one owner.
    makeFolder(folder, parent, false);
    return WorkFolder(folder);
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : folder(std::move(other.folder)) {
    // An empty name marks an object that owns nothing, so its destructor leaves the moved folder
    // alone.
    other.folder.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept {
    if (this != &other) {
        // The folder held until now goes first, as its name is about to be overwritten.
        remove();
        folder = std::move(other.folder);
        other.folder.clear();
    }
    return *this;
}

WorkFolder::~WorkFolder() {
    remove();
}

void WorkFolder::checkRoom() const {
    const QByteArray probe = QFile::encodeName(filePath(QStringLiteral(".room")));
    const int descriptor =
        ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    int failure = descriptor < 0 ? errno : 0;
    if (descriptor >= 0) {
        const char byte = 0;
        // A byte is really written because creating an empty file can succeed on a disk with no
        // room for data.
        if (::write(descriptor, &byte, 1) != 1)
            failure = errno;
        // Some file systems (NFS) report a write they could not keep only here.
        if (::close(descriptor) != 0 && failure == 0)
            failure = errno;
        ::unlink(probe.constData());
    }
    // Other probe failures, such as denied access, do not throw. The path reported is the parent,
    // as in makeWorkFolder().
    if (isFull(failure))
        throw TemporaryFolderError::full(QFileInfo(folder).absolutePath());
}

void WorkFolder::remove() {
    // QDir with an empty path means the current directory, which would otherwise be deleted with
    // its contents.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    folder.clear();
}

} // namespace morvane
