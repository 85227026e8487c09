#include "speech/editing/SpeechRuntimeEditing.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/UserDefaults.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "support/ProcessTestSupport.h"
#include "support/SpeechServicesStandIn.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString stoppedText =
    QStringLiteral("Подготовка остановлена · установленные компоненты сохранены");

// Builds what a check reports. The media flag fills in both video tools together, and the ready
// flag for models comes with a path. So status(true) means that the tools are present but speech
// is still to be prepared, while status(true, path, true) satisfies allReady().
MachineSetupStatus status(bool media, std::optional<QString> runtime = std::nullopt,
                          bool models = false) {
    MachineSetupStatus result;
    if (media) {
        result.ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
        result.ffprobe = QStringLiteral("/usr/bin/ffprobe");
    }
    result.runtime = runtime;
    if (models) {
        result.modelsReady = true;
        result.models = QStringLiteral("/models");
    }
    return result;
}

// The editor with its standard components, its speech services replaced by stand-ins that
// answer what the test sets and write down what they were asked.
class SpeechRuntimeEditingTest : public ::testing::Test {
protected:
    explicit SpeechRuntimeEditingTest(std::shared_ptr<UserDefaults> preferences = nullptr) {
        rebuild(std::move(preferences));
    }

    // A new editor model (the launch look runs once per model).
    void rebuild(std::shared_ptr<UserDefaults> preferences = nullptr) {
        // The old model goes before the new one is built, so two models never use machine at the
        // same time.
        model.reset();
        EditorViewModel::Options options = test::editorOptions();
        options.preferences = std::move(preferences);
        model = std::make_unique<EditorViewModel>(std::move(options));
        // The activity reads transcribing whenever it is asked, so a test can start or end a
        // pretended transcription by setting the field.
        model->activity().add(EditorActivity::Kind::job, QStringLiteral("isTranscribing"),
                              [this] { return transcribing; });
        // The component can be reached only once the model is built, so its services are replaced
        // here, before a test gives its first command.
        speech().services = machine.services();
    }

    SpeechRuntimeEditing& speech() {
        return model->componentRegistry().get<SpeechRuntimeEditing>();
    }
    bool settle(const std::function<bool()>& done) { return waitUntil(done); }
    bool idle() {
        // Both flags count because a stopped or failed installation is followed by a check: the
        // set-up flag drops while that check is still running.
        return settle(
            [this] { return !speech().isSettingUpMachine && !speech().isCheckingMachineSetup; });
    }
    // The window shown with a finished check of `found`.
    void openWindow(const MachineSetupStatus& found) {
        // The window has to be closed when this is called, since presenting one that is already
        // shown and idle starts no check and found would go unread. An ASSERT that fails here
        // leaves only this helper, not the test that called it.
        machine.detections = {found};
        speech().presentMachineSetup();
        ASSERT_TRUE(idle());
        // The opening check is dropped from the record, so tests can compare calls with just what
        // they caused.
        machine.calls.clear();
    }

    // Declared before the model: its services serve the model's jobs to their end.
    test::SpeechServicesStandIn machine;
    std::unique_ptr<EditorViewModel> model;
    bool transcribing = false;
};

TEST_F(SpeechRuntimeEditingTest, ASuccessfulInstallationEndsReadyWithFullProgressAndNoRecheck) {
    openWindow(status(true));
    EXPECT_EQ(speech().machineSetupStage.get(), QStringLiteral("Нужна первая подготовка"));
    machine.installStatuses = {status(true)};
    // This answer is for the check that ends the installation. It reports everything ready, so no
    // second check follows and the list of calls below holds a single detect.
    machine.detections = {status(true, QStringLiteral("/prepared/bin/python3"), true)};
    // Holding the speech step keeps the job alive long enough to look at its intermediate progress
    // and text.
    machine.speechGate.closed = true;
    speech().installMachineDependencies();
    EXPECT_TRUE(speech().isSettingUpMachine);
    EXPECT_TRUE(model->isWorking());
    ASSERT_TRUE(settle([this] { return speech().machineSetupProgress > 0; }));
    // Gives the lower second value time to arrive; without the wait the next line could pass
    // merely because 0.3 had not come yet.
    QTest::qWait(50);
    // 0.4 then 0.3: progress never moves back.
    EXPECT_DOUBLE_EQ(speech().machineSetupProgress, 0.4);
    EXPECT_EQ(
        speech().machineSetupStage.get(),
        QStringLiteral("Подготавливаю модель распознавания речи · среда, зависимости и модель…"));

    machine.speechGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().machineSetupStage.get(), QStringLiteral("Всё готово к работе"));
    EXPECT_DOUBLE_EQ(speech().machineSetupProgress, 1.0);
    EXPECT_FALSE(speech().machineSetupError->has_value());
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/prepared/bin/python3"));
    EXPECT_TRUE(speech().machineSetupStatus->value().allReady());
    // The check is asked about the runtime that the installation has just prepared, although none
    // was recorded when the test began.
    EXPECT_EQ(machine.calls, (QStringList{QStringLiteral("install"),
                                          QStringLiteral("detect /prepared/bin/python3")}));

    // A value that arrives after the end touches nothing.
    machine.lateProgress(0.2);
    QTest::qWait(30);
    EXPECT_DOUBLE_EQ(speech().machineSetupProgress, 1.0);
    EXPECT_FALSE(model->isWorking());
}

TEST_F(SpeechRuntimeEditingTest, AStopDuringTheLastStepEndsStoppedEvenWhenTheStepCompletes) {
    openWindow(status(true));
    machine.installStatuses = {status(true)};
    machine.speechGate.closed = true;
    speech().installMachineDependencies();
    // Stopping only after the installation has been requested makes the stop land inside the job
    // rather than ahead of it.
    ASSERT_TRUE(settle([this] { return machine.calls.contains(QStringLiteral("install")); }));
    speech().cancelMachineSetup();
    EXPECT_TRUE(speech().machineSetupCancelRequested);
    const QString finishing = QStringLiteral("Завершаю текущий шаг, затем остановлю подготовку…");
    EXPECT_EQ(speech().machineSetupStage.get(), finishing);
    // A stop does not break off the held step, so after this wait both the job and the finishing
    // text have to be unchanged.
    QTest::qWait(50);
    EXPECT_TRUE(speech().isSettingUpMachine) << "the step runs to its end";
    EXPECT_EQ(speech().machineSetupStage.get(), finishing);

    // The check after the stop keeps the stopped text and shows what it finds.
    const MachineSetupStatus refreshed = status(true, QStringLiteral("/venv/bin/python3"));
    machine.detections = {refreshed};
    // Closed before the speech step is released, so the check that follows the stop can be caught
    // while it runs and its stage text read.
    machine.detectGate.closed = true;
    machine.speechGate.closed = false;
    ASSERT_TRUE(settle([this] { return speech().isCheckingMachineSetup.get(); }));
    EXPECT_FALSE(speech().isSettingUpMachine);
    EXPECT_EQ(speech().machineSetupStage.get(), stoppedText);
    machine.detectGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().machineSetupStage.get(), stoppedText);
    EXPECT_EQ(speech().machineSetupStatus.get(), refreshed);
    EXPECT_FALSE(speech().machineSetupError->has_value());
    // The check found /venv/bin/python3, yet it appears only in the status; after an ordinary
    // check the runtime found would also become gigaRuntimeURL.
    EXPECT_FALSE(speech().gigaRuntimeURL->has_value()) << "a stopped set-up records no runtime";
    // The completed step does not pass its runtime on either: the check is asked without one.
    EXPECT_EQ(machine.calls.back(), QStringLiteral("detect -"));
}

TEST_F(SpeechRuntimeEditingTest, AFailureKeepsItsMessageOverTheRecheck) {
    // A null failure lets the speech step succeed. The status is what the window holds at the end,
    // and null means that none is left.
    struct Case {
        const char* name;
        std::optional<QString> failure;
        // The check after the installation (when it gets there), then the re-check.
        std::deque<MachineSetupStatus> detections;
        QString error;
        std::optional<MachineSetupStatus> status;
    };
    const QString partial = QStringLiteral(
        "Подготовка закончилась, но не все зависимости доступны. Повторите проверку.");
    // With a failed speech step the installation makes no check of its own, so the single answer
    // goes to the re-check. In the second case the first answer, tools only, makes the
    // installation end unfinished, and the second goes to the re-check, whose runtime then shows
    // in the status. With no answers the re-check fails, and the window must keep "сбой" instead
    // of the check's own error.
    const std::vector<Case> cases = {
        {"the speech step fails",
         QStringLiteral("Не удалось скачать модель"),
         {status(true)},
         QStringLiteral("Не удалось скачать модель"),
         status(true)},
        {"the end state is not ready",
         std::nullopt,
         {status(true), status(true, QStringLiteral("/prepared/bin/python3"))},
         partial,
         status(true, QStringLiteral("/prepared/bin/python3"))},
        {"the re-check fails as well",
         QStringLiteral("сбой"),
         {},
         QStringLiteral("сбой"),
         std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        openWindow(status(true));
        // The loop shares one machine, so what an earlier case left in it is set again before each
        // installation.
        machine.installStatuses = {status(true)};
        machine.installInspections = 0;
        machine.speechFailure = each.failure;
        machine.detections = each.detections;
        speech().installMachineDependencies();
        ASSERT_TRUE(idle());
        EXPECT_EQ(speech().machineSetupError.get(), each.error);
        EXPECT_EQ(speech().machineSetupStage.get(), QStringLiteral("Подготовка не завершена"));
        EXPECT_EQ(speech().machineSetupStatus.get(), each.status);
        // A failure is not a stop, so the request flag stays down.
        EXPECT_FALSE(speech().machineSetupCancelRequested);
        // In the next round openWindow() needs a closed window, or its check would not start.
        speech().dismissMachineSetup();
    }
}

TEST_F(SpeechRuntimeEditingTest, CommandsThatWouldInterfereAreRefused) {
    // Nothing to install from: no status after a failed first check, or video tools missing
    // (they come from the system's packages).
    speech().presentMachineSetup();
    // No answer is queued, so the first check fails; the window stays open without a status.
    ASSERT_TRUE(idle());
    ASSERT_TRUE(speech().showsMachineSetup);
    ASSERT_FALSE(speech().machineSetupStatus->has_value());
    speech().installMachineDependencies();
    EXPECT_FALSE(speech().isSettingUpMachine);
    // Now there is a status, but without the video tools, which must be enough to refuse the
    // installation.
    machine.detections = {status(false)};
    speech().refreshMachineSetup();
    ASSERT_TRUE(idle());
    speech().installMachineDependencies();
    EXPECT_FALSE(speech().isSettingUpMachine);
    // The window closed.
    machine.detections = {status(true)};
    // This check finds the tools, so the closed window is the reason left for the refusal that
    // follows.
    speech().refreshMachineSetup();
    ASSERT_TRUE(idle());
    speech().dismissMachineSetup();
    speech().installMachineDependencies();
    EXPECT_FALSE(speech().isSettingUpMachine);

    // During a check: no installation, no second check, no second window.
    machine.calls.clear();
    // The held check keeps the component occupied while three commands are tried; one detect in
    // calls shows that none of them started another request.
    machine.detectGate.closed = true;
    speech().presentMachineSetup();
    ASSERT_TRUE(speech().isCheckingMachineSetup);
    speech().installMachineDependencies();
    speech().refreshMachineSetup();
    speech().presentMachineSetup();
    EXPECT_FALSE(speech().isSettingUpMachine);
    EXPECT_EQ(machine.calls, QStringList{QStringLiteral("detect -")});
    machine.detectGate.closed = false;
    ASSERT_TRUE(idle());
    // Shown and idle: the window is already there.
    speech().presentMachineSetup();
    EXPECT_EQ(machine.calls.size(), 1);
    // An open window makes the editor busy even when nothing runs, whereas isWorking() stays false
    // until there is a job such as an installation.
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->isWorking());
}

TEST_F(SpeechRuntimeEditingTest, AFailedCheckKeepsThePreviousStatus) {
    openWindow(status(true, QStringLiteral("/venv/bin/python3")));
    // An ordinary check records the runtime it finds.
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/venv/bin/python3"));
    // With no answer left the check fails. The gate lets the running text be read before the
    // failure replaces it.
    machine.detections.clear();
    machine.detectGate.closed = true;
    speech().refreshMachineSetup();
    EXPECT_EQ(speech().machineSetupStage.get(), QStringLiteral("Проверяю этот компьютер…"));
    machine.detectGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().machineSetupStage.get(), QStringLiteral("Проверка не завершена"));
    EXPECT_EQ(speech().machineSetupError.get(), QStringLiteral("проверка сломалась"));
    // The error is shown beside the old status: a refresh that fails does not wipe out what an
    // earlier check found.
    EXPECT_EQ(speech().machineSetupStatus.get(), status(true, QStringLiteral("/venv/bin/python3")));
}

TEST_F(SpeechRuntimeEditingTest, ClosingTheWindowOrTheEditorDuringACheckAbandonsIt) {
    machine.detectGate.closed = true;
    speech().presentMachineSetup();
    ASSERT_TRUE(speech().isCheckingMachineSetup);
    // The editor's close only closes the set-up window, and the check with it.
    EXPECT_FALSE(model->requestClose());
    EXPECT_FALSE(speech().showsMachineSetup);
    EXPECT_FALSE(speech().isCheckingMachineSetup);
    EXPECT_FALSE(model->isBusy());
    // The answer is set before the gate opens, so the abandoned check has something to report.
    // Without it a missing status would prove only that the check had failed.
    machine.detections = {status(true)};
    machine.detectGate.closed = false;
    QTest::qWait(50);
    EXPECT_FALSE(speech().machineSetupStatus->has_value()) << "an abandoned check reports nothing";

    // Shown and idle: the first close hides it, the next one may close the editor.
    openWindow(status(true));
    EXPECT_FALSE(model->requestClose());
    EXPECT_FALSE(speech().showsMachineSetup);
    EXPECT_TRUE(model->requestClose());
}

TEST_F(SpeechRuntimeEditingTest, TheLaunchLookRunsOnceAndOpensTheWindowOnlyWhenNothingWasFound) {
    // Answers a look that names no runtime, recorded as "inspect -". It reports both a runtime and
    // models, so the runtime is adopted and the window stays shut.
    machine.inspections[QString()] = GigaAMInspection{
        .python = QStringLiteral("/found/bin/python3"), .models = QStringLiteral("/found/models")};
    machine.inspectGate.closed = true;
    speech().discoverGigaAMOnLaunch();
    EXPECT_TRUE(speech().isDiscoveringGigaAM);
    machine.inspectGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDiscoveringGigaAM; }));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/found/bin/python3"));
    EXPECT_FALSE(speech().showsMachineSetup);
    // Without a settings store nothing is registered.
    EXPECT_EQ(machine.calls, QStringList{QStringLiteral("inspect -")});
    // A second call on the same model asks the services nothing: calls still holds one entry after
    // the wait.
    speech().discoverGigaAMOnLaunch();
    QTest::qWait(30);
    EXPECT_EQ(machine.calls.size(), 1);
}

TEST_F(SpeechRuntimeEditingTest, TheLaunchLookOpensTheWindowUnlessSomethingChangedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool opens;
    };
    // Each meanwhile runs while the look is held, so its change is in place before the look
    // reports that nothing was found. The lambdas capture the fixture, not a model, so they act on
    // the one that rebuild() has just made.
    const std::vector<Case> cases = {
        {"nothing found", [] {}, true},
        {"a transcription runs", [this] { transcribing = true; }, false},
        {"the set-up window found a runtime",
         [this] {
             // The window finds a runtime and is closed again, so the late look meets a recorded
             // runtime, not a window that is still on screen.
             machine.detections = {status(true, QStringLiteral("/chosen/bin/python3"))};
             speech().presentMachineSetup();
             ASSERT_TRUE(idle());
             speech().dismissMachineSetup();
         },
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        rebuild();
        machine.inspectGate.closed = true;
        machine.detections = {status(true)};
        speech().discoverGigaAMOnLaunch();
        each.meanwhile();
        // Drops the detect made by the third case's own window; it would otherwise pass for one
        // caused by the look.
        machine.calls.clear();
        machine.inspectGate.closed = false;
        ASSERT_TRUE(settle([this] { return !speech().isDiscoveringGigaAM; }));
        EXPECT_EQ(speech().showsMachineSetup.get(), each.opens);
        EXPECT_EQ(machine.calls.contains(QStringLiteral("detect -")), each.opens);
        // The field belongs to the fixture and rebuild() does not reset it, so the next case would
        // inherit it.
        transcribing = false;
        // Lets the check of an opened window end before the next rebuild() destroys its model.
        ASSERT_TRUE(idle());
    }
}

TEST_F(SpeechRuntimeEditingTest, AChosenFolderIsCheckedBeforeItIsUsed) {
    QTemporaryDir folders;
    QString chosen = folders.filePath(QStringLiteral("venv"));
    // The dialog captures chosen by reference, so assigning another folder later changes what the
    // next choice returns.
    model->dialogs.chooseFolder = [&](const QString& title) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Локальная среда распознавания речи"));
        return chosen;
    };
    QDir().mkpath(folders.filePath(QStringLiteral("venv/bin")));
    const QString python = folders.filePath(QStringLiteral("venv/bin/python3"));

    // A "python3" that cannot be executed: an alert and no job.
    writeFile(python, "#!/bin/sh\n");
    // The execute permission is tested before anything is asked of the services, which is why
    // calls stays empty.
    speech().chooseGigaRuntime();
    ASSERT_TRUE(model->alert->has_value());
    EXPECT_EQ(model->alert->value().title, QStringLiteral("Среда не подходит"));
    EXPECT_EQ(model->alert->value().message,
              QStringLiteral("Выберите папку venv с bin/python3 и установленными компонентами "
                             "распознавания речи."));
    EXPECT_FALSE(speech().isDownloadingSubtitleModel);
    EXPECT_TRUE(machine.calls.isEmpty());

    // Usable, with models: adopted at once.
    QFile::setPermissions(python, QFile::permissions(python) | QFile::ExeOwner);
    // The answer is filed under the full path of python3, not under the folder that the dialog
    // gives.
    machine.inspections[python] =
        GigaAMInspection{.python = python, .models = QStringLiteral("/m")};
    machine.inspectGate.closed = true;
    speech().chooseGigaRuntime();
    EXPECT_TRUE(speech().isDownloadingSubtitleModel);
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Проверяю выбранную среду распознавания речи…"));
    machine.inspectGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), python);
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Найдена готовая модель распознавания речи · загрузка не требуется"));
    EXPECT_FALSE(speech().showsMachineSetup);

    // Another folder, usable, without models: its runtime is recorded before the set-up window
    // opens and checks.
    chosen = folders.filePath(QStringLiteral("other"));
    QDir().mkpath(chosen + QStringLiteral("/bin"));
    const QString other = chosen + QStringLiteral("/bin/python3");
    writeFile(other, "#!/bin/sh\n");
    QFile::setPermissions(other, QFile::permissions(other) | QFile::ExeOwner);
    machine.inspections[other] = GigaAMInspection{.python = other};
    machine.detections = {status(true, other)};
    // The check would report the same runtime, so it is held: with no result yet, gigaRuntimeURL
    // must have been set by the choice itself.
    machine.detectGate.closed = true;
    speech().chooseGigaRuntime();
    ASSERT_TRUE(settle([this] { return speech().showsMachineSetup.get(); }));
    EXPECT_TRUE(speech().isCheckingMachineSetup);
    EXPECT_EQ(speech().gigaRuntimeURL.get(), other);
    machine.detectGate.closed = false;
    ASSERT_TRUE(idle());
    // This model has no settings store, so the chosen runtimes are used without being registered.
    EXPECT_FALSE(machine.calls.filter(QStringLiteral("remember")).size());
}

TEST_F(SpeechRuntimeEditingTest, ThePreparationShowsItsProgressAndCanBeStopped) {
    // Unlike the set-up window, this path reports through the model's operationText and progress,
    // and the held step lets both be read midway.
    machine.speechGate.closed = true;
    speech().downloadSubtitleModel();
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Устанавливаю модель распознавания речи · первая подготовка…"));
    ASSERT_TRUE(settle([this] { return model->progress > 0; }));
    // Leaves time for a lower value after 0.4, which must not pull the progress back.
    QTest::qWait(30);
    EXPECT_DOUBLE_EQ(model->progress, 0.4);
    speech().cancelSubtitleModel();
    // The step is released only after the stop, so it can still complete; its runtime has to be
    // dropped, and a stop raises no alert.
    machine.speechGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(model->operationText.get(), QStringLiteral("Установка отменена"));
    EXPECT_FALSE(speech().gigaRuntimeURL->has_value());
    EXPECT_FALSE(model->alert->has_value());

    // A new run with the gate open shows that the earlier stop does not carry over.
    speech().downloadSubtitleModel();
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(model->operationText.get(), QStringLiteral("Модель распознавания речи готова"));
    EXPECT_DOUBLE_EQ(model->progress, 1.0);
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/prepared/bin/python3"));
}

// With a settings store: the runtime is remembered and found pairs are registered.
class SpeechRuntimeSettingsTest : public SpeechRuntimeEditingTest {
protected:
    // The tests write and read the setting through UserDefaults objects of their own, so they rely
    // on these sharing one store with the model's.
    SpeechRuntimeSettingsTest() : SpeechRuntimeEditingTest(std::make_shared<UserDefaults>()) {}
};

TEST_F(SpeechRuntimeSettingsTest, ARecordedRuntimeIsRememberedAndItsPairRegistered) {
    // The opening check records the runtime, which both stores its path and makes it the one named
    // in the next check.
    openWindow(status(true, QStringLiteral("/venv/bin/python3"), true));
    EXPECT_EQ(UserDefaults().string(UserDefaults::gigaRuntimePath),
              QStringLiteral("/venv/bin/python3"));
    speech().refreshMachineSetup();
    ASSERT_TRUE(idle());
    EXPECT_EQ(machine.calls.first(), QStringLiteral("detect /venv/bin/python3"));
    EXPECT_TRUE(machine.calls.contains(QStringLiteral("remember /venv/bin/python3")));
    // The stored value outlives the model and could otherwise be picked up by models made later.
    UserDefaults().remove(UserDefaults::gigaRuntimePath);
}

TEST_F(SpeechRuntimeSettingsTest, TheRememberedRuntimeIsTakenAtCreationOnlyWhenReady) {
    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready/bin/python3"));
    QDir().mkpath(folder.filePath(QStringLiteral("ready/bin")));
    writeScript(folder.filePath(QStringLiteral("ready/bin")), QStringLiteral("python3"),
                QStringLiteral("exit 0\n"));
    // Both scripts are executable and only this one gets a marker, so the marker decides between
    // them.
    writeFile(folder.filePath(QStringLiteral("ready/.morvane-ready")), "");
    const QString unmarked = folder.filePath(QStringLiteral("bare/bin/python3"));
    QDir().mkpath(folder.filePath(QStringLiteral("bare/bin")));
    writeScript(folder.filePath(QStringLiteral("bare/bin")), QStringLiteral("python3"),
                QStringLiteral("exit 0\n"));

    // The unmarked path must leave gigaRuntimeURL without a value even though it is remembered and
    // its python3 is executable.
    for (const auto& [remembered, expected] : {std::pair{ready, std::optional<QString>(ready)},
                                               std::pair{unmarked, std::optional<QString>()}}) {
        // Written before the editor is made, because the remembered path is taken while the editor
        // is created; no command follows that could load it later.
        UserDefaults().setString(UserDefaults::gigaRuntimePath, remembered);
        EditorViewModel::Options options;
        options.components = standardEditorComponents();
        options.recordRecentDocuments = false;
        options.preferences = std::make_shared<UserDefaults>();
        options.audioOutput = std::make_unique<av::NullAudioOutput>();
        EditorViewModel editor(std::move(options));
        EXPECT_EQ(editor.componentRegistry().get<SpeechRuntimeEditing>().gigaRuntimeURL.get(),
                  expected);
    }
    UserDefaults().remove(UserDefaults::gigaRuntimePath);
}

} // namespace
