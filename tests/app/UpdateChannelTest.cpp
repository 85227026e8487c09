/*
 * Runs the update controller against a loopback HTTP server and checks what the user is asked and
 * told, and what gets installed and relaunched. Tests put a feed and a signed archive on the
 * server, start a controller whose prompts answer install, and trigger a check. The prompt, alert
 * and relaunch callbacks write into fields of the fixture, and the tests run the event loop until
 * one of those fields changes. The editor model is the other shared state: the controller asks it
 * for reasons to wait, so marking it as exporting holds an installation back. A controller has to
 * be started before it can check.
 */
#include "app/ApplicationInfo.h"
#include "app/UpdateConfiguration.h"
#include "app/UpdateController.h"
#include "app/UpdateInstallationBlockers.h"
#include "app/UpdatePolicyError.h"
#include "editor/EditorTestOptions.h"

#include "app/TestSigningKey.h"
#include "editor/EditorViewModel.h"
#include "platform/update/UpdateInstallLayout.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace morvane {
namespace {

using test::waitUntil;

// The server publishes the feed under this path and the host settings point to it, so both sides
// have to use the same constant.
const QString feedPath = QStringLiteral("/updates/trombalka/v1/appcast.xml");
// Altered bytes and a foreign key are both expected to end in this one message.
const QString signatureFailure = QStringLiteral(
    "Подпись загруженного обновления не прошла проверку. Обновление не установлено.");

// A release archive as the channel publishes it: one top folder whose bin/morvane prints the
// release's version.
QByteArray makeArchive(const QString& workFolder, const QString& version) {
    // The top folder and the archive file share this name, which also has to agree with
    // archivePath below.
    const QString top = QStringLiteral("Trombalka-") + version;
    // Each version gets its own source folder, so archives built in one work folder do not mix
    // their files.
    const QString source = workFolder + "/source-" + version;
    QDir().mkpath(source + "/" + top + "/bin");
    QFile program(source + "/" + top + "/bin/morvane");
    // An empty result stands for any failure here, and publish asserts that the archive is not
    // empty.
    if (!program.open(QIODevice::WriteOnly))
        return {};
    // The script's output is what runCurrentProgram compares, so it shows which release was really
    // installed.
    program.write("#!/bin/sh\necho " + version.toUtf8() + "\n");
    program.close();
    // tar records the permission bits, so without the execute bit the unpacked program could not
    // be started.
    program.setPermissions(program.permissions() | QFile::ExeOwner | QFile::ExeGroup);
    const QString archive = workFolder + "/" + top + ".tar.gz";
    // With -C, the paths in the archive begin at the top folder and not at the temporary work
    // folder.
    if (QProcess::execute("tar", {"-czf", archive, "-C", source, top}) != 0)
        return {};
    QFile file(archive);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One arg call replaces all four markers in a single pass, so a percent sign inside the address is
// not taken for a marker. The version fills both places marked %1, the title and the version
// element.
QByteArray makeFeed(const QString& version, const QString& archiveURL, const QString& signature,
                    qint64 length) {
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:morvane="urn:morvane:update:1"><channel><title>Тромбалка</title>
<item><title>Тромбалка %1</title><morvane:version>%1</morvane:version>
<morvane:minimumSystemVersion>2.17</morvane:minimumSystemVersion>
<enclosure url="%2" length="%3" type="application/gzip" morvane:signature="%4"/></item>
</channel></rss>)")
        .arg(version, archiveURL, QString::number(length), signature)
        .toUtf8();
}

// One call of presentAlert. The calls are kept in order, so tests can count refusals and read the
// latest text.
struct Alert {
    QString message;
    QString informativeText;
    QString button;
};

// The controller's callbacks capture this fixture, so a controller must not outlive it. Tests keep
// theirs in a local variable, which is destroyed before the fields the callbacks write to.
class UpdateChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model = std::make_unique<EditorViewModel>(modelOptions());
    }

    static EditorViewModel::Options modelOptions() { return test::editorOptions(); }

    QString archivePath(const QString& version) const {
        return "/releases/trombalka/Trombalka-" + version + UpdateConfiguration::archiveSuffix();
    }

    // Publishes a release on the loopback server; `served` replaces the archive's bytes.
    void publish(const QString& version, std::optional<QByteArray> served = std::nullopt,
                 std::optional<QString> archiveURL = std::nullopt) {
        const QByteArray archive = makeArchive(folder.path(), version);
        ASSERT_FALSE(archive.isEmpty());
        // The signature is made over the real archive, while the length is that of the bytes
        // served. Replaced bytes therefore disagree with the signature but still match the length
        // in the feed.
        const QByteArray bytes = served ? *served : archive;
        server.serve(archivePath(version), bytes);
        server.serve(feedPath,
                     makeFeed(version, archiveURL.value_or(server.url(archivePath(version))),
                              key.sign(archive), bytes.size()));
    }

    // Describes an installed program to the controller. The key is a parameter so that a test can
    // make the host expect another signer than the one publish uses.
    UpdateHost host(const QString& publicKey) {
        UpdateHost host;
        host.info = {{"MorvaneUpdateProfile", "stable"},
                     {"CFBundleIdentifier", "local.brisel.morvane"},
                     {UpdateHost::feedURLKey, server.url(feedPath)},
                     {UpdateHost::publicKeyKey, publicKey},
                     {"MorvaneUpdateMajor", 1}};
        // The version taken as installed: a feed with 1.4.0 offers an update, and one with 1.2.0
        // has nothing newer.
        host.version = "1.2.0";
        host.installRoot = layout.root();
        // A flag and a non-ASCII file name, which have to reach the relaunch unchanged.
        host.arguments = {"--flag", "Проект.morvane"};
        // Records the relaunch and starts nothing. Since it comes at the end of an installation,
        // tests wait for relaunchedProgram to become non-empty.
        host.relaunch = [this](const QString& program, const QStringList& arguments) {
            relaunchedProgram = program;
            relaunchedArguments = arguments;
        };
        return host;
    }

    // Builds a controller that needs no user: both questions are answered with install, and each
    // prompt leaves a trace in the fixture.
    std::unique_ptr<UpdateController> makeController() {
        UpdateController::Options options;
        // Names the loopback server as the channel. Without this the configuration refuses a plain
        // http feed on 127.0.0.1.
        options.server = {"http", "127.0.0.1", server.port()};
        options.prompts.updateFound = [this](const UpdateFeedItem& item, const UpdateState&) {
            offered.append(item.displayVersion);
            return UpdateChoice::install;
        };
        options.prompts.readyToInstall = [this] {
            ++readyPrompts;
            return UpdateChoice::install;
        };
        options.prompts.information = [this](const QString& text) { informations.append(text); };
        options.prompts.error = [this](const QString& text) { errors.append(text); };
        options.prompts.progress = [](qint64, qint64) {};
        options.prompts.closeProgress = [] {};
        auto controller = std::make_unique<UpdateController>(std::move(options));
        controller->presentAlert = [this](const QString& message, const QString& informative,
                                          const QString& button) {
            alerts.push_back({message, informative, button});
        };
        controller->showCurrentWork = [this] { ++workShown; };
        return controller;
    }

    // Starts the controller with the model as the source of reasons to wait, then runs events
    // until a check is allowed, so that callers can call checkForUpdates straight away.
    void start(UpdateController& controller, const QString& publicKey) {
        controller.start(host(publicKey), false, UpdateInstallationBlockers::callback(model.get()));
        ASSERT_FALSE(controller.startError()) << controller.startError()->toStdString();
        ASSERT_TRUE(waitUntil([&] { return controller.canCheck.get(); }));
    }

    // Runs the program the relaunch was asked for, waiting up to 60 s, and returns its output
    // without the line break that echo adds.
    QString runCurrentProgram() const {
        QProcess program;
        program.start(relaunchedProgram, {});
        program.waitForFinished(60000);
        return QString::fromUtf8(program.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir folder;
    test::LoopbackHttpServer server;
    test::TestSigningKey key;
    // Initialised from the path of folder, so folder has to stay declared above it.
    UpdateInstallLayout layout{folder.filePath("install")};
    std::unique_ptr<EditorViewModel> model;

    QStringList offered;
    int readyPrompts = 0;
    QStringList informations;
    QStringList errors;
    std::vector<Alert> alerts;
    int workShown = 0;
    QString relaunchedProgram;
    QStringList relaunchedArguments;
};

// The plain path from feed to relaunch, with nothing in the editor to hold it back.
TEST_F(UpdateChannelTest, AGoodUpdateIsDownloadedVerifiedInstalledAndRelaunched) {
    publish("1.4.0");
    auto controller = makeController();
    start(*controller, key.publicKey());
    EXPECT_TRUE(controller->canConfigureAutomaticChecks());

    controller->checkForUpdates();
    // Waiting for an error as well ends the wait as soon as the update fails, and the next line
    // then prints the reason.
    ASSERT_TRUE(waitUntil([&] { return !relaunchedProgram.isEmpty() || !errors.isEmpty(); }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_EQ(offered, QStringList({"1.4.0"}));
    EXPECT_EQ(readyPrompts, 1);
    EXPECT_EQ(relaunchedProgram, layout.currentProgram());
    EXPECT_EQ(relaunchedArguments, QStringList({"--flag", "Проект.morvane"}));
    EXPECT_EQ(layout.currentVersion(), "1.4.0");
    // Running the file goes further than comparing paths: the program behind the current path must
    // be the new release and must be executable.
    EXPECT_EQ(runCurrentProgram(), "1.4.0");
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(controller->hasPendingInstallation);
    EXPECT_TRUE(controller->mayTerminateForUpdate());
}

TEST_F(UpdateChannelTest, NothingNewerIsReported) {
    // The feed lists the version already installed, so the check ends before any download. The
    // empty signature, the length of 1 and the archive address, under which nothing is served,
    // play no part.
    server.serve(feedPath, makeFeed("1.2.0", server.url(archivePath("1.2.0")), "", 1));
    auto controller = makeController();
    start(*controller, key.publicKey());
    controller->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !informations.isEmpty() || !errors.isEmpty(); }));
    EXPECT_EQ(informations, QStringList({"Установлена последняя версия Тромбалки."}));
    EXPECT_TRUE(offered.isEmpty());
}

// Each row spoils one thing about a release and expects its message, no relaunch and an untouched
// install folder.
TEST_F(UpdateChannelTest, RefusedUpdatesChangeNothing) {
    struct Row {
        const char* what;
        QString version;
        bool tampered;
        bool wrongKey;
        bool otherHost;
        QString message;
        // Whether the archive is requested at all. A signature can only be checked on downloaded
        // bytes, while the version and the address are refused from the feed alone.
        bool downloads;
    };
    const std::vector<Row> rows = {
        {"tampered archive", "1.4.0", true, false, false, signatureFailure, true},
        {"wrong key", "1.4.0", false, true, false, signatureFailure, true},
        {"another major version", "2.0.0", false, false, false,
         UpdatePolicyError(UpdatePolicyError::Case::majorUpgrade).errorDescription(), false},
        {"another host", "1.4.0", false, false, true,
         UpdatePolicyError(UpdatePolicyError::Case::archive).errorDescription(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share the fixture, so an error left from the row before would end the wait
        // below at once.
        errors.clear();
        std::optional<QByteArray> served;
        if (row.tampered) {
            QByteArray bytes = makeArchive(folder.path(), row.version);
            // Flips one bit in the middle byte and leaves the size as it was, so the length cannot
            // give the change away.
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
            served = bytes;
        }
        std::optional<QString> address;
        if (row.otherHost)
            address = QStringLiteral("http://localhost:%1%2")
                          .arg(server.port())
                          .arg(archivePath(row.version));
        publish(row.version, served, address);
        // The archive is still signed with key. In the wrong key row the host expects this other
        // key, so an intact archive fails the check.
        const test::TestSigningKey otherKey;
        auto controller = makeController();
        start(*controller, row.wrongKey ? otherKey.publicKey() : key.publicKey());
        // The server keeps its request list across rows. Cutting it at this count leaves only the
        // paths asked for by this row's check.
        const qsizetype requestsBefore = server.requestedPaths().size();

        controller->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        EXPECT_EQ(errors, QStringList({row.message}));
        EXPECT_EQ(server.requestedPaths().mid(requestsBefore).contains(archivePath(row.version)),
                  row.downloads);
        EXPECT_TRUE(relaunchedProgram.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(layout.versionsFolder()));
        // isSymLink also notices a link whose target does not exist, which an exists test would
        // miss.
        EXPECT_FALSE(QFileInfo(layout.currentLink()).isSymLink());
        // A refusal must leave the controller ready for another check.
        EXPECT_TRUE(waitUntil([&] { return controller->canCheck.get(); }));
        EXPECT_FALSE(controller->hasPendingInstallation);
        EXPECT_TRUE(controller->mayTerminateForUpdate());
    }
}

// Follows one held installation: it is refused while exporting, refused again on quitting and on
// retrying, and carried out once the editor is free.
TEST_F(UpdateChannelTest, InstallationWaitsWhileTheEditorIsBusyAndResumesFromTheMenu) {
    publish("1.4.0");
    auto controller = makeController();
    start(*controller, key.publicKey());
    // Set before the check, so the download goes ahead and only the installation meets the busy
    // editor.
    model->storeExporting(true);
    EXPECT_EQ(controller->checkTitle(), "Проверить обновления…");

    controller->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty() || !errors.isEmpty(); }));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Сначала завершите текущую работу");
    EXPECT_EQ(alerts[0].informativeText,
              "Идёт обработка видео, звука или подготовка компонентов.\n\nСохраните проект и "
              "повторите установку через меню «Тромбалка».");
    EXPECT_EQ(alerts[0].button, "Продолжить работу");
    EXPECT_EQ(workShown, 1);
    EXPECT_TRUE(controller->hasPendingInstallation);
    // While an installation is held, the same menu command changes its title and resumes that
    // installation instead of looking for a new one.
    EXPECT_EQ(controller->checkTitle(), "Установить загруженное обновление…");
    EXPECT_TRUE(controller->canUseCheck());

    // Nothing is installed meanwhile, and quitting is refused with the same alert.
    test::runEventsFor(300);
    EXPECT_TRUE(relaunchedProgram.isEmpty());
    EXPECT_FALSE(QFileInfo(layout.currentLink()).isSymLink());
    EXPECT_FALSE(controller->mayTerminateForUpdate());
    // The call to mayTerminateForUpdate just above showed the second alert itself, so asking the
    // question has a visible effect.
    EXPECT_EQ(alerts.size(), 2u);

    // Retrying from the menu while still busy only tells again.
    controller->checkForUpdates();
    // No wait is needed, as the retry shows its alert before checkForUpdates returns.
    EXPECT_EQ(alerts.size(), 3u);
    EXPECT_TRUE(controller->hasPendingInstallation);

    model->storeExporting(false);
    // An open video with a changed project setting has unsaved changes; the setting put back,
    // it has none.
    ASSERT_TRUE(test::openAndLoad(*model, test::MediaFixtures::standard()));
    // The setting differs from the lossless mode put back below, which is enough to make the
    // project count as changed.
    model->storeExportMode(ExportMode::precise);
    EXPECT_FALSE(controller->mayTerminateForUpdate());
    // Only the first line names the reason, so the text is cut at the first line break before
    // comparing.
    EXPECT_EQ(alerts.back().informativeText.section(u'\n', 0, 0),
              "В проекте есть несохранённые изменения.");
    model->storeExportMode(ExportMode::lossless);
    ASSERT_FALSE(model->isProjectDirty);
    // The installation is still held here. Being allowed to quit does not start it, as the next
    // check shows; that takes the menu command.
    EXPECT_TRUE(controller->mayTerminateForUpdate());
    EXPECT_TRUE(relaunchedProgram.isEmpty());

    controller->checkForUpdates();
    EXPECT_FALSE(controller->hasPendingInstallation);
    EXPECT_EQ(controller->checkTitle(), "Проверить обновления…");
    ASSERT_TRUE(waitUntil([&] { return !relaunchedProgram.isEmpty() || !errors.isEmpty(); }));
    EXPECT_EQ(layout.currentVersion(), "1.4.0");
    EXPECT_EQ(runCurrentProgram(), "1.4.0");
    // Still one: resuming uses the answer given before the wait and does not ask again.
    EXPECT_EQ(readyPrompts, 1);
}

// Without a public key the controller creates no updater but keeps the menu command enabled,
// because choosing it is how the user gets to see the start error.
TEST_F(UpdateChannelTest, WithoutATrustedChannelTheMenuShowsTheError) {
    auto controller = makeController();
    UpdateHost bundle = host(key.publicKey());
    bundle.info.remove(UpdateHost::publicKeyKey);
    controller->start(bundle, false, [] { return QStringList(); });
    const QString expected =
        UpdatePolicyError(UpdatePolicyError::Case::configuration).errorDescription();
    ASSERT_EQ(controller->startError(), expected);
    EXPECT_FALSE(controller->updater());
    EXPECT_TRUE(controller->canCheck);
    EXPECT_TRUE(controller->canUseCheck());
    EXPECT_FALSE(controller->canConfigureAutomaticChecks());
    EXPECT_EQ(controller->checkTitle(), "Проверить обновления…");
    controller->checkForUpdates();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, expected);

    // Starting again changes nothing, even with good settings.
    controller->start(host(key.publicKey()), false, [] { return QStringList(); });
    EXPECT_EQ(controller->startError(), expected);
    EXPECT_FALSE(controller->updater());
    EXPECT_TRUE(controller->mayTerminateForUpdate());
}

// The built-in settings carry the profile and the feed address, yet starting with them is refused
// until a key is added.
TEST_F(UpdateChannelTest, TheCompiledInSettingsNameTheChannelButNoTrustedKeyYet) {
    const QVariantMap info = ApplicationInfo::dictionary();
    EXPECT_EQ(info.value("MorvaneUpdateProfile"), "stable");
    EXPECT_EQ(info.value(UpdateHost::feedURLKey),
              "https://updates.brisel.local/updates/trombalka/v1/appcast.xml");
    // Made without options, so no loopback server is named and the settings are judged by the
    // rules of the shipped channel.
    auto controller = std::make_unique<UpdateController>();
    controller->presentAlert = [this](const QString& message, const QString& informative,
                                      const QString& button) {
        alerts.push_back({message, informative, button});
    };
    UpdateHost bundle = host(key.publicKey());
    bundle.info = info;
    controller->start(bundle, false, [] { return QStringList(); });
    EXPECT_EQ(controller->startError(),
              UpdatePolicyError(UpdatePolicyError::Case::configuration).errorDescription());
    // With a key filled in, the same settings make the shipped channel.
    QVariantMap keyed = info;
    keyed[UpdateHost::publicKeyKey] = key.publicKey();
    // The constructor throws on settings it refuses, so reaching the comparison already shows that
    // the added key was enough.
    EXPECT_EQ(UpdateConfiguration(keyed).feedURL.host(), "updates.brisel.local");
}

TEST_F(UpdateChannelTest, AutomaticChecksFollowTheMenu) {
    auto controller = makeController();
    start(*controller, key.publicKey());
    EXPECT_FALSE(controller->automaticChecks);
    controller->setAutomaticChecks(true);
    // The menu state is waited for, as it may follow the updater's own setting only after events
    // have run.
    EXPECT_TRUE(waitUntil([&] { return controller->automaticChecks.get(); }));
    EXPECT_TRUE(controller->updater()->automaticallyChecksForUpdates());
    controller->setAutomaticChecks(false);
    EXPECT_TRUE(waitUntil([&] { return !controller->automaticChecks.get(); }));
}

// The driver and the refusal alert on their own, without a feed.
class WorkSafeDriverTest : public UpdateChannelTest {
protected:
    // The controller has to be started before the model turns busy, so that each test begins with
    // a ready controller and an installation that would be held.
    void SetUp() override {
        UpdateChannelTest::SetUp();
        controller = makeController();
        start(*controller, key.publicKey());
        model->storeExporting(true);
    }

    // A member of the derived class, so it is destroyed before the model and the lists of the base
    // fixture that its callbacks use.
    std::unique_ptr<UpdateController> controller;
};

TEST_F(WorkSafeDriverTest, InstallingAtTheInstallingStageWaitsOtherStagesPass) {
    WorkSafeUpdateDriver driver(
        std::shared_ptr<UpdateInstallationSafety>(std::shared_ptr<void>(), &controller->safety()),
        [] {
            UpdatePrompts prompts;
            prompts.updateFound = [](const UpdateFeedItem&, const UpdateState&) {
                return UpdateChoice::install;
            };
            return prompts;
        }());
    // Collects the replies. A held installation shows up as an answer that has not arrived yet.
    std::vector<UpdateChoice> answers;
    const auto reply = [&](UpdateChoice choice) { answers.push_back(choice); };
    driver.showUpdateFound({}, {UpdateState::Stage::downloaded, true}, reply);
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_TRUE(alerts.empty());

    // At the installing stage the install answer is kept back: the count stays at 1 and an alert
    // appears instead.
    driver.showUpdateFound({}, {UpdateState::Stage::installing, true}, reply);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(controller->hasPendingInstallation);

    model->storeExporting(false);
    // The check releases the held reply, which brings the answers from one to two.
    controller->checkForUpdates();
    EXPECT_EQ(answers, std::vector<UpdateChoice>(2, UpdateChoice::install));
    EXPECT_FALSE(controller->hasPendingInstallation);
}

TEST_F(WorkSafeDriverTest, DecliningTheReadyPromptDropsTheHeldInstallation) {
    // Captured by reference, so changing it later changes what the same driver's prompt answers.
    UpdateChoice next = UpdateChoice::install;
    UpdatePrompts prompts;
    prompts.readyToInstall = [&] { return next; };
    // The shared pointer is built on an empty one and so owns nothing. The safety object belongs
    // to the controller, which has to outlive the driver.
    WorkSafeUpdateDriver driver(
        std::shared_ptr<UpdateInstallationSafety>(std::shared_ptr<void>(), &controller->safety()),
        prompts);
    std::vector<UpdateChoice> answers;
    driver.showReadyToInstallAndRelaunch([&](UpdateChoice choice) { answers.push_back(choice); });
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(controller->hasPendingInstallation);
    EXPECT_FALSE(controller->mayTerminateForUpdate());

    next = UpdateChoice::dismiss;
    driver.showReadyToInstallAndRelaunch([&](UpdateChoice choice) { answers.push_back(choice); });
    // Exactly one answer, the dismissal: the reply held from the first call is dropped without
    // being called.
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::dismiss});
    EXPECT_FALSE(controller->hasPendingInstallation);
    EXPECT_FALSE(controller->safety().installationRequested);
    // The model is still exporting, so quitting is allowed because nothing is held any more, not
    // because the work has ended.
    EXPECT_TRUE(controller->mayTerminateForUpdate());
}

TEST_F(WorkSafeDriverTest, ASecondRefusalWhileTheAlertIsOpenShowsNoSecondAlert) {
    // Starts as true, so finding false afterwards proves that the question was asked inside the
    // alert and refused.
    bool quitAnswer = true;
    controller->presentAlert = [&](const QString& message, const QString& informative,
                                   const QString& button) {
        alerts.push_back({message, informative, button});
        quitAnswer = controller->mayTerminateForUpdate(); // the user tries to quit meanwhile
    };
    // The action is empty because only the refusal matters. The alert callback asks to quit while
    // this call is still running, and that must not open a second alert.
    controller->safety().performWhenSafe([] {});
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(quitAnswer);
    EXPECT_EQ(workShown, 1);
    EXPECT_TRUE(controller->hasPendingInstallation);
}

} // namespace
} // namespace morvane
