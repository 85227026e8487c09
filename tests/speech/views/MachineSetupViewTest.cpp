/*
 * Drives the machine set-up window over a real editor model whose speech services are replaced by
 * substitutes, and checks what the widgets show in each state. A test first sets the results that
 * detection and installation will give, then starts the work from the window's buttons or the
 * speech component's commands. It waits until the component is idle and the window has redrawn
 * before it reads texts, visibility and enabled states. A closed gate holds a job open, so that
 * the states in the middle of a check or an installation can be examined. The last test runs the
 * real runtime creation against an unreachable server.
 */
#include "speech/views/MachineSetupView.h"
#include "controls/EditorTheme.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "speech/GigaAMEnvironment.h"
#include "speech/MachineSetupService.h"
#include "speech/SpeechRuntimeSettings.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/SpeechServicesStandIn.h"
#include "tools/ProcessResult.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Builds a detection result from three independent flags. A part whose flag is false keeps the
// default of the struct, which the window shows as missing.
MachineSetupStatus found(bool media, bool runtime, bool models) {
    MachineSetupStatus status;
    if (media) {
        status.ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
        status.ffprobe = QStringLiteral("/usr/bin/ffprobe");
    }
    if (runtime)
        status.runtime =
            QStringLiteral("/home/user/.local/share/Vondrel/GigaAM/Runtimes/A/bin/python3");
    // The models have both a flag and a folder; they are set together so that no result carries
    // one without the other.
    if (models) {
        status.modelsReady = true;
        status.models = QStringLiteral("/home/user/.local/share/Vondrel/GigaAM/Models-B");
    }
    return status;
}

// The window over an editor whose speech services stand in for the machine, so that each state
// comes from the component's own commands; each state is also saved as a picture under
// <build>/gallery/.
class MachineSetupViewTest : public ::testing::Test {
protected:
    // The services are replaced before the window exists and before any command runs, so each
    // check or installation a test starts goes to `machine`.
    MachineSetupViewTest() {
        model = std::make_unique<EditorViewModel>(test::editorOptions());
        speech().services = machine.services();
        // Starts from the current palette, so roles that are not listed keep their colours. It is
        // set on the application before the window is built, which gives the pictures the editor's
        // dark look.
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, EditorTheme::background());
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Button, EditorTheme::raised());
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::Base, EditorTheme::raised());
        dark.setColor(QPalette::Text, Qt::white);
        QApplication::setPalette(dark);
        view = std::make_unique<MachineSetupView>(*model, speech());
        // A child widget counts as visible only while its window is shown, so the isVisible()
        // checks in the tests depend on this call.
        view->show();
    }
    // Every job ends before the stand-ins go.
    void TearDown() override {
        // A test may end with a gate still closed, as the first one does. The held job has to be
        // let go first, or the wait for idle below could not succeed.
        machine.release();
        EXPECT_TRUE(test::waitUntil([this] { return idle(); }));
    }

    // The component belongs to the model's registry, so the reference holds only as long as the
    // model lives.
    SpeechRuntimeEditing& speech() {
        return model->componentRegistry().get<SpeechRuntimeEditing>();
    }
    // Set-up and check have separate flags, and either one alone keeps the window busy.
    bool idle() { return !speech().isSettingUpMachine && !speech().isCheckingMachineSetup; }
    // The window redraws once per turn of the event loop.
    void settle() { QTest::qWait(30); }
    // Waits for the end of the running check or installation and the window's redraw.
    void settleIdle() {
        // ASSERT_TRUE leaves only this helper: after a timeout the failure is recorded and the
        // redraw skipped, but the calling test goes on.
        ASSERT_TRUE(test::waitUntil([this] { return idle(); }));
        settle();
    }
    // A check, from the window's own button, that finds `status`.
    void check(const MachineSetupStatus& status) {
        // The result must be in place before the click, because the click starts the check that
        // reads it.
        machine.detections = {status};
        // click() has no effect on a disabled button, and this one is disabled during a check or
        // an installation, so check() has to be called while the window is idle.
        view->recheckButton().click();
        settleIdle();
    }
    // The window opened over a finished check that found `status`.
    void open(const MachineSetupStatus& status) {
        // Presenting the window starts a check by itself, so its result is set first and no click
        // on the recheck button is needed.
        machine.detections = {status};
        speech().presentMachineSetup();
        settleIdle();
        // Tests that close the window later look for this flag to turn false, which means
        // something only if it was true here.
        ASSERT_TRUE(speech().showsMachineSetup);
    }
    void saveAs(const QString& name) {
        test::saveToGallery(*view, QStringLiteral("machine-setup-") + name);
    }
    // A symbol without the property gives an invalid QVariant, which reads as false, so a row
    // counts as ready only when the window has marked it so.
    static bool ready(const MachineSetupView::Row& row) {
        return row.symbol->property("ready").toBool();
    }

    // Declared before the model: its services serve the model's jobs to their end.
    test::SpeechServicesStandIn machine;
    // Members are destroyed in reverse order: the window first, as it was built on references into
    // the model, then the model, and `machine` last.
    std::unique_ptr<EditorViewModel> model;
    std::unique_ptr<MachineSetupView> view;
};

TEST_F(MachineSetupViewTest, BeforeTheFirstCheckEverythingIsMissingAndNothingCanStart) {
    // The gate closes before the window is presented, since presenting starts the check. The check
    // then stays unfinished for the whole test.
    machine.detectGate.closed = true;
    speech().presentMachineSetup();
    settle();
    EXPECT_EQ(view->stateText().text(), QStringLiteral("Проверяю этот компьютер…"));
    for (const auto* row : {&view->mediaRow(), &view->runtimeRow(), &view->modelRow()})
        EXPECT_FALSE(ready(*row));
    // The steps that exist here, each saying where what is missing comes from.
    EXPECT_EQ(view->mediaRow().title->text(), QStringLiteral("FFmpeg и FFprobe"));
    EXPECT_EQ(view->mediaRow().source->text(),
              QStringLiteral("Из пакетов системы: sudo apt install ffmpeg"));
    EXPECT_EQ(view->runtimeRow().detail->toolTip(),
              QStringLiteral(
                  "Совместимая среда будет создана автоматически, без изменения существующих"));
    EXPECT_EQ(view->runtimeRow().source->text(),
              QStringLiteral("Загрузка: uv с github.com, пакеты Python с pypi.org"));
    EXPECT_EQ(view->modelRow().source->text(),
              QStringLiteral("Загрузка: модель с cdn.chatwm.opensmodel.sberdevices.ru"));
    for (const auto* row : {&view->mediaRow(), &view->runtimeRow(), &view->modelRow()})
        EXPECT_TRUE(row->source->isVisible());
    // The media row already shows as missing, yet the note about packages stays hidden here. It
    // appears once a finished check has found no video tools, as the first case of the next test
    // shows, and then the internet note is hidden instead.
    EXPECT_TRUE(view->internetNote().isVisible());
    EXPECT_FALSE(view->packagesNote().isVisible());
    // Nothing of another platform's package manager is shown.
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(u"Homebrew"))
            << label->text().toStdString();
    EXPECT_TRUE(view->spinner().isVisible());
    EXPECT_EQ(view->stateSymbol().property("symbol").toString(), QStringLiteral("info.circle"));
    EXPECT_FALSE(view->recheckButton().isEnabled());
    EXPECT_FALSE(view->closeButton().isEnabled());
    // The button keeps its place while a check runs but cannot be pressed, so an installation
    // cannot start on an unfinished result.
    EXPECT_TRUE(view->primaryButton().isVisible());
    EXPECT_FALSE(view->primaryButton().isEnabled());
    EXPECT_EQ(view->primaryButton().text(), QStringLiteral("Скачать модель распознавания речи"));
    // Escape and the close button do nothing while checking.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // The gate still holds the check, so the flag could be false here only if Escape had ended it.
    EXPECT_TRUE(speech().isCheckingMachineSetup);
    saveAs(QStringLiteral("1-checking"));
}

TEST_F(MachineSetupViewTest, TheRowsAndNotesFollowTheStatus) {
    struct Case {
        const char* name;
        MachineSetupStatus status;
        QString stage;
        // Where the video tools come from; empty when the row shows none.
        QString mediaSource;
        // The cases fill these flags by position, so their order matters. For "3-ffmpeg-needed"
        // the values false, false, false, true, false, true, false mean: no row ready, packages
        // note shown, internet note hidden, primary button visible but disabled.
        bool mediaReady, runtimeReady, modelReady;
        bool packagesNote, internetNote, primaryVisible, primaryEnabled;
        QString symbol;
    };
    // The cases run in this order on one window, so each also proves that the window drops what
    // the state before it showed. The digits in the names number the pictures, not the order of
    // the run.
    const std::vector<Case> cases = {
        {"3-ffmpeg-needed", found(false, false, false), QStringLiteral("Нужна первая подготовка"),
         QStringLiteral("Из пакетов системы: sudo apt install ffmpeg"), false, false, false, true,
         false, true, false, QStringLiteral("info.circle")},
        {"2-missing-installable", found(true, true, false),
         QStringLiteral("Нужна первая подготовка"), QString(), true, true, false, false, true, true,
         true, QStringLiteral("info.circle")},
        {"4-all-ready", found(true, true, true), QStringLiteral("Всё готово к работе"), QString(),
         true, true, true, false, false, false, false, QStringLiteral("checkmark.circle.fill")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        check(each.status);
        EXPECT_EQ(ready(view->mediaRow()), each.mediaReady);
        // An empty mediaSource means the source line must be hidden, not shown with empty text.
        EXPECT_EQ(view->mediaRow().source->isVisible(), !each.mediaSource.isEmpty());
        if (!each.mediaSource.isEmpty()) {
            EXPECT_EQ(view->mediaRow().source->text(), each.mediaSource);
        }
        EXPECT_EQ(ready(view->runtimeRow()), each.runtimeReady);
        EXPECT_EQ(view->runtimeRow().source->isVisible(), !each.runtimeReady);
        EXPECT_EQ(ready(view->modelRow()), each.modelReady);
        EXPECT_EQ(view->modelRow().source->isVisible(), !each.modelReady);
        // Comparing the two booleans checks both directions: a ready runtime must have this text,
        // and a missing one must have some other text.
        EXPECT_EQ(view->runtimeRow().detail->text() == QStringLiteral("Установлена локально"),
                  each.runtimeReady);
        EXPECT_EQ(view->packagesNote().isVisible(), each.packagesNote);
        EXPECT_EQ(view->internetNote().isVisible(), each.internetNote);
        EXPECT_EQ(view->primaryButton().isVisible(), each.primaryVisible);
        // When all parts are ready the button is hidden, so its enabled state is left unchecked
        // and the last flag of that case has no effect.
        if (each.primaryVisible) {
            EXPECT_EQ(view->primaryButton().isEnabled(), each.primaryEnabled);
        }
        EXPECT_EQ(view->stateSymbol().property("symbol").toString(), each.symbol);
        EXPECT_EQ(view->stateText().text(), each.stage);
        EXPECT_FALSE(view->spinner().isVisible());
        EXPECT_TRUE(view->recheckButton().isEnabled());
        EXPECT_TRUE(view->closeButton().isEnabled());
        EXPECT_FALSE(view->stopButton().isVisible());
        saveAs(QString::fromLatin1(each.name));
    }
    // Without the video tools the note names the system's package manager command, selectable.
    check(found(false, false, false));
    // The label is looked up by object name, because the view is not asked for it through an
    // accessor. The pointer is asserted before use, since findChild() returns null when no label
    // has that name.
    auto* command = view->findChild<QLabel*>(QStringLiteral("packageManagerCommand"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->text(), QStringLiteral("sudo apt install ffmpeg"));
    EXPECT_TRUE(command->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The ready symbol waits for the end of any check.
    check(found(true, true, true));
    // The window has just shown the ready symbol. Closing the gate now holds the second check, so
    // the symbol must fall back to the neutral one although the last known result was complete,
    // and return when the gate opens.
    machine.detectGate.closed = true;
    view->recheckButton().click();
    settle();
    ASSERT_TRUE(speech().isCheckingMachineSetup);
    EXPECT_EQ(view->stateSymbol().property("symbol").toString(), QStringLiteral("info.circle"));
    machine.detectGate.closed = false;
    settleIdle();
    EXPECT_EQ(view->stateSymbol().property("symbol").toString(),
              QStringLiteral("checkmark.circle.fill"));
}

TEST_F(MachineSetupViewTest, InstallingShowsProgressAndAStopThatIsPressedOnce) {
    // The video tools are here; the speech step reports 30 % and waits.
    open(found(true, false, false));
    // This is the result for the check that follows the installation; the speech parts are still
    // missing in it.
    machine.installStatuses = {found(true, false, false)};
    machine.installProgress = {0.3};
    // With this gate closed the speech step reports its progress and then stays unfinished, so the
    // installing state lasts until the test has read it.
    machine.speechGate.closed = true;
    view->primaryButton().click();
    ASSERT_TRUE(speech().isSettingUpMachine);
    // The progress report arrives some time after the click, so the test waits for it before it
    // looks at the bar.
    ASSERT_TRUE(test::waitUntil([this] { return speech().machineSetupProgress > 0; }));
    settle();
    EXPECT_EQ(
        view->stateText().text(),
        QStringLiteral("Подготавливаю модель распознавания речи · среда, зависимости и модель…"));
    EXPECT_TRUE(view->spinner().isVisible());
    EXPECT_TRUE(view->progressBar().isVisible());
    // The bar counts in thousandths: a progress of 0.3 becomes 0.3 × 1000 = 300.
    EXPECT_EQ(view->progressBar().value(), 300);
    // During an installation the stop button is the one the user can press: close and primary are
    // hidden, and recheck is disabled.
    EXPECT_TRUE(view->stopButton().isVisible());
    EXPECT_TRUE(view->stopButton().isEnabled());
    EXPECT_FALSE(view->closeButton().isVisible());
    EXPECT_FALSE(view->primaryButton().isVisible());
    EXPECT_FALSE(view->recheckButton().isEnabled());
    saveAs(QStringLiteral("5-installing-speech"));

    // Escape and the window's close button do nothing during an installation.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // close() sends the same close event as the button in the title bar. The component's flag
    // shows whether the request was refused.
    view->close();
    EXPECT_TRUE(speech().showsMachineSetup);

    // The speech gate is still closed, so the cancelled step cannot end yet and the stopping state
    // stays on screen. The disabled button then rules out a second press.
    speech().cancelMachineSetup();
    settle();
    EXPECT_EQ(view->stopButton().text(), QStringLiteral("Останавливаю…"));
    EXPECT_FALSE(view->stopButton().isEnabled());
    EXPECT_EQ(view->stateText().text(),
              QStringLiteral("Завершаю текущий шаг, затем остановлю подготовку…"));
    saveAs(QStringLiteral("6-stopping"));
}

TEST_F(MachineSetupViewTest, AnErrorScrollsInItsBoxAndTurnsThePrimaryIntoRetry) {
    // The speech step fails with a long message; the check after it finds what it found before.
    open(found(true, false, false));
    machine.installStatuses = {found(true, false, false)};
    // Sixty numbered lines, 0 to 59, are far more than the box can show at once. The last newline
    // is cut off so that the message does not end in an empty line.
    QString log;
    for (int line = 0; line < 60; ++line)
        log += QStringLiteral("Не удалось установить зависимость %1\n").arg(line);
    log.chop(1);
    machine.speechFailure = log;
    view->primaryButton().click();
    settleIdle();
    // Proves that the click reached the installation, so the error shown below comes from that
    // step and not from the check.
    ASSERT_TRUE(machine.calls.contains(QStringLiteral("install")));
    EXPECT_EQ(view->stateText().text(), QStringLiteral("Подготовка не завершена"));
    EXPECT_TRUE(view->errorBox().isVisible());
    // The height stays at 140 however long the message is; the rest is reached by scrolling.
    EXPECT_EQ(view->errorBox().height(), 140);
    // The scroll range is worked out by the layout, which may come after the text is set, so the
    // test waits for it. A maximum above 0 means the text is taller than the visible area.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return view->errorBox().verticalScrollBar()->maximum() > 0;
    })) << "a long message scrolls in its box";
    EXPECT_EQ(view->errorText().text(), log);
    EXPECT_TRUE(view->errorText().textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->primaryButton().text(), QStringLiteral("Повторить установку"));
    EXPECT_TRUE(view->primaryButton().isEnabled());
    saveAs(QStringLiteral("7-failed"));

    // Idle: "Закрыть" and Escape close the window.
    ASSERT_TRUE(speech().showsMachineSetup);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(speech().showsMachineSetup);
    // Escape has closed the window, so it is opened again, with a new check, to try the close
    // button as well.
    open(found(true, false, false));
    view->closeButton().click();
    EXPECT_FALSE(speech().showsMachineSetup);
}

// Without a connection the set-up's first download (the digest published beside uv) finds no
// server: the window says, in place of the network's own words, that the computer is offline,
// what the set-up downloads once it is not, and how a runtime already here is chosen.
TEST_F(MachineSetupViewTest, AnInstallationWithoutAConnectionSaysWhatItWillDownloadAndFromWhere) {
    // Port 0 lets the system pick a free port. The number is read while the server listens,
    // because serverPort() gives 0 afterwards. Once the server is closed, a connection to that
    // port on this computer is refused at once, without any use of the network.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    // The service below holds this folder by reference. That works because settleIdle() waits for
    // the installation before the test returns and the folder is removed.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SpeechRuntimeSettings offline;
    offline.uvReleaseAddress = QStringLiteral("http://127.0.0.1:%1/uv/").arg(port);
    offline.uvChecksum = SpeechRuntimeSettings::publishedBeside;
    // Names under .invalid are reserved and never resolve, so a request for packages could not
    // reach a real server either.
    offline.packageIndex = QStringLiteral("https://index.invalid/simple");
    // The real runtime creation, over the stand-in's detections.
    speech().services.machineSetup = [this, &root, offline](std::optional<QString> runtime) {
        MachineSetupService service = machine.services().machineSetup(runtime);
        // The runtime and progress arguments are ignored, but the token is passed on, so a
        // cancelled set-up can still reach the real creation.
        service.installGigaAM = [&root, offline](std::optional<QString>,
                                                 MachineSetupService::ProgressHandler,
                                                 CancellationTokenPtr token) {
            return GigaAMEnvironment::createRuntime(
                root.path(), [](const QString&) {}, offline, std::move(token));
        };
        return service;
    };
    open(found(true, false, false));
    machine.installStatuses = {found(true, false, false)};

    view->primaryButton().click();
    settleIdle();

    EXPECT_EQ(view->stateText().text(), QStringLiteral("Подготовка не завершена"));
    EXPECT_TRUE(view->errorBox().isVisible());
    // The host that could not be reached comes from the address set above, without its port. The
    // list of downloads names the usual hosts even though the settings of this test point
    // elsewhere.
    EXPECT_EQ(view->errorText().text(),
              QStringLiteral("Нет подключения к интернету: компьютер не может связаться с "
                             "127.0.0.1. Когда подключение появится, повторите установку: "
                             "подготовка загрузит около 450 МБ: uv с github.com, пакеты Python с "
                             "pypi.org и модель с cdn.chatwm.opensmodel.sberdevices.ru. Среду "
                             "распознавания речи, которая уже есть на этом компьютере, можно "
                             "выбрать без интернета кнопкой «Локальная среда…» в разделе "
                             "«Субтитры»."));
    // The name of the digest file would mean little to the user, so the failed request must not
    // leak into the message.
    EXPECT_FALSE(view->errorText().text().contains(u".sha256"));
    EXPECT_EQ(view->primaryButton().text(), QStringLiteral("Повторить установку"));
    EXPECT_TRUE(view->primaryButton().isEnabled());
    saveAs(QStringLiteral("8-offline"));
}

} // namespace
