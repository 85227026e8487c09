#pragma once

#include <QString>
#include <QStringList>

namespace morvane::test {

// A small bash script standing in for an outside program in runner tests. It records its
// arguments (one per line) in "<path>.args", writes its output, its progress lines with a pause
// after each (so that they arrive across several reads), sleeps, and exits with a code.
struct FakeProgram {
    QString standardOutput;
    QString standardError;
    QStringList progressLines; // written to standard output, one every progressInterval
    double progressInterval = 0.05;
    double sleepSeconds = 0;
    bool ignoresTerminate = false; // SIGTERM is ignored, so only SIGKILL ends it
    int exitCode = 0;

    // Writes the script as `folder`/`name`, executable, and returns its path.
    QString write(const QString& folder, const QString& name) const;

    // The arguments the script was last started with.
    static QStringList recordedArguments(const QString& path);
};

} // namespace morvane::test
