#include "support/TestEnvironment.h"

#include <QDir>

#include <unistd.h>

namespace morvane::test {

QString TestEnvironment::root() {
    return QStringLiteral(MORVANE_TEST_ROOT);
}

QString TestEnvironment::sources() {
    return QStringLiteral(MORVANE_TEST_SOURCES);
}

QString TestEnvironment::home() {
    return qEnvironmentVariable("HOME");
}

TestEnvironment::TestEnvironment() {
    homePath = root() + QStringLiteral("/home-%1").arg(getpid());
    const QString tmp = root() + QStringLiteral("/tmp");
    QDir().mkpath(homePath);
    QDir().mkpath(tmp);
    qputenv("HOME", homePath.toUtf8());
    qputenv("XDG_CONFIG_HOME", (homePath + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (homePath + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (homePath + "/.cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (homePath + "/run").toUtf8());
    qputenv("TMPDIR", tmp.toUtf8());
    // A desktop session's UTF-8 locale, also where the tests run without one: in the C locale
    // X11 window names carry mangled Cyrillic and tools find no window by its title.
    qputenv("LC_ALL", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(homePath + "/run");
    QFile::setPermissions(homePath + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TestEnvironment::~TestEnvironment() {
    QDir(homePath).removeRecursively();
}

} // namespace morvane::test
