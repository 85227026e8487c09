#pragma once

#include "PlaybackTestModel.h"

#include "controls/EditorTheme.h"
#include "playback/PreviewArea.h"
#include "playback/TransportControlsView.h"
#include "support/VirtualScreen.h"

#include <QCoreApplication>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace morvane::test {

// The editor's preview and transport bar in a shown window, as the program lays them out.
inline std::unique_ptr<QWidget> previewWindow(EditorViewModel& model) {
    auto window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, EditorTheme::background());
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(
        new PreviewArea(model, model.componentRegistry().get<VideoAudioEditing>(), window.get()),
        1);
    layout->addWidget(new TransportControlsView(
        model, model.componentRegistry().get<PrimaryWaveformEditing>(), window.get()));
    window->show();
    return window;
}

// Runs one test of this program (`filter`) in a child process on a virtual screen of its own,
// with `variable` set to `project`; its exit code and output.
inline std::pair<int, QString> runOnVirtualScreen(const char* variable, const QString& project,
                                                  const QString& filter) {
    VirtualScreen screen(QSize(1280, 800));
    if (screen.display().isEmpty())
        return {-1, QStringLiteral("no virtual screen")};
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(variable, project);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(180000))
        return {-1, QStringLiteral("the child did not finish")};
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

} // namespace morvane::test
