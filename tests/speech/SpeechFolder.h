#pragma once

#include "speech/GigaAMEnvironment.h"

#include <QString>
#include <QTemporaryDir>

#include <ostream>

namespace morvane::test {

// A shared speech folder of the test's own: a data location and a home inside a temporary
// folder, and an environment pointed at them with empty download settings.
class SpeechFolder {
public:
    SpeechFolder();

    QString path(const QString& relative) const { return folder.filePath(relative); }
    const GigaAMEnvironment& environment() const { return giga; }
    QString root() const { return giga.root(); }

    // An executable "python3" in `runtime` + "/bin"; gives its path.
    static QString makePython(const QString& runtime);
    // A model folder at `folder` holding both model files with some content.
    static void makeModels(const QString& folder);
    // A new runtime "Runtimes/<UUID>" and model folder "Models-<UUID>" in the root.
    GigaAMInstallation makeSharedPair() const;
    void writeRegistry(const QByteArray& text) const;

private:
    QTemporaryDir folder;
    GigaAMEnvironment giga;
};

} // namespace morvane::test

// Readable failure messages for texts and paths.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
