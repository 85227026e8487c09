/*
 * Runs whole exports through the editor's view model and checks what ends up on disk and in the
 * model's state. The fixture swaps the file and folder panels, the message box and the file reveal
 * for callbacks that record the request, and the panels hand back an answer set beforehand. A test
 * opens a copy of a fixture video, sets a selection or a list of fragments, starts a command and
 * runs the event loop until the work is over; then it reads the alert, the result list and the
 * probed output files.
 */
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"

#include "audio/editing/VideoAudioEditing.h"
#include "core/MorvaneError.h"
#include "editor/assembly/StandardExportStages.h"
#include "export/editing/ExportEditing.h"
#include "export/editing/ExportFileNames.h"
#include "playback/editing/PlaybackEditing.h"
#include "render/FragmentExportSupport.h"
#include "render/FragmentExporter.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FullTemporaryFolder.h"
#include "support/MediaFixtures.h"
#include "support/SmallDisk.h"
#include "tools/FFmpegExporter.h"
#include "tools/ToolLocator.h"

#include "support/ExportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace morvane {
namespace {

using test::waitUntil;

// The store is assigned in any case, so a call without an argument gives the model a null
// preferences pointer, whatever test::editorOptions() had put there. A test that checks stored
// settings passes its own store and can hand the same one to several models.
EditorViewModel::Options workflowOptions(std::shared_ptr<UserDefaults> preferences = nullptr) {
    EditorViewModel::Options options = test::editorOptions();
    options.preferences = std::move(preferences);
    return options;
}

// Times are seconds and are taken as given, without a check of their order, so a test can also
// build an empty range such as 1 to 1. Fields not set here keep the defaults of ClipSegment.
ClipSegment fragment(const QString& name, double start, double end) {
    ClipSegment segment;
    segment.name = name;
    segment.start = start;
    segment.end = end;
    return segment;
}

// The mean difference of two pictures' pixels (0…255), at the size of the first.
double pictureDifference(const QString& a, const QString& b) {
    const QImage first = QImage(a).convertToFormat(QImage::Format_RGB32);
    // Scaling to the first picture's size keeps every (x, y) of the loops below inside both
    // pictures. A file that does not load gives a null image, which the next check turns into 255,
    // the greatest difference possible, so it cannot pass as a match.
    const QImage second = QImage(b).convertToFormat(QImage::Format_RGB32).scaled(first.size());
    if (first.isNull() || second.isNull())
        return 255;
    double total = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            // For one pixel of (10, 20, 30) against (13, 20, 24) this adds 3 + 0 + 6 = 9; the
            // division by three channels below makes that a mean of 3.
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * first.width() * first.height());
}

// Gives each test its own temporary folder and its own model with no preferences store. The panel
// answers start empty, which stands for a cancelled panel, so a test that wants a file or a folder
// must set fileAnswer or folderAnswer before it calls the command.
class ExportWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(ToolLocator::locateMediaTools().isComplete());
        model.exporting().exportPanels.chooseFile = [this](const ExportPanels::File& request) {
            filePanels.push_back(request);
            return fileAnswer;
        };
        model.exporting().exportPanels.chooseFolder = [this](const ExportPanels::Folder& request) {
            folderPanels.push_back(request);
            return folderAnswer;
        };
        model.dialogs.showMessage = [this](const QString& title, const QString&) {
            messages.append(title);
        };
        model.exporting().revealFiles = [this](const std::vector<QString>& paths) {
            revealed = paths;
        };
    }

    // Opens a copy of a fixture and waits until it is loaded and its keyframes are listed.
    void open(const QString& fixture, const QString& name = QStringLiteral("interview.mp4")) {
        source = folder.filePath(name);
        // QFile::copy does not overwrite, so a copy left by an earlier call with the same name has
        // to go first. On the first call there is nothing to remove, and the result is ignored.
        QFile::remove(source);
        ASSERT_TRUE(QFile::copy(fixture, source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        ASSERT_TRUE(model.sourceURL->has_value());
    }

    QString outputFolder(const QString& name) {
        const QString path = folder.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Waits for the flag and the task together, since cancelExport() clears isExporting at once
    // while the run is still unwinding. The condition also holds when no run was started, so a
    // test that needs proof of a run checks isExporting or the result besides.
    void waitForExport() {
        ASSERT_TRUE(waitUntil([&] { return !model.isExporting && !model.exporting().exportTask(); },
                              120000));
    }

    void setSegments(std::vector<ClipSegment> list) {
        model.storeSegments(CowVector(std::move(list)));
    }

    // Declared before the model, so the model is destroyed first and the folder with the files it
    // used is deleted after it. QTemporaryDir replaces the six X with characters that make the
    // name unique.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/workflow-XXXXXX")};
    EditorViewModel model{workflowOptions()};
    QString source;
    std::vector<ExportPanels::File> filePanels;
    std::vector<ExportPanels::Folder> folderPanels;
    std::optional<QString> fileAnswer;
    std::optional<QString> folderAnswer;
    QStringList messages;
    std::vector<QString> revealed;
};

// --- Settings ----------------------------------------------------------------------------------

TEST_F(ExportWorkflowTest, ExportModeMarksTheDocumentDirtyOnlyWhileItDiffers) {
    model.storeExportMode(ExportMode::precise);
    EXPECT_FALSE(model.isProjectDirty) << "no video open: nothing to mark";
    // The checks below treat dirtiness as a comparison and not as a flag that stays set. The mode
    // goes back to lossless before the video is opened, so that precise is a difference afterwards
    // and a return to lossless clears the mark again.
    model.storeExportMode(ExportMode::lossless);
    open(test::MediaFixtures::standard());
    model.storeExportMode(ExportMode::precise);
    EXPECT_TRUE(model.isProjectDirty);
    model.storeExportMode(ExportMode::lossless);
    EXPECT_FALSE(model.isProjectDirty);
    model.storeFragmentExportMode(FragmentExportMode::joined);
    model.storeNormalizeJoinedAudio(true);
    EXPECT_TRUE(model.isProjectDirty);
    // A second video resets the two project settings but keeps the export mode.
    model.storeExportMode(ExportMode::precise);
    // The project is dirty at this point, so opening the second video asks what to do with the
    // changes; the answer lets the opening go on.
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    open(test::MediaFixtures::noAudio(), QStringLiteral("second.mp4"));
    EXPECT_EQ(model.fragmentExportMode.get(), FragmentExportMode::separate);
    EXPECT_FALSE(model.normalizeJoinedAudio);
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise);
}

// Uses its own models instead of the fixture's, because the point is what passes from one model to
// the next through the shared preferences store. The first model is destroyed at the end of its
// block, so the second can know the folder from the store alone.
TEST(ExportSettingsTest, DefaultOutputFolderIsStoredRemovedAndRestored) {
    auto preferences = std::make_shared<UserDefaults>();
    preferences->remove(UserDefaults::defaultOutputFolder);
    // cleanPath works on the text alone: a temporary folder of /tmp gives /tmp/outputs, as the ..
    // removes the part before it. The cleaned form is expected both in the model and in the store.
    const QString gone = QDir::tempPath() + QStringLiteral("/no-such-folder/../outputs");
    {
        EditorViewModel model{workflowOptions(preferences)};
        std::optional<QString> offered;
        model.exporting().exportPanels.chooseFolder = [&](const ExportPanels::Folder& request) {
            offered = request.start;
            EXPECT_EQ(request.title, QStringLiteral("Папка сохранения по умолчанию"));
            EXPECT_EQ(request.button, QStringLiteral("Выбрать"));
            return std::optional(gone);
        };
        model.exporting().chooseDefaultOutputFolder();
        EXPECT_FALSE(offered) << "no folder to start in without a source";
        EXPECT_EQ(model.defaultOutputFolder.get(), QDir::cleanPath(gone));
        EXPECT_EQ(preferences->string(UserDefaults::defaultOutputFolder), QDir::cleanPath(gone));
    }
    {
        // A folder that does not exist is still restored.
        EditorViewModel model{workflowOptions(preferences)};
        EXPECT_EQ(model.defaultOutputFolder.get(), QDir::cleanPath(gone));
        model.exporting().setDefaultOutputFolder(std::nullopt);
        EXPECT_FALSE(model.defaultOutputFolder->has_value());
        EXPECT_FALSE(preferences->string(UserDefaults::defaultOutputFolder));
        // A cancelled panel changes nothing.
        model.exporting().chooseDefaultOutputFolder();
        EXPECT_FALSE(model.defaultOutputFolder->has_value());
    }
}

// --- File names and extensions ------------------------------------------------------------------

TEST_F(ExportWorkflowTest, ExtensionsFollowTheFragmentTheSourceAndTheMainTrack) {
    // MP3 sound: a copy of it is ".mp3", unlike the AAC that the edited track writes.
    open(test::mp3Sound(), QStringLiteral("clip.MOV"));
    ClipSegment plain = fragment(QStringLiteral("a"), 0.5, 1.5);
    // A lossless copy of the picture stays in the source's kind of container, and the extension is
    // taken over with its letter case: clip.MOV gives MOV.
    EXPECT_EQ(model.exporting().outputExtension(plain), QStringLiteral("MOV"));
    ClipSegment sound = plain;
    sound.audioOnly = true;
    EXPECT_EQ(model.exporting().outputExtension(sound), QStringLiteral("mp3")) << "MP3 stream";
    ClipSegment speed = plain;
    VideoSpeedEffect effect;
    effect.start = 2.5; // outside the fragment: still forces the retimed container
    effect.end = 2.9;
    speed.speedEffects = {effect};
    EXPECT_EQ(model.exporting().outputExtension(speed), QStringLiteral("mp4"));
    // The same fragment gives mp4 once the mode is precise, so the source's extension counts for
    // lossless copies alone. The mode is put back so that the edited track below is what changes
    // the answer.
    model.storeExportMode(ExportMode::precise);
    EXPECT_EQ(model.exporting().outputExtension(plain), QStringLiteral("mp4"));
    model.storeExportMode(ExportMode::lossless);

    // Over an edited main track the sound is re-encoded to AAC: never the copy's container.
    const auto edit = model.baseTimeline.get()->removing(0, 1);
    ASSERT_TRUE(edit);
    model.storeBaseTimeline(edit->after);
    EXPECT_EQ(model.exporting().outputExtension(sound), QStringLiteral("m4a"));
    EXPECT_EQ(model.exporting().outputExtension(plain), QStringLiteral("mp4"));
}

TEST_F(ExportWorkflowTest, ASourceWithoutExtensionGetsMovForSingleAndJoinedExports) {
    // The copied file has no suffix to take over, so the extension falls back to mov. The joined
    // export has a function of its own, which works from the plan, and it has to fall back in the
    // same way.
    open(test::MediaFixtures::standard(), QStringLiteral("recording"));
    ClipSegment plain = fragment(QStringLiteral("a"), 0.4, 1.2);
    EXPECT_EQ(model.exporting().outputExtension(plain), QStringLiteral("mov"));
    setSegments({plain, fragment(QStringLiteral("b"), 1.6, 2.4)});
    const auto plan = model.exporting().joinedExportPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->mode, ExportMode::lossless);
    EXPECT_EQ(model.exporting().joinedOutputExtension(*plan), QStringLiteral("mov"));
}

TEST_F(ExportWorkflowTest, SelectionPanelForcesTheExportsExtension) {
    open(test::MediaFixtures::standard());
    // IN lies 0.8 s into the video. The timecode in the proposed name counts whole seconds, so
    // this gives interview_00-00-00 and not a rounded 01.
    model.updateIn(0.8);
    model.updateOut(2.0);
    const QString out = outputFolder(QStringLiteral("selection"));

    // The export is mp4, so this answer is refused with a message and not corrected. The request
    // itself is still recorded and is checked below.
    fileAnswer = out + QStringLiteral("/wrong.mkv");
    model.exporting().presentExportPanel();
    ASSERT_EQ(filePanels.size(), 1u);
    EXPECT_EQ(filePanels[0].title, QStringLiteral("Экспортировать фрагмент"));
    EXPECT_EQ(filePanels[0].proposedName, QStringLiteral("interview_00-00-00.mp4"));
    EXPECT_EQ(filePanels[0].extension, QStringLiteral("mp4"));
    EXPECT_EQ(filePanels[0].start, QFileInfo(source).absolutePath());
    EXPECT_EQ(messages, QStringList{ExportFileNames::wrongExtensionTitle()});
    EXPECT_FALSE(model.isExporting) << "a wrong extension exports nothing";

    fileAnswer = out + QStringLiteral("/chosen");
    model.exporting().presentExportPanel();
    // Read before the event loop runs again: the command itself must set the flag, or
    // waitForExport() could be satisfied before the run has begun.
    EXPECT_TRUE(model.isExporting);
    waitForExport();
    const QString written = out + QStringLiteral("/chosen.mp4");
    ASSERT_TRUE(QFileInfo::exists(written));
    EXPECT_EQ(model.exportedURLs.get(), std::vector<QString>{written});
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Готово · 1 фрагмент"));
    EXPECT_DOUBLE_EQ(model.progress.get(), 1.0);
    // Lossless: from the keyframe at 0.8 s to OUT; a stream copy ends on whole packets.
    const double length = test::formatDuration(test::probe(written));
    EXPECT_GE(length, 1.19);
    EXPECT_LT(length, 1.6);
}

TEST_F(ExportWorkflowTest, ALosslessCopyOfAnAviStartsWhereTheReadoutSays) {
    // MPEG-4 Part 2 with packed B-frames: seeking the AVI input lands a key frame early.
    open(test::packedAvi(), QStringLiteral("camera.avi"));
    model.updateIn(3.1);
    model.updateOut(5.0);
    // IN at 3.1 is not on a keyframe, so the announced start must lie before it. The assertion
    // makes sure that the test has such a gap; with IN on a keyframe it would show little.
    const double announced = model.effectiveInPoint();
    ASSERT_LT(announced, 3.1);
    const QString written = outputFolder(QStringLiteral("avi")) + QStringLiteral("/cut.avi");
    model.exporting().exportSelection(written);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    ASSERT_TRUE(QFileInfo::exists(written));
    const std::vector<double>& keyframes = model.keyframes.get();
    // std::find compares doubles exactly. This works as long as effectiveInPoint() returns an
    // element of the same list; the index then picks the source's key picture of that time.
    const auto index = std::find(keyframes.begin(), keyframes.end(), announced) - keyframes.begin();
    const QStringList pictures = test::keyPictures(written);
    ASSERT_FALSE(pictures.isEmpty());
    EXPECT_EQ(pictures.front(), test::keyPictures(source)[index]);
    EXPECT_NEAR(test::formatDuration(test::probe(written)), model.exportedDuration(), 0.48);
}

TEST_F(ExportWorkflowTest, LongSourceNamesGiveNamesThatFitAndAChosenNameTooLongIsSaidSo) {
    // 123 Cyrillic letters make a 250-byte name: with the IN timecode and the extension the
    // export's name would pass the file system's 255 bytes.
    const QString longName = QString(123, QChar(0x044F));
    // The 123 letters take 246 bytes and .mp4 another 4. An export name with _00-00-00 added would
    // have 246 + 9 + 4 = 259 bytes, so letters of the source's name have to go while timecode and
    // extension stay whole.
    open(test::MediaFixtures::standard(), longName + QStringLiteral(".mp4"));
    model.updateIn(0.8);
    model.updateOut(1.6);
    const QString out = outputFolder(QStringLiteral("long"));
    fileAnswer = std::nullopt;
    model.exporting().presentExportPanel();
    ASSERT_EQ(filePanels.size(), 1u);
    EXPECT_LE(filePanels[0].proposedName.toUtf8().size(), 255);
    EXPECT_TRUE(filePanels[0].proposedName.endsWith(QStringLiteral("я_00-00-00.mp4")));

    // With a default folder set, the same command exports straight away. fileAnswer is still
    // empty, so a panel would have ended in nothing being written.
    model.exporting().setDefaultOutputFolder(out);
    model.exporting().presentExportPanel();
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    ASSERT_EQ(model.exportedURLs->size(), 1u);
    const QString written = model.exportedURLs.get()[0];
    EXPECT_TRUE(QFileInfo::exists(written));
    EXPECT_LE(QFileInfo(written).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(QFileInfo(written).fileName().endsWith(QStringLiteral("я_00-00-00.mp4")));

    // A name typed into the panel that no file system holds.
    model.exporting().setDefaultOutputFolder(std::nullopt);
    // 130 letters are 260 bytes even without an extension. A name the user chose is not shortened
    // like a proposed one; the export fails and the alert gives the reason. The default folder was
    // cleared just before so that the panel is asked again.
    fileAnswer = out + u'/' + QString(130, QChar(0x044F));
    model.exporting().presentExportPanel();
    waitForExport();
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message, QStringLiteral("Слишком длинное имя файла."));
}

// Five commands that read the source have to notice that the file is no longer the one that was
// opened. Each round opens a fresh copy, changes it in one way and tries the commands in turn.
TEST_F(ExportWorkflowTest, ASourceChangedSinceItWasOpenedIsNeitherExportedNorProxied) {
    struct Change {
        const char* name;
        std::function<void(const QString&)> apply;
    };
    const Change changes[] = {
        {"replaced by another file",
         [&](const QString& path) {
             const QString other = folder.filePath(QStringLiteral("other.mp4"));
             QFile::remove(other);
             ASSERT_TRUE(QFile::copy(test::MediaFixtures::noAudio(), other));
             // The rename puts another file under the name that is open, so the path still exists
             // and leads to a readable video. The path stays the same; the file behind it does
             // not.
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                QFile::encodeName(path).constData()),
                       0);
         }},
        {"rewritten in place",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"touched: same size, another time",
         [](const QString& path) {
             // UTIME_OMIT leaves the access time alone, and the modification time becomes a fixed
             // second count. Content and size stay as they were, so the time is the one sign of a
             // change.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
        {"removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
    };
    test::PrivateTemporaryFolder temporary;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // From the second round on, the model still holds the edits of the round before. If
        // opening the next video asks about them, this answers without a dialog.
        model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        open(test::MediaFixtures::standard());
        model.updateIn(0.4);
        model.updateOut(1.2);
        setSegments(
            {fragment(QStringLiteral("a"), 0.4, 1.2), fragment(QStringLiteral("b"), 1.6, 2.0)});
        change.apply(source);
        const QString out = outputFolder(QStringLiteral("changed"));
        // Runs right after the command, with no event loop in between, so the refusal has to come
        // from the command itself and not from a job that fails later. It dismisses the alert at
        // the end; otherwise the alert of one command could pass for that of the next.
        const auto refused = [&](const char* what) {
            ASSERT_TRUE(model.alert->has_value()) << what;
            EXPECT_EQ(model.alert.get()->title, QStringLiteral("Исходное видео изменилось"))
                << what;
            EXPECT_TRUE(model.alert.get()->message.contains(QStringLiteral("«interview.mp4»")));
            EXPECT_FALSE(model.isExporting) << what;
            EXPECT_FALSE(model.isSavingFrame) << what;
            model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
        };
        model.exporting().exportSelection(out + QStringLiteral("/cut.mp4"));
        refused("selection");
        model.exporting().exportSegments(out);
        refused("every fragment");
        model.exporting().exportJoinedSegments(out + QStringLiteral("/joined.mp4"));
        refused("joined");
        model.exporting().saveCurrentFrame(out);
        refused("frame");
        model.playback().preparePreview();
        refused("compatible proxy");
        EXPECT_TRUE(
            QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-preview-")).isEmpty());
    }
}

TEST_F(ExportWorkflowTest, AFileWhoseNameIsNoTextOpensPlaysAndExportsByItsBytes) {
    // A Latin-1 name from an old archive, dropped from a file manager as a URL that keeps its
    // bytes percent-encoded.
    const QByteArray name = "Kl\xe4nge.mp4";
    const QByteArray path = QFile::encodeName(folder.path()) + '/' + name;
    {
        QFile fixture(test::MediaFixtures::standard());
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        const QByteArray content = fixture.readAll();
        // The POSIX calls take the bytes of the path as they are, which is why the fixture is
        // copied by hand here instead of with QFile::copy as in open().
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, content.constData(), content.size()), content.size());
        ::close(file);
    }
    // The slash is excluded from the encoding so that the path keeps its parts, while 0xE4 becomes
    // %E4. The resulting URL is plain ASCII, so fromLatin1 loses nothing.
    ASSERT_TRUE(
        test::openAndLoad(model, QString::fromLatin1("file://" + path.toPercentEncoding("/"))));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    ASSERT_TRUE(model.sourceURL->has_value());
    EXPECT_EQ(QFileInfo(*model.sourceURL.get()).fileName(), QFile::decodeName(name));
    EXPECT_FALSE(model.playback().previewFailed);
    EXPECT_EQ(model.outputFolder(), folder.path()) << "exports go beside the file, not the link";

    model.playback().togglePlaybackFromCursor();
    EXPECT_TRUE(waitUntil([&] { return model.currentTime > 0.3; }, 20000)) << "it plays";
    model.playback().pauseTransport(false);

    model.updateIn(0.4);
    model.updateOut(1.6);
    model.exporting().setDefaultOutputFolder(std::nullopt);
    fileAnswer = std::nullopt;
    model.exporting().presentExportPanel();
    ASSERT_EQ(filePanels.size(), 1u);
    EXPECT_EQ(filePanels[0].start, folder.path());
    const QString written = folder.filePath(filePanels[0].proposedName);
    model.exporting().exportSelection(written);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_NEAR(test::formatDuration(test::probe(written)), 1.2, 0.2);
}

// --- Export runs ------------------------------------------------------------------------------

TEST_F(ExportWorkflowTest, AllFragmentsIntoAFolderGetUniqueNamesInListOrder) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("all"));
    // An empty file on disk takes the first fragment's name, so that one gets _2. The second
    // fragment has the same name and finds the plain name on disk and _2 given away in this run,
    // which leaves _3.
    QFile taken(out + QStringLiteral("/Фрагмент 1.mp4"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    model.storeExportMode(ExportMode::precise);
    // "й" precomposed and as "и" with a combining breve are the same name.
    const QString composed = QStringLiteral("Интервью й");
    const QString decomposed = QStringLiteral("интервью и\u0306");
    // The fourth name differs from the third in letter case and composition only, so it gets a
    // number but keeps its own spelling. The slash and the colon of the last name become
    // underscores, as a slash would otherwise lead into a subfolder.
    setSegments({fragment(QStringLiteral("Фрагмент 1"), 0.2, 1.0),
                 fragment(QStringLiteral("Фрагмент 1"), 1.0, 1.5), fragment(composed, 1.5, 2.0),
                 fragment(decomposed, 2.0, 2.6), fragment(QStringLiteral("a/b:c"), 0, 0.5)});
    ASSERT_TRUE(model.exporting().canBatchExport());
    std::vector<double> progressSeen;
    // The signal comes for changes of the model in general, so the same progress value can be
    // recorded several times. The check at the end allows equal neighbours and fails on a step
    // back.
    QObject::connect(&model, &ObservableObject::changed, &model,
                     [&] { progressSeen.push_back(model.progress); });
    folderAnswer = out;
    model.exporting().presentBatchExportPanel();
    ASSERT_EQ(folderPanels.size(), 1u);
    EXPECT_EQ(folderPanels[0].title, QStringLiteral("Папка для всех фрагментов"));
    waitForExport();
    const std::vector<QString> expected{
        out + QStringLiteral("/Фрагмент 1_2.mp4"), out + QStringLiteral("/Фрагмент 1_3.mp4"),
        out + u'/' + composed + QStringLiteral(".mp4"),
        out + u'/' + decomposed + QStringLiteral("_2.mp4"), out + QStringLiteral("/a_b_c.mp4")};
    EXPECT_EQ(model.exportedURLs.get(), expected);
    EXPECT_EQ(model.lastExportURL.get(), expected.back());
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Готово · 5 фрагментов"));
    // End minus start of each fragment, such as 1.0 - 0.2 = 0.8. Precise mode was chosen so that
    // the lengths follow the fragments and not the keyframes.
    const double lengths[] = {0.8, 0.5, 0.5, 0.6, 0.5};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject answer = test::probe(expected[i]);
        EXPECT_NEAR(test::formatDuration(answer), lengths[i], 0.07) << expected[i].toStdString();
        EXPECT_EQ(test::streamTypes(answer), (QStringList{"video", "audio"}));
    }
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()))
        << "the bar never moves back";
}

TEST_F(ExportWorkflowTest, DefaultFolderExportsWithoutAPanelAndNeverOverwrites) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("default"));
    // Two empty files take the plain name and _2, and the fragment added below is given the name
    // Фрагмент 1 by the model, so the first free number is 3.
    for (const QString& name :
         {QStringLiteral("Фрагмент 1.mp4"), QStringLiteral("Фрагмент 1_2.mp4")}) {
        QFile file(out + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    model.exporting().setDefaultOutputFolder(out);
    model.storeExportMode(ExportMode::precise);
    model.updateIn(0.5);
    model.updateOut(1.5);
    model.addSegment();
    ASSERT_EQ(model.segments->size(), 1u);
    model.exporting().presentBatchExportPanel();
    EXPECT_TRUE(folderPanels.empty());
    waitForExport();
    EXPECT_EQ(model.exportedURLs.get(),
              std::vector<QString>{out + QStringLiteral("/Фрагмент 1_3.mp4")});
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/Фрагмент 1.mp4")).size(), 0);
}

TEST_F(ExportWorkflowTest, JoinedExportInBothModes) {
    open(test::MediaFixtures::standard());
    setSegments({fragment(QStringLiteral("a"), 0.4, 1.2), fragment(QStringLiteral("b"), 1.6, 2.4),
                 fragment(QStringLiteral("c"), 2.4, 2.8)});
    model.storeFragmentExportMode(FragmentExportMode::joined);
    const QString out = outputFolder(QStringLiteral("joined"));
    for (const ExportMode mode : allExportModes) {
        model.storeExportMode(mode);
        ASSERT_TRUE(model.exporting().canJoinedExport());
        // Each mode gets its own file name, so the second round cannot find the first one's file
        // and take it for its own. The name has no extension; .mp4 is added by the export.
        fileAnswer = out + u'/' + rawValue(mode);
        filePanels.clear();
        model.exporting().presentBatchExportPanel();
        ASSERT_EQ(filePanels.size(), 1u);
        EXPECT_EQ(filePanels[0].title, QStringLiteral("Объединить фрагменты"));
        EXPECT_EQ(filePanels[0].button, QStringLiteral("Объединить"));
        EXPECT_EQ(filePanels[0].proposedName, QStringLiteral("interview_сборка.mp4"));
        EXPECT_EQ(model.operationText.get(), QStringLiteral("Собираю 3 фрагментов…"));
        waitForExport();
        const QString written = *fileAnswer + QStringLiteral(".mp4");
        ASSERT_EQ(model.exportedURLs.get(), std::vector<QString>{written})
            << model.alert->has_value();
        EXPECT_EQ(model.operationText.get(), QStringLiteral("Готово · один файл"));
        const QJsonObject answer = test::probe(written);
        const double length = test::formatDuration(answer);
        if (mode == ExportMode::precise) {
            // 0.8 + 0.8 + 0.4 = 2.0 seconds from the three fragments.
            EXPECT_NEAR(length, 2.0, 0.12);
        } else {
            // Each stream-copied part ends on whole packets of both streams.
            EXPECT_GE(length, 1.95);
            EXPECT_LT(length, 2.9);
        }
        EXPECT_EQ(test::streamTypes(answer), (QStringList{"video", "audio"}));
    }
}

TEST_F(ExportWorkflowTest, JoinedExportOntoTheSourceIsRefusedWithAnAlert) {
    open(test::MediaFixtures::standard());
    setSegments({fragment(QStringLiteral("a"), 0.4, 1.2)});
    // A hard link is a second name for the same file, so the two paths differ while the data is
    // shared. A comparison of paths would let the join write over the source that it is reading;
    // the refusal has to look at the file itself.
    const QString link = folder.filePath(QStringLiteral("hard-link.mp4"));
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()),
              0);
    model.exporting().exportJoinedSegments(link);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось объединить фрагменты"));
    EXPECT_FALSE(model.isExporting);
    EXPECT_FALSE(model.exporting().exportTask());
}

TEST_F(ExportWorkflowTest, CancellingKeepsPublishedFilesAndLeavesNoWorkFiles) {
    test::PrivateTemporaryFolder temporary;
    open(test::wideSource(20));
    model.storeExportMode(ExportMode::precise);
    // A short first fragment is finished soon, and the long ones after it leave time to cancel
    // while work is still going on. The list order decides which file exists by then.
    setSegments({fragment(QStringLiteral("один"), 0, 0.5), fragment(QStringLiteral("два"), 0.5, 20),
                 fragment(QStringLiteral("три"), 0, 20)});
    const QString out = outputFolder(QStringLiteral("cancelled"));
    model.exporting().exportSegments(out);
    ASSERT_TRUE(model.isExporting);
    ASSERT_TRUE(waitUntil([&] { return model.exportedURLs->size() == 1; }, 120000));
    // A value just above one third: with equal shares for three fragments, the first is done and
    // the second has begun, so the cancellation hits a running job.
    ASSERT_TRUE(waitUntil([&] { return model.progress > 0.34; }, 120000));
    model.exporting().cancelExport();
    // The command ends the run at once; its process and work files go while it unwinds.
    EXPECT_FALSE(model.isExporting);
    EXPECT_TRUE(waitUntil(
        [&] {
            return QDir(out).entryList(QDir::Files | QDir::Hidden).size() == 1 &&
                   temporary.entries().filter(QStringLiteral("Morvane")).isEmpty();
        },
        120000));
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Экспорт отменён · сохранено 1"));
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("один.mp4")});
    EXPECT_TRUE(temporary.entries().filter(QStringLiteral("Morvane")).isEmpty())
        << temporary.entries().join(u", ").toStdString();
}

// The cancelling command ends the run at once; the run, which goes on until its process has
// stopped, writes nothing into the model after it.
TEST_F(ExportWorkflowTest, ACancelledJoinedRunEndsAtTheCommandAndWritesNothingAfterIt) {
    test::PrivateTemporaryFolder temporary;
    open(test::wideSource(20));
    model.storeExportMode(ExportMode::precise);
    setSegments({fragment(QStringLiteral("a"), 0, 10), fragment(QStringLiteral("b"), 10, 20)});
    const QString out = outputFolder(QStringLiteral("joined-cancelled"));
    model.exporting().exportJoinedSegments(out + QStringLiteral("/joined.mp4"));
    ASSERT_TRUE(model.isExporting);
    // Some progress shows that the job is really at work, so the cancellation has a running
    // process to stop and not a run that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return model.progress > 0.05; }, 120000));
    model.exporting().cancelExport();
    EXPECT_FALSE(model.isExporting);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Сборка отменена"));

    // These two values act as markers. If the cancelled run still reported its text or progress,
    // it would overwrite them, and the checks at the end would see it.
    model.reportOperation(QStringLiteral("после отмены"));
    model.reportProgress(0.5);
    // The run has unwound once its process and work files are gone.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty() &&
                   temporary.entries().filter(QStringLiteral("Morvane")).isEmpty();
        },
        120000));
    // Events queued by the run just as it ended get a chance to be delivered before the model is
    // checked.
    test::runEventsFor(200);
    EXPECT_EQ(model.operationText.get(), QStringLiteral("после отмены"));
    EXPECT_EQ(model.progress.get(), 0.5);
    EXPECT_FALSE(model.isExporting);
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_TRUE(model.exportedURLs->empty());
    EXPECT_FALSE(model.lastExportURL->has_value());
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ExportWorkflowTest, AFailedJobShowsTheAlertAndEndsTheRun) {
    open(test::MediaFixtures::standard());
    model.storeExportMode(ExportMode::precise);
    setSegments(
        {fragment(QStringLiteral("first"), 0.2, 0.8), fragment(QStringLiteral("second"), 1, 2)});
    // A "folder" that is a file cannot hold the exported files.
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    // A path below a regular file cannot be created, so the first job fails for certain, whatever
    // rights the test runs with.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    model.exporting().exportSegments(blocked);
    waitForExport();
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Экспорт не выполнен"));
    // The text stays at the first of two jobs, which shows that the failure ended the run and the
    // second fragment was not tried.
    EXPECT_EQ(model.operationText.get(), QStringLiteral("1 / 2 · first"));
    EXPECT_TRUE(model.exportedURLs->empty());
    EXPECT_LT(model.progress.get(), 1.0);
}

// An export, a joined export and a frame save onto a full disk say so in the words a project
// save onto that disk uses, naming the file they were writing, and leave nothing behind there.
TEST_F(ExportWorkflowTest, AFullDiskIsSaidAsAProjectSaveSaysIt) {
    const QString disk = folder.filePath(QStringLiteral("disk"));
    test::SmallDisk small(disk);
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
    open(test::MediaFixtures::standard());
    {
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers its writes, so each block is flushed to reach the disk. The loop ends when
        // a write or a flush fails, which is when no room is left.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const auto full = [&](const QString& path) { return test::SmallDisk::sentence(path); };

    const QString project = disk + QStringLiteral("/проект.morvane");
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        return std::optional(project);
    };
    // The project save comes first and sets the standard: its message must be the full-disk
    // sentence for its own path, and the exports below are held to the same sentence for theirs.
    model.saveProject(false);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message, full(project));
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());

    model.updateIn(1.0);
    model.updateOut(2.0);
    for (const ExportMode mode : {ExportMode::lossless, ExportMode::precise}) {
        SCOPED_TRACE(enumName(mode));
        model.storeExportMode(mode);
        const QString written = disk + QStringLiteral("/фрагмент.mp4");
        model.exporting().exportSelection(written);
        waitForExport();
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->title, QStringLiteral("Экспорт не выполнен"));
        EXPECT_EQ(model.alert.get()->message, full(written));
        model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
    }

    setSegments(
        {fragment(QStringLiteral("first"), 0.2, 0.8), fragment(QStringLiteral("second"), 1, 2)});
    model.storeFragmentExportMode(FragmentExportMode::joined);
    const QString joined = disk + QStringLiteral("/вместе.mp4");
    model.exporting().exportJoinedSegments(joined);
    waitForExport();
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось объединить фрагменты"));
    EXPECT_EQ(model.alert.get()->message, full(joined));
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());

    model.playback().scrub(0);
    model.exporting().saveCurrentFrame(disk);
    ASSERT_TRUE(waitUntil([&] { return !model.isSavingFrame && !model.exporting().frameTask(); }));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось сохранить кадр"));
    EXPECT_EQ(model.alert.get()->message,
              full(disk + QStringLiteral("/interview_frame_00-00-00.000.jpg")));

    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("filler")});
}

// Each run's output is captured in the private temporary folder: when it is full, an export and
// a joined export say so, rather than take the cut answers for a malformed file, and leave
// nothing behind.
TEST_F(ExportWorkflowTest, AFullTemporaryFolderIsSaidInEveryExport) {
    open(test::MediaFixtures::standard());
    model.updateIn(1.0);
    model.updateOut(2.0);
    const QString out = outputFolder(QStringLiteral("full-temporary"));
    // Created after the video is open and the output folder is made, so that the exports are what
    // meets the full folder, and not the loading.
    const test::FullTemporaryFolder full;
    if (!full.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << full.why().toStdString();
    const QString said = full.sentence();
    for (const ExportMode mode : {ExportMode::lossless, ExportMode::precise}) {
        SCOPED_TRACE(enumName(mode));
        model.storeExportMode(mode);
        model.exporting().exportSelection(out + QStringLiteral("/фрагмент.mp4"));
        waitForExport();
        ASSERT_TRUE(model.alert->has_value());
        EXPECT_EQ(model.alert.get()->message, said);
        model.dismissAlert(model.alert.get()->id);
    }
    setSegments(
        {fragment(QStringLiteral("first"), 0.2, 0.8), fragment(QStringLiteral("second"), 1, 2)});
    model.storeFragmentExportMode(FragmentExportMode::joined);
    model.exporting().exportJoinedSegments(out + QStringLiteral("/вместе.mp4"));
    waitForExport();
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->message, said);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(full.entries(), QStringList());
}

TEST_F(ExportWorkflowTest, AnEditedMainTrackExportsThroughTheEditedTrackRoute) {
    // MP3 sound: the edited track's sound is AAC, so its file is ".m4a", not the copy's ".mp3".
    open(test::mp3Sound());
    // Second 1 to 2 is cut out, and fragment times count along the edited track. The fragment from
    // 0.8 to 1.8 therefore crosses the cut: it takes 0.2 s before it and 0.8 s after it, and still
    // lasts 1.0 s.
    const auto edit = model.baseTimeline.get()->removing(1, 2);
    ASSERT_TRUE(edit);
    model.storeBaseTimeline(edit->after);
    ClipSegment sound = fragment(QStringLiteral("звук"), 0.5, 1.5);
    sound.audioOnly = true;
    setSegments({fragment(QStringLiteral("до"), 0.2, 0.8),
                 fragment(QStringLiteral("через"), 0.8, 1.8), sound});
    ASSERT_TRUE(model.exporting().canBatchExport());
    const QString out = outputFolder(QStringLiteral("edited"));
    model.exporting().exportSegments(out);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const std::vector<QString> expected{out + QStringLiteral("/до.mp4"),
                                        out + QStringLiteral("/через.mp4"),
                                        out + QStringLiteral("/звук.m4a")};
    ASSERT_EQ(model.exportedURLs.get(), expected);
    const double lengths[] = {0.6, 1.0, 1.0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(test::formatDuration(test::probe(expected[i])), lengths[i], 0.07)
            << expected[i].toStdString();
    EXPECT_EQ(test::streamTypes(test::probe(expected[2])), QStringList{"audio"});
    EXPECT_EQ(test::firstStream(test::probe(expected[2]), QStringLiteral("audio"))
                  .value(QStringLiteral("codec_name"))
                  .toString(),
              QStringLiteral("aac"));

    // The joined file of the picture fragments, precise because the track is edited.
    setSegments(
        {fragment(QStringLiteral("до"), 0.2, 0.8), fragment(QStringLiteral("через"), 0.8, 1.8)});
    const auto plan = model.exporting().joinedExportPlan();
    ASSERT_TRUE(plan);
    // The model's own mode was not changed from lossless in this test, so precise comes from the
    // plan.
    EXPECT_EQ(plan->mode, ExportMode::precise);
    const QString joined = out + QStringLiteral("/joined.mp4");
    model.exporting().exportJoinedSegments(joined);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_NEAR(test::formatDuration(test::probe(joined)), 1.6, 0.1);
}

// --- Readiness ---------------------------------------------------------------------------------

TEST_F(ExportWorkflowTest, ReadinessNamesEveryRefusal) {
    EXPECT_FALSE(model.exporting().canExport());
    EXPECT_FALSE(model.exporting().canBatchExport());
    EXPECT_FALSE(model.exporting().canSaveFrame());
    EXPECT_EQ(model.exporting().joinedExportDetail(),
              QStringLiteral("Добавьте фрагменты в список."));
    open(test::MediaFixtures::standard());
    model.updateIn(0.5);
    model.updateOut(1.5);
    EXPECT_TRUE(model.exporting().canExport());
    EXPECT_TRUE(model.exporting().canSaveFrame());

    // The selection with its own sound muted is mixed (with silence) by the engine.
    model.storeSelectionOriginalAudioMuted(true);
    EXPECT_EQ(model.exporting().selectionEngineRefusal(), std::nullopt);
    EXPECT_TRUE(model.exporting().canExport());
    model.storeSelectionOriginalAudioMuted(false);

    ClipSegment empty = fragment(QStringLiteral("empty"), 1, 1);
    EXPECT_FALSE(model.exporting().canExportSegment(empty));
    EXPECT_EQ(model.exporting().segmentExportIssue(empty),
              MorvaneError(MorvaneError::Case::invalidRange).errorDescription());

    ClipSegment texted = fragment(QStringLiteral("text"), 0.5, 1.5);
    VideoTextOverlay text;
    text.text = QStringLiteral("Привет");
    // The text runs from 1.4 to 2 and the fragment ends at 1.5, so they share 0.1 s.
    text.start = 1.4;
    text.end = 2;
    texted.videoTexts = {text};
    // Texts are drawn by the export's text stage.
    EXPECT_FALSE(model.exporting().segmentExportIssue(texted));
    ClipSegment touching = texted;
    touching.end = 1.4; // the text only touches the end: no overlap
    EXPECT_FALSE(model.exporting().segmentExportIssue(touching));
    EXPECT_TRUE(model.exporting().canExportSegment(touching));

    ClipSegment withMedia = fragment(QStringLiteral("media"), 0.5, 1.5);
    VideoMediaOverlay picture;
    picture.name = QStringLiteral("logo");
    picture.sourcePath = folder.filePath(QStringLiteral("deleted.png"));
    picture.start = 0;
    picture.end = 1;
    withMedia.videoMedia = {picture};
    withMedia.audioOnly = true;
    EXPECT_EQ(model.exporting().segmentExportIssue(withMedia),
              QStringLiteral("Файл «logo» не найден. Добавьте его заново в разделе «Медиа»."));

    // Mixed sound-only and picture fragments cannot be joined.
    ClipSegment sound = fragment(QStringLiteral("sound"), 1.5, 2.5);
    sound.audioOnly = true;
    // Exported one by one the two kinds are fine, as each gets its own file; a join would need one
    // set of streams for both.
    setSegments({fragment(QStringLiteral("picture"), 0.4, 1.2), sound});
    EXPECT_TRUE(model.exporting().canBatchExport());
    EXPECT_FALSE(model.exporting().canJoinedExport());
    EXPECT_EQ(model.exporting().joinedExportIssue(),
              MorvaneError(MorvaneError::Case::mixedJoinedMedia).errorDescription());
    // The detail line shows the issue itself when there is one, and otherwise describes the join
    // in the current mode, as the next checks show.
    EXPECT_EQ(model.exporting().joinedExportDetail(), *model.exporting().joinedExportIssue());

    // Levelled joins are exported like any other.
    setSegments({fragment(QStringLiteral("a"), 0.4, 1.2), fragment(QStringLiteral("b"), 1.6, 2)});
    model.storeNormalizeJoinedAudio(true);
    EXPECT_EQ(model.exporting().joinedExportIssue(), std::nullopt);
    EXPECT_TRUE(model.exporting().canJoinedExport());
    model.storeNormalizeJoinedAudio(false);
    EXPECT_EQ(model.exporting().joinedExportDetail(),
              QStringLiteral("В порядке списка, без перекодирования. Каждый фрагмент начинается с "
                             "предыдущего ключевого кадра."));
    model.storeExportMode(ExportMode::precise);
    EXPECT_EQ(model.exporting().joinedExportDetail(),
              QStringLiteral("Точные IN–OUT для всех фрагментов · H.264 / AAC. Кадр 320 × 240 по "
                             "первому фрагменту; другие пропорции вписываются с полями. Субтитры "
                             "и 9:16 сохраняются у каждого фрагмента."));
}

TEST_F(ExportWorkflowTest, AMissingAddedAudioFileIsNamedAndBlocksItsExports) {
    open(test::MediaFixtures::standard());
    model.updateIn(0.5);
    model.updateOut(2.5);
    EXPECT_FALSE(model.commands().hasVideoAudio());
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = folder.filePath(QStringLiteral("gone.wav"));
    clip.sourceDuration = 10;
    clip.start = 1;
    clip.end = 2;
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>({clip}));
    EXPECT_TRUE(model.exporting().hasVideoAudio());
    EXPECT_TRUE(model.commands().hasVideoAudio());
    const QString text =
        QStringLiteral("Файл «Музыка» не найден. Укажите его заново в разделе «Аудио».");
    EXPECT_EQ(model.exporting().videoAudioExportIssue(), text);
    EXPECT_FALSE(model.exporting().canExport());
    // Sound only too: the added sound is what it exports.
    model.storeSelectionAudioOnly(true);
    EXPECT_EQ(model.exporting().videoAudioExportIssue(), text);
    model.storeSelectionAudioOnly(false);

    // A fragment over it cannot be exported, alone, in a batch or joined.
    ClipSegment withClip = fragment(QStringLiteral("a"), 0.5, 2.5);
    // A fragment carries its own list of clips, apart from the one stored for the selection, so
    // the same check must also work on the fragment's copy.
    withClip.audioClips = CowVector<VideoAudioClip>({clip});
    setSegments({withClip});
    EXPECT_EQ(model.exporting().segmentExportIssue(withClip), text);
    EXPECT_FALSE(model.exporting().canBatchExport());
    EXPECT_FALSE(model.exporting().canJoinedExport());
    // A fragment the clip does not reach is not concerned.
    ClipSegment beside = fragment(QStringLiteral("b"), 2, 2.5);
    beside.audioClips = CowVector<VideoAudioClip>({clip});
    // The clip ends at 2, exactly where this fragment starts. Touching is not overlapping, so the
    // missing file does not matter to it.
    EXPECT_EQ(model.exporting().segmentExportIssue(beside), std::nullopt);
}

TEST_F(ExportWorkflowTest, AFragmentWithAddedSoundIsExportedWithItsMix) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("mixed"));
    const QString tone = test::MediaFixtures::make(
        QStringLiteral("workflow-440-3s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000:d=3",
         "-c:a", "pcm_f32le"});
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Тон");
    clip.sourcePath = tone;
    clip.sourceDuration = 3;
    clip.start = 0.5;
    clip.end = 2.5;
    model.updateIn(0.5);
    model.updateOut(2.5);
    model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                              CowVector<VideoAudioClip>({clip}));
    model.storeSelectionOriginalAudioMuted(true);
    ASSERT_TRUE(model.exporting().canExport());
    model.exporting().exportSelection(out + QStringLiteral("/mixed.mp4"));
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    // The source's own 1 kHz is muted: the clip's tone alone is heard.
    EXPECT_NEAR(test::soundFrequency(out + QStringLiteral("/mixed.mp4")), 440, 2);

    // The audio preview, dropped for the run, is prepared again after it.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));

    // A failure of the added sound leaves its text in the audio's status line.
    QFile::remove(tone + QStringLiteral(".moved"));
    ASSERT_TRUE(QFile::rename(tone, tone + QStringLiteral(".moved")));
    model.exporting().exportSelection(out + QStringLiteral("/failed.mp4"));
    waitForExport();
    // The tone goes back before the checks that could end the test early, since the fixture has a
    // fixed name that later runs may use again.
    ASSERT_TRUE(QFile::rename(tone + QStringLiteral(".moved"), tone));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Экспорт не выполнен"));
    EXPECT_EQ(model.componentRegistry().get<VideoAudioEditing>().videoAudioNotice.get(),
              model.alert.get()->message);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/failed.mp4")));
}

// Asks the same question twice: the check made in advance and the exporter itself must come to the
// same answer for each kind of fragment. In every row here that answer is that nothing is refused.
TEST_F(ExportWorkflowTest, ReadinessAgreesWithTheEnginesRefusals) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("engine"));
    using Case = FragmentExportError::Case;
    VideoTextOverlay text;
    text.text = QStringLiteral("T");
    text.start = 0.2;
    text.end = 0.6;
    VideoDynamicOverlay dynamic;
    dynamic.start = 0.2;
    dynamic.end = 0.6;
    VideoAutoZoom zoom;
    zoom.start = 0.2;
    zoom.end = 0.6;
    struct Row {
        const char* what;
        std::function<void(ClipSegment&)> change;
        std::optional<Case> expected;
    };
    const std::vector<Row> rows{
        {"plain", [](ClipSegment&) {}, std::nullopt},
        {"muted", [](ClipSegment& s) { s.originalAudioMuted = true; }, std::nullopt},
        {"text", [&](ClipSegment& s) { s.videoTexts = {text}; }, std::nullopt},
        {"dynamic", [&](ClipSegment& s) { s.videoDynamics = {dynamic}; }, std::nullopt},
        {"zoom", [&](ClipSegment& s) { s.autoZooms = {zoom}; }, std::nullopt},
    };
    for (const Row& row : rows) {
        ClipSegment segment = fragment(QString::fromUtf8(row.what), 0, 1);
        row.change(segment);
        const std::optional<FragmentExportError> refusal =
            FragmentExportSupport::refusal(segment, standardExportStages());
        EXPECT_EQ(refusal ? std::optional(refusal->errorCase()) : std::nullopt, row.expected)
            << row.what;
        // The request is built by hand, and it takes over only the fragment fields that the rows
        // change: the mute flag, texts, dynamics and zooms. A new row that sets another field
        // needs a line here too, or the exporter would not see it.
        FragmentExportRequest request;
        request.stages = standardExportStages();
        request.executable = *model.tools->ffmpeg;
        request.input = source;
        request.output = out + u'/' + QString::fromUtf8(row.what) + QStringLiteral(".mp4");
        request.duration = 1;
        request.sourceWidth = 320;
        request.sourceHeight = 240;
        request.mode = ExportMode::precise;
        request.audioStreamIndex = 1;
        request.originalAudioMuted = segment.originalAudioMuted;
        request.videoTexts = segment.videoTexts.vector();
        request.videoDynamics = segment.videoDynamics.vector();
        request.autoZooms = segment.autoZooms.vector();
        std::optional<Case> thrown;
        // Only a refusal is turned into a value to compare. Another kind of exception leaves the
        // try block and fails the test.
        try {
            test::waitForTask(
                FragmentExporter::exportFragment(request, CancellationToken::create()));
        } catch (const FragmentExportError& error) {
            thrown = error.errorCase();
        }
        EXPECT_EQ(thrown, row.expected) << row.what;
    }
}

TEST_F(ExportWorkflowTest, FragmentsDrawnFrameByFrameExportAndJoin) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("frames"));
    // Twice as fast throughout: two seconds of source last one.
    ClipSegment fast = fragment(QStringLiteral("Быстро"), 0, 2);
    VideoSpeedEffect twice;
    twice.start = 0;
    twice.end = 2;
    twice.rate = 2;
    fast.speedEffects = std::vector{twice};
    // A blur region on an inserted video: drawn on the video's own picture, frame by frame.
    ClipSegment covered = fragment(QStringLiteral("Размытие"), 0, 1.5);
    VideoMediaOverlay inserted;
    inserted.name = QStringLiteral("Вставка");
    inserted.kind = VideoMediaKind::video;
    inserted.sourcePath = test::MediaFixtures::standard();
    inserted.sourceDuration = 3;
    inserted.sourceWidth = 320;
    inserted.sourceHeight = 240;
    inserted.start = 0;
    inserted.end = 1.5;
    inserted.muted = true;
    inserted.width = 0.5;
    VideoBlurRegion region;
    region.start = 0;
    region.end = 1.5;
    region.box = SubjectBox{0.2, 0.2, 0.4, 0.4};
    // The region finds its video by id, so the id is read from the same object that is stored in
    // the fragment below; a copy keeps the id.
    region.targetMediaID = inserted.id;
    covered.videoMedia = std::vector{inserted};
    covered.blurRegions = std::vector{region};
    // Makes sure that the fragment really needs the frame-by-frame route. Without this check the
    // test could go on passing after a change and no longer cover it.
    ASSERT_TRUE(covered.requiresNativeEffectsExport());
    EXPECT_EQ(FragmentExportSupport::refusal(fast, standardExportStages()), std::nullopt);
    EXPECT_EQ(FragmentExportSupport::refusal(covered, standardExportStages()), std::nullopt);
    setSegments({fast, covered});

    model.exporting().exportSegments(out);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const QString spedUp = out + QStringLiteral("/Быстро.mp4");
    const QString blurred = out + QStringLiteral("/Размытие.mp4");
    // 2 s at rate 2 last 1.0 s, while the blurred fragment keeps its 1.5 s.
    EXPECT_NEAR(test::formatDuration(test::probe(spedUp)), 1.0, 0.07);
    EXPECT_NEAR(test::formatDuration(test::probe(blurred)), 1.5, 0.07);
    EXPECT_EQ(test::streamTypes(test::probe(spedUp)), QStringList({"video", "audio"}));

    // Joined with its loudness levelled: the parts' output lengths one after another.
    model.exporting().setNormalizeJoinedAudio(true);
    const QString joined = out + QStringLiteral("/joined.mp4");
    model.exporting().exportJoinedSegments(joined);
    waitForExport();
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    // 1.0 + 1.5 = 2.5; the source ranges would add up to 3.5, so this also shows that the speed
    // change survives the join.
    EXPECT_NEAR(test::formatDuration(test::probe(joined)), 2.5, 0.1);
    EXPECT_EQ(model.exportedURLs.get(), std::vector<QString>{joined});
}

TEST_F(ExportWorkflowTest, ShowExportStartMovesThePlayheadToTheRealStart) {
    open(test::MediaFixtures::standard());
    model.updateIn(1.0);
    model.updateOut(2.0);
    model.playback().scrub(2.5);
    const int focus = model.playback().timelineFocusRequest;
    model.exporting().showExportStart();
    EXPECT_NEAR(model.currentTime.get(), 0.8, 1e-6) << "the keyframe before IN";
    // The request is a counter and not a flag, so a second request in a row is still a change that
    // the timeline can notice.
    EXPECT_EQ(model.playback().timelineFocusRequest.get(), focus + 1);
    model.storeExportMode(ExportMode::precise);
    model.exporting().showExportStart();
    EXPECT_NEAR(model.currentTime.get(), 1.0, 1e-6);
}

// --- Frames and results ------------------------------------------------------------------------

TEST_F(ExportWorkflowTest, FrameSaveNamesTheFrameAndCountsTakenNames) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("frames"));
    model.playback().scrub(0);
    // The first round finds the plain name free, the second finds it taken by the first and counts
    // on to _2. Each round waits for its frame, or the second save would start while the first is
    // under way.
    for (int i = 0; i < 2; ++i) {
        model.exporting().saveCurrentFrame(out);
        EXPECT_TRUE(model.isSavingFrame);
        ASSERT_TRUE(
            waitUntil([&] { return !model.isSavingFrame && !model.exporting().frameTask(); }));
    }
    const QString second = out + QStringLiteral("/interview_frame_00-00-00.000_2.jpg");
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/interview_frame_00-00-00.000.jpg")));
    EXPECT_EQ(model.exportedURLs.get(), std::vector<QString>{second});
    EXPECT_EQ(model.lastExportURL.get(), second);

    // At the very end the last frame is taken: one frame before the end.
    model.playback().scrub(model.duration());
    model.exporting().saveCurrentFrame(out);
    ASSERT_TRUE(waitUntil([&] { return !model.isSavingFrame && !model.exporting().frameTask(); }));
    EXPECT_EQ(QFileInfo(model.lastExportURL->value_or(QString())).fileName(),
              QStringLiteral("interview_frame_00-00-02.967.jpg"));

    model.exporting().revealLastExport();
    EXPECT_EQ(revealed, model.exportedURLs.get());
    model.exporting().dismissExportResult();
    EXPECT_FALSE(model.lastExportURL->has_value());
    revealed.clear();
    model.exporting().revealLastExport();
    EXPECT_TRUE(revealed.empty());
    model.exporting().cancelExport(); // no run: nothing happens
}

TEST_F(ExportWorkflowTest, FrameSaveOverAnEditedTrackTakesThePictureUnderThePlayhead) {
    open(test::MediaFixtures::standard());
    const QString out = outputFolder(QStringLiteral("edited-frames"));
    // With the first two seconds cut out, 0.5 on the edited track is 2 + 0.5 = 2.5 in the source.
    // A save that ignored the edit would take the source's picture at 0.5 instead.
    const auto edit = model.baseTimeline.get()->removing(0, 2);
    ASSERT_TRUE(edit);
    model.storeBaseTimeline(edit->after);
    model.playback().scrub(0.5);
    model.exporting().saveCurrentFrame(out);
    ASSERT_TRUE(waitUntil([&] { return !model.isSavingFrame && !model.exporting().frameTask(); }));
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const QString saved = *model.lastExportURL.get();

    const QString atMapped = out + QStringLiteral("/reference-2.5.jpg");
    const QString atDisplay = out + QStringLiteral("/reference-0.5.jpg");
    // References are taken straight from the source file, past the model and its edited track: one
    // at the right time and one at the time a wrong mapping would give.
    test::waitForTask(FFmpegExporter::exportJPEG(*model.tools->ffmpeg, source, atMapped, 2.5,
                                                 CancellationToken::create()));
    test::waitForTask(FFmpegExporter::exportJPEG(*model.tools->ffmpeg, source, atDisplay, 0.5,
                                                 CancellationToken::create()));
    // JPEG compression rules out an exact comparison, so a small mean difference counts as the
    // same picture. The second check makes sure that the two candidate pictures differ enough for
    // the first to mean anything.
    EXPECT_LT(pictureDifference(saved, atMapped), 2.0);
    EXPECT_GT(pictureDifference(saved, atDisplay), 8.0);

    // Black filler after the end of the material: a black picture of the source's size.
    const auto extended = model.baseTimeline.get()->extendingWithBlack(2);
    ASSERT_TRUE(extended);
    model.storeBaseTimeline(*extended);
    // One second of material is left after the cut, so 1.5 lies in the black part.
    model.playback().scrub(1.5);
    model.exporting().saveCurrentFrame(out);
    ASSERT_TRUE(waitUntil([&] { return !model.isSavingFrame && !model.exporting().frameTask(); }));
    const QImage black(*model.lastExportURL.get());
    ASSERT_EQ(black.size(), QSize(320, 240));
    EXPECT_LT(qGray(black.pixel(160, 120)), 8);
}

} // namespace
} // namespace morvane
