#pragma once

#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

namespace morvane::test {

// The program's window with its application delegate (and so its key monitor) over a new
// editor, for a scene that runs in a child process on a virtual screen: shown and active, it
// opens a file and takes keys from the window system; screenshots go into the build folder,
// named after the scene.
class ProgramWindowScene {
public:
    explicit ProgramWindowScene(QString name) : name(std::move(name)) {}

    // Shows the window and opens `path`; true once it is active and the editor idle.
    bool open(const QString& path) {
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.resize(1200, 760);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        model->openVideo(path);
        return waitUntil([&] { return settled(); });
    }

    // Nothing loads, nothing is analysed and the editor is not busy.
    bool settled() const {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               !model->isBusy();
    }

    // Runs xdotool on the display this process shows its windows on.
    static void xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(20000);
    }

    // The whole screen into the build folder as "<scene>-<shot>.png", for review.
    void screenshot(const QString& shot) const {
        QProcess import;
        import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                QCoreApplication::applicationDirPath() + u'/' +
                                                    name + u'-' + shot + QStringLiteral(".png")});
        import.waitForFinished(60000);
    }

    std::unique_ptr<EditorViewModel> model = makeModel();
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [] {}}};

private:
    QString name;
};

} // namespace morvane::test
