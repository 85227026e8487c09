#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace morvane::bench {

// Sets `process` up to run the editor's window as a user would, with its settings and work
// folders in `home` instead of the user's own, offscreen where there is no display, and without
// input or error output.
inline void prepareWindowProcess(QProcess& process, const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), home);
    if (!environment.contains(QStringLiteral("DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

} // namespace morvane::bench
