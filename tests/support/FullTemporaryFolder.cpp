#include "support/FullTemporaryFolder.h"

#include "platform/TemporaryFolder.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::test {

FullTemporaryFolder::FullTemporaryFolder() : disk(qEnvironmentVariable("TMPDIR")) {
    if (!disk.isMounted())
        return;
    folder = TemporaryFolder::path();
    // Beside the private folder, so that nothing the runs leave is hidden among its own.
    const QByteArray filler = QFile::encodeName(qEnvironmentVariable("TMPDIR") + "/filler");
    const int descriptor = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray block(4096, 'x');
    while (descriptor >= 0 && ::write(descriptor, block.constData(), block.size()) > 0) {
    }
    // The last page may have taken a part of a block.
    while (descriptor >= 0 && ::write(descriptor, block.constData(), 1) > 0) {
    }
    if (descriptor >= 0)
        ::close(descriptor);
}

QString FullTemporaryFolder::sentence() const {
    return QStringLiteral("Во временной папке %1 не осталось места. Освободите место на её диске "
                          "или укажите в переменной TMPDIR папку на другом диске.")
        .arg(folder);
}

} // namespace morvane::test
