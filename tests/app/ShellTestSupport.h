#pragma once

#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace morvane::test {

// An editor model for the shell's tests: no recent documents, no settings, no sound device;
// the questions are answered by the test.
inline std::unique_ptr<EditorViewModel> makeModel() {
    return std::make_unique<EditorViewModel>(editorOptions());
}

// The program's window as it runs on a screen: a model, its delegate launched and attached, the
// main window shown at 1200 × 760 and active.
struct ProgramWindow {
    std::unique_ptr<EditorViewModel> model = makeModel();
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [] {}}};

    ProgramWindow() {
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.resize(1200, 760);
        window.show();
        window.activateWindow();
    }

    // Nothing loads, analyses or keeps the editor busy.
    bool settled() const {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               !model->isBusy();
    }
};

// The whole screen as `prefix` + `name` + ".png" in the build folder, for review.
inline void screenshot(const QString& prefix, const QString& name) {
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QCoreApplication::applicationDirPath() + u'/' + prefix +
                                                name + QStringLiteral(".png")});
    import.waitForFinished(60000);
}

// The model's registered transport commands, and the cuts of the main track, made to record
// what they were asked to do.
struct RecordingCommands {
    EditorCommandRegistry& table;
    QStringList calls;
    bool running = false;

    explicit RecordingCommands(EditorViewModel& model) : table(model.commands()) {
        const auto record = [this](const char* id, const char* call) {
            EditorCommand* command = table.find(QString::fromLatin1(id));
            EXPECT_NE(command, nullptr) << id;
            if (command)
                command->action = [this, call] { calls.append(QString::fromLatin1(call)); };
        };
        record("playFromCursor", "toggle");
        record("playSelection", "toggleSelection");
        record("shuttleForward", "shuttleForward");
        record("shuttleBackward", "shuttleBackward");
        record("previousFrame", "step -1 0");
        record("nextFrame", "step 1 0");
        record("previousKeyframe", "keyframe 0");
        record("nextKeyframe", "keyframe 1");
        record("frameAudio", "frameAudio");
        record("fullScreen", "fullScreen");
        table.find(u"fullScreen")->enabled = [&model] {
            return model.playback().isFullScreenPlayback.get();
        };
        table.find(u"endFullScreen")->action = [this, &model] {
            calls.append("endFullScreen");
            model.playback().endFullScreenPlayback();
        };
        table.pauseKeyboardTransport = [this] { calls.append("pause"); };
        table.stepFrames = [this](int frames, bool audition) {
            calls.append(QStringLiteral("step %1 %2").arg(frames).arg(audition));
        };
        table.seekBy = [this](double seconds) {
            calls.append(QStringLiteral("seek %1").arg(seconds));
        };
        table.isTransportRunning = [this] { return running; };
        // The main track's cuts: split may run, the removals may not.
        record("split", "split");
        record("removeLeft", "removeLeft");
        record("removeRight", "removeRight");
        table.find(u"split")->enabled = [] { return true; };
        table.find(u"removeLeft")->enabled = [] { return false; };
        table.find(u"removeRight")->enabled = [] { return false; };
    }
};

} // namespace morvane::test
