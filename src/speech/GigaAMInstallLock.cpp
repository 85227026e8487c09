/*
 * Takes an exclusive lock on a file in the constructor and gives it back in the destructor, so a
 * constructed object is itself the proof that the lock is held.
 */
#include "speech/GigaAMInstallLock.h"

#include "speech/GigaAMSetupError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvane {

GigaAMInstallLock::GigaAMInstallLock(const QString& path) {
    const int opened = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
    if (opened < 0)
        throw GigaAMSetupError(
            QStringLiteral("Нет доступа к общей папке модели распознавания речи."));
    // A constructor that throws gets no destructor call, so the refused descriptor is closed here
    // by hand.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        ::close(opened);
        throw GigaAMSetupError(QStringLiteral(
            "Другое приложение уже подготавливает модель распознавания речи. Дождитесь "
            "завершения и нажмите «Проверить снова»."));
    }
    descriptor = opened;
}

GigaAMInstallLock::~GigaAMInstallLock() {
    if (descriptor < 0)
        return;
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
}

} // namespace morvane
