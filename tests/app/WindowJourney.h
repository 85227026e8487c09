#pragma once

#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace morvane::test {

// Runs xdotool on the display this process shows its windows on.
inline void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(20000);
}

// The whole screen into the build folder as `name`.png, for review.
inline void screenshot(const QString& name) {
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QCoreApplication::applicationDirPath() +
                                                QLatin1Char('/') + name + QStringLiteral(".png")});
    import.waitForFinished(60000);
}

// The program's window with its key monitor on a virtual screen, as a journey drives it.
struct JourneyWindow {
    std::unique_ptr<EditorViewModel> model = makeModel();
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [] {}}};

    // Shows the window at `size` and makes it the key window.
    void show(QSize size) {
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.resize(size);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // No job, load or keyframe analysis runs.
    bool settled() const {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               !model->isBusy();
    }
    // Opens the project at `path` and selects its first fragment.
    void openFirstFragment(const QString& path) {
        model->openVideo(path);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        ASSERT_TRUE(model->mediaInfo->has_value());
        model->selectSegment(model->segments.get()[0].id);
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
    }
};

} // namespace morvane::test
