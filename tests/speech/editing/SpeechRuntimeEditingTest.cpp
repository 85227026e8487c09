#include "speech/editing/SpeechRuntimeEditing.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/CancelledError.h"
#include "platform/UserDefaults.h"
#include "platform/av/NullAudioOutput.h"
#include "speech/GigaAMSetupError.h"
#include "support/ProcessTestSupport.h"

#include <QCoroTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

using namespace morvane;
using namespace morvane::test;
using namespace std::chrono_literals;

namespace {

const QString stoppedText =
    QStringLiteral("Подготовка остановлена · установленные компоненты сохранены");

// Holds a stand-in operation until the test lets it go on.
struct Gate {
    bool closed = false;
    QCoro::Task<> pass() {
        while (closed)
            co_await QCoro::sleepFor(5ms);
    }
};

MachineSetupStatus status(bool media, std::optional<QString> runtime = std::nullopt,
                          bool models = false, std::optional<QString> brew = std::nullopt) {
    MachineSetupStatus result;
    result.brew = brew;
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
        model.reset();
        EditorViewModel::Options options = test::editorOptions();
        options.preferences = std::move(preferences);
        model = std::make_unique<EditorViewModel>(std::move(options));
        model->activity().add(EditorActivity::Kind::job, QStringLiteral("isTranscribing"),
                              [this] { return transcribing; });
        speech().services = {
            .inspect = [this](std::optional<QString> python,
                              CancellationTokenPtr) -> QCoro::Task<GigaAMInspection> {
                calls << QStringLiteral("inspect ") + python.value_or(QStringLiteral("-"));
                co_await inspectGate.pass();
                co_return inspections.count(python.value_or(QString()))
                    ? inspections.at(python.value_or(QString()))
                    : GigaAMInspection{};
            },
            .remember =
                [this](const GigaAMInstallation& pair) {
                    calls << QStringLiteral("remember ") + pair.python;
                },
            .install = [this](std::optional<QString>, MachineSetupService::ProgressHandler progress,
                              CancellationTokenPtr token) -> QCoro::Task<QString> {
                calls << QStringLiteral("install");
                progress(0.4);
                progress(0.3);
                lateProgress = progress;
                co_await speechGate.pass();
                if (speechFailure)
                    throw GigaAMSetupError(*speechFailure);
                token->checkCancellation();
                co_return QStringLiteral("/prepared/bin/python3");
            },
            .prepareModel = [this](QString runtime, MachineSetupService::ProgressHandler,
                                   CancellationTokenPtr) -> QCoro::Task<> {
                calls << QStringLiteral("prepare ") + runtime;
                co_return;
            },
            .detect = [this](std::optional<QString> runtime,
                             CancellationTokenPtr token) -> QCoro::Task<MachineSetupStatus> {
                calls << QStringLiteral("detect ") + runtime.value_or(QStringLiteral("-"));
                co_await detectGate.pass();
                token->checkCancellation();
                if (detections.empty())
                    throw GigaAMSetupError(QStringLiteral("проверка сломалась"));
                MachineSetupStatus next = detections.front();
                if (detections.size() > 1)
                    detections.pop_front();
                co_return next;
            },
            .machineSetup = [this](std::optional<QString> runtime) { return setup(runtime); },
            .runtimeReady = [](const QString&) { return false; },
            .defaultRuntimeURL = [] { return QString(); },
        };
    }

    // The real installation sequence over stand-in steps: brew waits for its gate.
    MachineSetupService setup(std::optional<QString>) {
        MachineSetupService service(std::nullopt);
        service.inspect = [this](CancellationTokenPtr) -> QCoro::Task<MachineSetupStatus> {
            // A copy: QCoro moves out of a returned reference.
            co_return MachineSetupStatus(installStatuses.at(
                std::min<std::size_t>(installInspections++, installStatuses.size() - 1)));
        };
        service.runBrew = [this](QString, QStringList) -> QCoro::Task<ProcessResult> {
            calls << QStringLiteral("brew");
            co_await brewGate.pass();
            co_return ProcessResult{};
        };
        service.installGigaAM = speech().services.install;
        service.prepareModel = speech().services.prepareModel;
        return service;
    }

    SpeechRuntimeEditing& speech() {
        return model->componentRegistry().get<SpeechRuntimeEditing>();
    }
    bool settle(const std::function<bool()>& done, int milliseconds = 5000) {
        return QTest::qWaitFor(done, milliseconds);
    }
    bool idle() {
        return settle([this] { return !speech().isSettingUpMac && !speech().isCheckingMacSetup; });
    }
    // The window shown with a finished check of `found`.
    void openWindow(const MachineSetupStatus& found) {
        detections = {found};
        speech().presentMacSetup();
        ASSERT_TRUE(idle());
        calls.clear();
    }

    std::unique_ptr<EditorViewModel> model;
    bool transcribing = false;
    std::map<QString, GigaAMInspection> inspections;
    std::deque<MachineSetupStatus> detections;
    std::vector<MachineSetupStatus> installStatuses;
    std::size_t installInspections = 0;
    std::optional<QString> speechFailure;
    MachineSetupService::ProgressHandler lateProgress;
    Gate inspectGate;
    Gate detectGate;
    Gate brewGate;
    Gate speechGate;
    QStringList calls;
};

TEST_F(SpeechRuntimeEditingTest, ASuccessfulInstallationEndsReadyWithFullProgressAndNoRecheck) {
    openWindow(status(true));
    EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Нужна первая подготовка"));
    installStatuses = {status(true)};
    detections = {status(true, QStringLiteral("/prepared/bin/python3"), true)};
    speechGate.closed = true;
    speech().installMacDependencies();
    EXPECT_TRUE(speech().isSettingUpMac);
    EXPECT_TRUE(model->isWorking());
    ASSERT_TRUE(settle([this] { return speech().macSetupProgress > 0; }));
    QTest::qWait(50);
    // 0.4 then 0.3: progress never moves back.
    EXPECT_DOUBLE_EQ(speech().macSetupProgress, 0.4);
    EXPECT_FALSE(speech().macSetupUsesHomebrew);
    EXPECT_EQ(
        speech().macSetupStage.get(),
        QStringLiteral("Подготавливаю модель распознавания речи · среда, зависимости и модель…"));

    speechGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Всё готово к работе"));
    EXPECT_DOUBLE_EQ(speech().macSetupProgress, 1.0);
    EXPECT_FALSE(speech().macSetupError->has_value());
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/prepared/bin/python3"));
    EXPECT_TRUE(speech().macSetupStatus->value().allReady());
    EXPECT_EQ(calls, (QStringList{QStringLiteral("install"),
                                  QStringLiteral("detect /prepared/bin/python3")}));

    // A value that arrives after the end touches nothing.
    lateProgress(0.2);
    QTest::qWait(30);
    EXPECT_DOUBLE_EQ(speech().macSetupProgress, 1.0);
    EXPECT_FALSE(model->isWorking());
}

TEST_F(SpeechRuntimeEditingTest, AStopDuringHomebrewWaitsForTheStepThenRechecksKeepingTheText) {
    const QString brew = QStringLiteral("/home/linuxbrew/.linuxbrew/bin/brew");
    openWindow(status(false, std::nullopt, false, brew));
    installStatuses = {status(false, std::nullopt, false, brew), status(true)};
    brewGate.closed = true;
    speech().installMacDependencies();
    ASSERT_TRUE(settle([this] { return speech().macSetupUsesHomebrew.get(); }));
    EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Устанавливаю FFmpeg и FFprobe…"));

    speech().cancelMacSetup();
    EXPECT_TRUE(speech().macSetupCancelRequested);
    EXPECT_EQ(speech().macSetupStage.get(),
              QStringLiteral("Завершаю текущий шаг Homebrew, затем остановлю подготовку…"));
    QTest::qWait(50);
    EXPECT_TRUE(speech().isSettingUpMac);
    EXPECT_EQ(speech().macSetupStage.get(),
              QStringLiteral("Завершаю текущий шаг Homebrew, затем остановлю подготовку…"));

    const MachineSetupStatus refreshed = status(true, QStringLiteral("/venv/bin/python3"));
    detections = {refreshed};
    detectGate.closed = true;
    brewGate.closed = false;
    ASSERT_TRUE(settle([this] { return speech().isCheckingMacSetup.get(); }));
    EXPECT_FALSE(speech().isSettingUpMac);
    EXPECT_EQ(speech().macSetupStage.get(), stoppedText);
    detectGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().macSetupStage.get(), stoppedText);
    EXPECT_EQ(speech().macSetupStatus.get(), refreshed);
    EXPECT_FALSE(speech().macSetupError->has_value());
    EXPECT_TRUE(speech().macSetupCancelRequested);
    EXPECT_FALSE(speech().macSetupUsesHomebrew);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("brew"), QStringLiteral("detect -")}));
}

TEST_F(SpeechRuntimeEditingTest, AStopDuringTheLastStepEndsStoppedEvenWhenTheStepCompletes) {
    openWindow(status(true));
    installStatuses = {status(true)};
    speechGate.closed = true;
    speech().installMacDependencies();
    ASSERT_TRUE(settle([this] { return calls.contains(QStringLiteral("install")); }));
    speech().cancelMacSetup();
    EXPECT_EQ(speech().macSetupStage.get(),
              QStringLiteral("Завершаю текущий шаг, затем остановлю подготовку…"));
    detections = {status(true)};
    speechGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().macSetupStage.get(), stoppedText);
    EXPECT_FALSE(speech().gigaRuntimeURL->has_value()) << "a stopped set-up records no runtime";
}

TEST_F(SpeechRuntimeEditingTest, AFailureKeepsItsMessageOverTheRecheck) {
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
        installStatuses = {status(true)};
        installInspections = 0;
        speechFailure = each.failure;
        detections = each.detections;
        speech().installMacDependencies();
        ASSERT_TRUE(idle());
        EXPECT_EQ(speech().macSetupError.get(), each.error);
        EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Подготовка не завершена"));
        EXPECT_EQ(speech().macSetupStatus.get(), each.status);
        EXPECT_FALSE(speech().macSetupCancelRequested);
        speech().dismissMacSetup();
    }
}

TEST_F(SpeechRuntimeEditingTest, CommandsThatWouldInterfereAreRefused) {
    // Nothing to install from: no status, or video tools missing without Homebrew.
    speech().showsMacSetup = true;
    speech().installMacDependencies();
    EXPECT_FALSE(speech().isSettingUpMac);
    speech().macSetupStatus = status(false);
    speech().installMacDependencies();
    EXPECT_FALSE(speech().isSettingUpMac);
    // The window closed.
    speech().showsMacSetup = false;
    speech().macSetupStatus = status(true);
    speech().installMacDependencies();
    EXPECT_FALSE(speech().isSettingUpMac);

    // During a check: no installation, no second check, no second window.
    detectGate.closed = true;
    detections = {status(true)};
    speech().presentMacSetup();
    ASSERT_TRUE(speech().isCheckingMacSetup);
    speech().installMacDependencies();
    speech().refreshMacSetup();
    speech().presentMacSetup();
    EXPECT_FALSE(speech().isSettingUpMac);
    EXPECT_EQ(calls, QStringList{QStringLiteral("detect -")});
    detectGate.closed = false;
    ASSERT_TRUE(idle());
    // Shown and idle: the window is already there.
    speech().presentMacSetup();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->isWorking());
}

TEST_F(SpeechRuntimeEditingTest, AFailedCheckKeepsThePreviousStatus) {
    openWindow(status(true, QStringLiteral("/venv/bin/python3")));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/venv/bin/python3"));
    detections.clear();
    detectGate.closed = true;
    speech().refreshMacSetup();
    EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Проверяю этот компьютер…"));
    detectGate.closed = false;
    ASSERT_TRUE(idle());
    EXPECT_EQ(speech().macSetupStage.get(), QStringLiteral("Проверка не завершена"));
    EXPECT_EQ(speech().macSetupError.get(), QStringLiteral("проверка сломалась"));
    EXPECT_EQ(speech().macSetupStatus.get(), status(true, QStringLiteral("/venv/bin/python3")));
}

TEST_F(SpeechRuntimeEditingTest, ClosingTheWindowOrTheEditorDuringACheckAbandonsIt) {
    detectGate.closed = true;
    speech().presentMacSetup();
    ASSERT_TRUE(speech().isCheckingMacSetup);
    // The editor's close only closes the set-up window, and the check with it.
    EXPECT_FALSE(model->requestClose());
    EXPECT_FALSE(speech().showsMacSetup);
    EXPECT_FALSE(speech().isCheckingMacSetup);
    EXPECT_FALSE(model->isBusy());
    detections = {status(true)};
    detectGate.closed = false;
    QTest::qWait(50);
    EXPECT_FALSE(speech().macSetupStatus->has_value()) << "an abandoned check reports nothing";

    // Shown and idle: the first close hides it, the next one may close the editor.
    openWindow(status(true));
    EXPECT_FALSE(model->requestClose());
    EXPECT_FALSE(speech().showsMacSetup);
    EXPECT_TRUE(model->requestClose());
}

TEST_F(SpeechRuntimeEditingTest, TheLaunchLookRunsOnceAndOpensTheWindowOnlyWhenNothingWasFound) {
    inspections[QString()] = GigaAMInspection{.python = QStringLiteral("/found/bin/python3"),
                                              .models = QStringLiteral("/found/models")};
    inspectGate.closed = true;
    speech().discoverGigaAMOnLaunch();
    EXPECT_TRUE(speech().isDiscoveringGigaAM);
    inspectGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDiscoveringGigaAM; }));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/found/bin/python3"));
    EXPECT_FALSE(speech().showsMacSetup);
    // Without a settings store nothing is registered.
    EXPECT_EQ(calls, QStringList{QStringLiteral("inspect -")});
    speech().discoverGigaAMOnLaunch();
    QTest::qWait(30);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(SpeechRuntimeEditingTest, TheLaunchLookOpensTheWindowUnlessSomethingChangedMeanwhile) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"nothing found", [] {}, true},
        {"a transcription runs", [this] { transcribing = true; }, false},
        {"the user chose a runtime",
         [this] { speech().gigaRuntimeURL = QStringLiteral("/chosen/bin/python3"); }, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        rebuild();
        calls.clear();
        inspectGate.closed = true;
        detections = {status(true)};
        speech().discoverGigaAMOnLaunch();
        each.meanwhile();
        inspectGate.closed = false;
        ASSERT_TRUE(settle([this] { return !speech().isDiscoveringGigaAM; }));
        EXPECT_EQ(speech().showsMacSetup.get(), each.opens);
        EXPECT_EQ(calls.contains(QStringLiteral("detect -")), each.opens);
        transcribing = false;
        ASSERT_TRUE(idle());
    }
}

TEST_F(SpeechRuntimeEditingTest, AChosenFolderIsCheckedBeforeItIsUsed) {
    QTemporaryDir folders;
    model->dialogs.chooseFolder = [&](const QString& title) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Локальная среда распознавания речи"));
        return folders.filePath(QStringLiteral("venv"));
    };
    QDir().mkpath(folders.filePath(QStringLiteral("venv/bin")));
    const QString python = folders.filePath(QStringLiteral("venv/bin/python3"));

    // A "python3" that cannot be executed: an alert and no job.
    writeFile(python, "#!/bin/sh\n");
    speech().chooseGigaRuntime();
    ASSERT_TRUE(model->alert->has_value());
    EXPECT_EQ(model->alert->value().title, QStringLiteral("Среда не подходит"));
    EXPECT_EQ(model->alert->value().message,
              QStringLiteral("Выберите папку venv с bin/python3 и установленными компонентами "
                             "распознавания речи."));
    EXPECT_FALSE(speech().isDownloadingSubtitleModel);
    EXPECT_TRUE(calls.isEmpty());

    // Usable, with models: adopted at once.
    QFile::setPermissions(python, QFile::permissions(python) | QFile::ExeOwner);
    inspections[python] = GigaAMInspection{.python = python, .models = QStringLiteral("/m")};
    inspectGate.closed = true;
    speech().chooseGigaRuntime();
    EXPECT_TRUE(speech().isDownloadingSubtitleModel);
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Проверяю выбранную среду распознавания речи…"));
    inspectGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), python);
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Найдена готовая модель распознавания речи · загрузка не требуется"));
    EXPECT_FALSE(speech().showsMacSetup);

    // Usable, without models: the runtime is recorded and the set-up window opens.
    speech().gigaRuntimeURL = std::nullopt;
    inspections[python] = GigaAMInspection{.python = python};
    detections = {status(true, python)};
    speech().chooseGigaRuntime();
    ASSERT_TRUE(settle([this] { return speech().showsMacSetup.get(); }));
    EXPECT_EQ(speech().gigaRuntimeURL.get(), python);
    EXPECT_FALSE(calls.filter(QStringLiteral("remember")).size());
    ASSERT_TRUE(idle());
}

TEST_F(SpeechRuntimeEditingTest, ThePreparationShowsItsProgressAndCanBeStopped) {
    speechGate.closed = true;
    speech().downloadSubtitleModel();
    EXPECT_EQ(model->operationText.get(),
              QStringLiteral("Устанавливаю модель распознавания речи · первая подготовка…"));
    ASSERT_TRUE(settle([this] { return model->progress > 0; }));
    QTest::qWait(30);
    EXPECT_DOUBLE_EQ(model->progress, 0.4);
    speech().cancelSubtitleModel();
    speechGate.closed = false;
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(model->operationText.get(), QStringLiteral("Установка отменена"));
    EXPECT_FALSE(speech().gigaRuntimeURL->has_value());
    EXPECT_FALSE(model->alert->has_value());

    speech().downloadSubtitleModel();
    ASSERT_TRUE(settle([this] { return !speech().isDownloadingSubtitleModel; }));
    EXPECT_EQ(model->operationText.get(), QStringLiteral("Модель распознавания речи готова"));
    EXPECT_DOUBLE_EQ(model->progress, 1.0);
    EXPECT_EQ(speech().gigaRuntimeURL.get(), QStringLiteral("/prepared/bin/python3"));
}

// With a settings store: the runtime is remembered and found pairs are registered.
class SpeechRuntimeSettingsTest : public SpeechRuntimeEditingTest {
protected:
    SpeechRuntimeSettingsTest() : SpeechRuntimeEditingTest(std::make_shared<UserDefaults>()) {}
};

TEST_F(SpeechRuntimeSettingsTest, ARecordedRuntimeIsRememberedAndItsPairRegistered) {
    openWindow(status(true, QStringLiteral("/venv/bin/python3"), true));
    EXPECT_EQ(UserDefaults().string(UserDefaults::gigaRuntimePath),
              QStringLiteral("/venv/bin/python3"));
    speech().refreshMacSetup();
    ASSERT_TRUE(idle());
    EXPECT_EQ(calls.first(), QStringLiteral("detect /venv/bin/python3"));
    EXPECT_TRUE(calls.contains(QStringLiteral("remember /venv/bin/python3")));
    UserDefaults().remove(UserDefaults::gigaRuntimePath);
}

TEST_F(SpeechRuntimeSettingsTest, TheRememberedRuntimeIsTakenAtCreationOnlyWhenReady) {
    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready/bin/python3"));
    QDir().mkpath(folder.filePath(QStringLiteral("ready/bin")));
    writeScript(folder.filePath(QStringLiteral("ready/bin")), QStringLiteral("python3"),
                QStringLiteral("exit 0\n"));
    writeFile(folder.filePath(QStringLiteral("ready/.morvane-ready")), "");
    const QString unmarked = folder.filePath(QStringLiteral("bare/bin/python3"));
    QDir().mkpath(folder.filePath(QStringLiteral("bare/bin")));
    writeScript(folder.filePath(QStringLiteral("bare/bin")), QStringLiteral("python3"),
                QStringLiteral("exit 0\n"));

    for (const auto& [remembered, expected] : {std::pair{ready, std::optional<QString>(ready)},
                                               std::pair{unmarked, std::optional<QString>()}}) {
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
