#pragma once

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

namespace morvane::test {

// A virtual X screen of its own for one test (Xvfb on a free display number); stopped with the
// object. `display()` is empty when no screen could be started.
class VirtualScreen {
public:
    explicit VirtualScreen(QSize size = QSize(1280, 900));
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    const QString& display() const { return name; }

    // The whole screen, written to `file` by ImageMagick's import and read back.
    QImage screenshot(const QString& file) const;
    // Runs xdotool on the screen; its standard output.
    QString xdotool(const QStringList& arguments) const;

private:
    QProcess server;
    QString name;
};

// Runs one test of this program (`filter`) in a child process on a virtual screen of its own,
// with `variable` set to `value`; its exit code and output.
std::pair<int, QString> runOnVirtualScreen(const char* variable, const QString& value,
                                           const QString& filter);

// runOnVirtualScreen of the one test `filter`, which has to pass: a failure shows its output.
// The calling test is skipped inside the scene's own process (where `variable` is set) and
// without Xvfb, xdotool and ImageMagick (scripts/setup installs them).
void expectSceneToPass(const char* variable, const QString& value, const QString& filter);

} // namespace morvane::test
