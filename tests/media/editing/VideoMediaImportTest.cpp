/*
 * Drives media import in a real editor, from the ways in (open panel, clipboard, insertion menu or
 * a path given directly) through the probe to the inserted overlay. A flag shows that a probe is
 * running; afterwards a picture or short video goes straight in, a long video opens a session that
 * waits for a chosen range, and a failure raises an alert. The tests wait for the flag to drop,
 * then compare overlays, undo count, timeline length and the stored picture files. The clipboard
 * and the panel's answer are fixture fields that the hooks read when a command runs.
 */
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaComposition.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/JobRegistry.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using Overlays = std::vector<VideoMediaOverlay>;

// `seconds` of 160 × 90 testsrc2 at `rate` frames a second, H.264 without sound, so that the
// file lasts exactly its frames.
QString silentVideo(const QString& name, double seconds, int rate = 25) {
    return test::MediaFixtures::make(
        name,
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=160x90:rate=%1:duration=%2").arg(rate).arg(seconds), "-c:v",
         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", QString::number(rate)});
}

// The 12 s main video.
QString mainVideo() {
    return silentVideo(QStringLiteral("media-import-main-12s.mp4"), 12);
}
// A length that still goes in without the sheet; video1501() is one hundredth of a second longer
// and doesn't.
QString video15() {
    return silentVideo(QStringLiteral("media-import-15s.mp4"), 15);
}
// 1501 frames at 100 a second.
QString video1501() {
    // At the default 25 a second a frame lasts 0.04 s, so 15.01 s would not be a whole number of
    // frames; at 100 it is.
    return silentVideo(QStringLiteral("media-import-15.01s.mp4"), 15.01, 100);
}

// A real editor on the 12 s video with its whole range kept as a fragment, a clipboard the test
// fills and an open panel that answers `chosen`.
class VideoMediaImportTest : public ::testing::Test {
protected:
    // Leaves each test an idle editor with a 12 s timeline and one added fragment. The hooks go in
    // last, as no command that uses them runs before that.
    void SetUp() override {
        // The folder lies outside the test object, so pictures stored by an earlier test would
        // otherwise be counted by storedPictures().
        QDir(VideoMediaClipboard::importedMediaFolder()).removeRecursively();
        ASSERT_TRUE(test::openAndLoad(model, mainVideo()));
        settle();
        model.addSegment();
        settle();
        ASSERT_NEAR(model.duration(), 12, 1e-9);
        // Hands out the field as it is at the moment of the call, so a test may change `clipboard`
        // between two pastes.
        media().readClipboard = [this] { return clipboard; };
        // Keeps each requested panel for later checks and answers from `chosen`; an empty optional
        // counts as a cancelled panel.
        model.dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel& panel) {
            panels.push_back(panel);
            return chosen;
        };
    }

    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }
    Overlays overlays() const {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    }
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    }
    // Waits until the probe has ended.
    void probed() {
        // The flag drops when the import is over, whatever came of it. The extra 50 ms let events
        // queued behind it run, and give a result that should have been dropped time to show up.
        ASSERT_TRUE(waitUntil([&] { return !media().isImportingVideoMedia.get(); }));
        test::runEventsFor(50);
    }
    QStringList storedPictures() const {
        return QDir(VideoMediaClipboard::importedMediaFolder()).entryList(QDir::Files);
    }
    // Replaces the whole list, brings the selected fragment in line with it and waits until the
    // editor is idle, so that undo counts taken afterwards belong to the test's own command.
    void arrange(Overlays list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
        model.syncSelectedSegment();
        settle();
    }
    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }

    static VideoMediaOverlay picture(double start, double end) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.sourcePath = test::MediaFixtures::stillPicture();
        overlay.kind = VideoMediaKind::image;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }

    EditorViewModel model{test::editorOptions()};
    VideoMediaClipboard clipboard;
    std::optional<QString> chosen;
    std::vector<EditorDialogs::FilePanel> panels;
};

// ---------------------------------------------------------------------------------------------
// Insertion

TEST_F(VideoMediaImportTest, APictureRunsThreeSecondsAndOutFollowsOnlyFromTheTimelinesEnd) {
    struct Case {
        const char* what;
        double out;
        double outAfter;
    };
    // A three-second picture at 10 ends at 13, one second past the 12 s timeline. OUT at 12 sits
    // on the old end and moves along to 13; OUT at 11 lies inside and is left alone.
    const Case cases[] = {
        {"OUT at the end moves to the new end", 12, 13},
        {"OUT before the end stays", 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({});
        model.storeOutPoint(c.out);
        const std::size_t undos = model.undoCount();
        media().inspectVideoMedia(test::MediaFixtures::stillPicture(), 10.0);
        // A probe whose worker ends before the job awaits it inserts at once; until the
        // insertion the editor shows it is reading.
        if (overlays().empty()) {
            EXPECT_TRUE(media().isImportingVideoMedia.get());
            EXPECT_TRUE(model.isBusy());
        }
        probed();
        const Overlays after = overlays();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_DOUBLE_EQ(after[0].start, 10);
        EXPECT_DOUBLE_EQ(after[0].end, 13);
        EXPECT_DOUBLE_EQ(model.duration(), 13);
        EXPECT_DOUBLE_EQ(model.outPoint, c.outAfter);
        EXPECT_EQ(model.undoCount(), undos + 1) << "one undo step";
        EXPECT_EQ(media().selectedVideoMediaID(), after[0].id);
        EXPECT_TRUE(media().isEditingVideoMedia.get());
        EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::media);
        EXPECT_EQ(model.segments.get()[0].videoMedia.vector(), after) << "the fragment is synced";
        expectSound();

        // The insertion may leave work running, so undo and redo each start from an idle editor.
        // One undo has to take back the overlay, the longer timeline and the moved OUT together.
        settle();
        model.undo();
        EXPECT_TRUE(overlays().empty());
        EXPECT_DOUBLE_EQ(model.duration(), 12);
        EXPECT_DOUBLE_EQ(model.outPoint, c.out);
        expectSound();
        settle();
        model.redo();
        EXPECT_EQ(overlays(), after);
        EXPECT_DOUBLE_EQ(model.outPoint, c.outAfter);
        expectSound();
        settle();
    }
}

TEST_F(VideoMediaImportTest, TheInsertionTimeIsClampedIntoTheTimelineAndDefaultsToThePlayhead) {
    struct Case {
        const char* what;
        std::optional<double> at;
        double start;
    };
    // −2 is raised to 0 and 50 lowered to 12, the end of the main video. At 12 the picture still
    // gets its three seconds and runs 12 to 15.
    const Case cases[] = {
        {"before the start: at 0", -2.0, 0},
        {"past the end: at the end", 50.0, 12},
        {"none: at the playhead when the probe starts", std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrange({});
        // The playhead is set in all three cases, although just the one without a time uses it: in
        // the others a start of 4 would show that the given time was ignored.
        model.playback().seek(4);
        ASSERT_TRUE(waitUntil([&] { return std::abs(model.currentTime.get() - 4) < 1e-9; }));
        media().inspectVideoMedia(test::MediaFixtures::stillPicture(), c.at);
        probed();
        const Overlays after = overlays();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_DOUBLE_EQ(after[0].start, c.start);
        EXPECT_DOUBLE_EQ(after[0].end, c.start + 3);
        expectSound();
    }
}

TEST_F(VideoMediaImportTest, AVideoOfFifteenSecondsGoesInWholeALongerOneOpensTheSheet) {
    // Checks the files themselves first: were an encoded length off by a frame, the checks at the
    // 15 s limit below would prove nothing.
    ASSERT_DOUBLE_EQ(VideoMediaComposition::inspect(video15()).duration, 15.0);
    ASSERT_DOUBLE_EQ(VideoMediaComposition::inspect(video1501()).duration, 15.01);

    media().inspectVideoMedia(video15(), 1.0);
    probed();
    Overlays after = overlays();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].kind, VideoMediaKind::video);
    EXPECT_DOUBLE_EQ(after[0].sourceOffset, 0);
    EXPECT_DOUBLE_EQ(after[0].sourceDuration, 15);
    EXPECT_DOUBLE_EQ(after[0].start, 1);
    EXPECT_DOUBLE_EQ(after[0].end, 16);
    EXPECT_EQ(after[0].sourceWidth, 160);
    EXPECT_EQ(after[0].sourceHeight, 90);
    EXPECT_FALSE(media().videoMediaImportSession->has_value());
    settle();

    const std::size_t undos = model.undoCount();
    media().inspectVideoMedia(video1501(), 2.0);
    probed();
    ASSERT_TRUE(media().videoMediaImportSession->has_value());
    const VideoMediaImportSession session = *media().videoMediaImportSession.get();
    EXPECT_EQ(session.path, video1501());
    EXPECT_DOUBLE_EQ(session.info.duration, 15.01);
    EXPECT_EQ(session.insertionTime, 2.0);
    EXPECT_EQ(overlays().size(), 1u) << "nothing is inserted before the sheet answers";
    EXPECT_EQ(model.undoCount(), undos);
    EXPECT_TRUE(model.isBusy()) << "the sheet keeps the editor busy";

    // The sheet's answer: it closes, then the chosen part goes in.
    media().dismissVideoMediaImport();
    // The part from 5 to 9.5 lasts 4.5 s, so placed at 2 it ends at 6.5. Five becomes the source
    // offset, and the new overlay is appended behind the first.
    media().insertVideoMedia(session.path, session.info, 5, 9.5, session.insertionTime);
    after = overlays();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_DOUBLE_EQ(after[1].sourceOffset, 5);
    EXPECT_DOUBLE_EQ(after[1].start, 2);
    EXPECT_DOUBLE_EQ(after[1].end, 6.5);
    EXPECT_EQ(model.undoCount(), undos + 1);
    expectSound();
}

TEST_F(VideoMediaImportTest, AnEmptyOrReversedSourceRangeInsertsNothing) {
    const VideoMediaComposition::SourceInfo info = VideoMediaComposition::inspect(video15());
    const std::size_t undos = model.undoCount();
    media().insertVideoMedia(video15(), info, 4, 4, 1.0);
    media().insertVideoMedia(video15(), info, 5, 4, 1.0);
    EXPECT_TRUE(overlays().empty());
    EXPECT_EQ(model.undoCount(), undos);
}

TEST_F(VideoMediaImportTest, ThirtyTwoOrdinaryOverlaysStopImportAndPasteBeforeAnythingIsWritten) {
    const QUuid group = QUuid::createUuid();
    // Three one-second pieces at 0, 2 and 4, tied by one group id. They sit in the list like other
    // overlays but don't count towards the limit of 32, which is why the expected size is 35.
    const auto webcamPieces = [&] {
        Overlays pieces;
        for (int i = 0; i < 3; ++i) {
            VideoMediaOverlay piece;
            piece.name = QStringLiteral("Камера");
            piece.sourcePath = video15();
            piece.kind = VideoMediaKind::video;
            piece.sourceDuration = 15;
            piece.sourceWidth = 160;
            piece.sourceHeight = 90;
            piece.start = 2.0 * i;
            piece.end = 2.0 * i + 1;
            piece.sourceOffset = piece.start;
            piece.webcamGroupID = group;
            pieces.push_back(piece);
        }
        return pieces;
    };
    // Starts move on by 0.25 s, so even the last of 32, from 7.75 to 8.75, stays inside the 12 s.
    // The list is checked for validity here, so that a refusal further down comes from the count.
    const auto withOrdinary = [&](int count) {
        Overlays list = webcamPieces();
        for (int i = 0; i < count; ++i)
            list.push_back(picture(0.25 * i, 0.25 * i + 1));
        EXPECT_TRUE(VideoMediaOverlay::valid(list));
        return list;
    };
    QImage screenshot(64, 48, QImage::Format_RGB32);
    screenshot.fill(Qt::darkCyan);

    // At the limit each way in is tried: a copied picture, a file from the panel, a copied file.
    // The flag is read right after each command, without waiting, because no probe may start at
    // all.
    arrange(withOrdinary(32));
    const std::size_t undos = model.undoCount();
    clipboard.image = screenshot;
    media().pasteVideoMedia(1.0);
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    EXPECT_TRUE(storedPictures().isEmpty()) << "no picture is left behind unused";
    chosen = test::MediaFixtures::stillPicture();
    media().importVideoMedia(1.0);
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    clipboard = {.files = {test::MediaFixtures::stillPicture()}, .image = {}};
    media().pasteVideoMedia(1.0);
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    probed();
    EXPECT_EQ(overlays().size(), 35u);
    EXPECT_EQ(model.undoCount(), undos);
    EXPECT_FALSE(model.alert->has_value());

    // With 31 there is room for one more: 34 overlays become 35, and the pasted picture is now
    // written to the folder.
    arrange(withOrdinary(31));
    clipboard = {.files = {}, .image = screenshot};
    media().pasteVideoMedia(1.0);
    probed();
    EXPECT_EQ(overlays().size(), 35u);
    EXPECT_EQ(storedPictures().size(), 1);
    expectSound();
}

TEST_F(VideoMediaImportTest, TheNewOverlayIsWrittenWithItsTwentyTwoRequiredKeysAndDefaults) {
    const QString path = test::MediaFixtures::stillPicture();
    media().inspectVideoMedia(path, 2.0);
    probed();
    ASSERT_EQ(overlays().size(), 1u);
    const VideoMediaOverlay overlay = overlays()[0];
    // Serialises the overlay as inserted. The size check fails as soon as an optional field
    // without a value is written too; the full comparison then covers names and values.
    const Json written = overlay;
    EXPECT_EQ(written.size(), 22u) << written.dump();
    const Json expected{
        {"id", Uuid::text(overlay.id).toStdString()},
        {"name", QFileInfo(path).completeBaseName().toStdString()},
        {"sourcePath", path.toStdString()},
        {"kind", Json(VideoMediaKind::image)},
        {"sourceDuration", 0},
        {"sourceWidth", 320},
        {"sourceHeight", 240},
        {"sourceOffset", 0},
        {"start", 2},
        {"end", 5},
        {"mode", Json(VideoMediaMode::pip)},
        {"centerX", 0.5},
        {"centerY", 0.5},
        {"width", 0.3},
        {"fit", Json(SmartFitMode::fill)},
        {"sourceZoom", 1},
        {"cornerRadius", 0},
        {"shadow", 0},
        {"entrance", Json(VideoMediaEntrance::none)},
        {"entranceDuration", 0.35},
        {"enabled", true},
        {"muted", false},
    };
    EXPECT_EQ(written, expected);
}

// ---------------------------------------------------------------------------------------------
// Open panel and clipboard

TEST_F(VideoMediaImportTest, TheOpenPanelOffersPicturesAndVideosAndACancelledOneDoesNothing) {
    // `chosen` is still empty here, so the panel is cancelled: it must have been shown, yet no
    // probe starts.
    media().importVideoMedia(3.0);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].title, QStringLiteral("Добавить изображение или видео"));
    EXPECT_EQ(panels[0].filters,
              QStringList({QStringLiteral("Изображения и видео (*.png *.jpg *.jpeg *.heic *.heif "
                                          "*.avif *.webp *.tif *.tiff *.gif *.bmp *.mov *.mp4 "
                                          "*.m4v *.mkv *.webm *.avi *.mts)"),
                           QStringLiteral("Все файлы (*)")}));
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    EXPECT_TRUE(overlays().empty());

    chosen = video15();
    media().importVideoMedia(3.0);
    probed();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0].sourcePath, video15());
    EXPECT_DOUBLE_EQ(overlays()[0].start, 3);
}

TEST_F(VideoMediaImportTest, TheFirstCopiedFileIsProbedBeforeAnyPicture) {
    QImage screenshot(64, 48, QImage::Format_RGB32);
    screenshot.fill(Qt::red);
    // Holds two files and a picture at once; just the first file may go in. It is used from its
    // own path, so the folder for pasted pictures stays empty.
    clipboard = {.files = {video15(), test::MediaFixtures::stillPicture()}, .image = screenshot};
    media().pasteVideoMedia(0.5);
    probed();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0].sourcePath, video15());
    EXPECT_EQ(overlays()[0].name, QStringLiteral("media-import-15s"));
    EXPECT_TRUE(storedPictures().isEmpty());
}

TEST_F(VideoMediaImportTest, ACopiedPictureIsKeptAsAPngNamedByANewIdAndInsertedForThreeSeconds) {
    QImage screenshot(64, 48, QImage::Format_ARGB32);
    screenshot.fill(QColor(20, 200, 90));
    clipboard.image = screenshot;
    media().pasteVideoMedia(1.0);
    probed();
    const QStringList stored = storedPictures();
    ASSERT_EQ(stored.size(), 1);
    const QRegularExpression named(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    EXPECT_TRUE(named.match(stored[0]).hasMatch()) << stored[0].toStdString();
    const QString path = VideoMediaClipboard::importedMediaFolder() + u'/' + stored[0];
    const QImage written(path);
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(64, 48));
    EXPECT_EQ(written.pixelColor(10, 10), QColor(20, 200, 90));

    ASSERT_EQ(overlays().size(), 1u);
    const VideoMediaOverlay overlay = overlays()[0];
    EXPECT_EQ(overlay.sourcePath, path);
    EXPECT_EQ(overlay.name, QFileInfo(stored[0]).completeBaseName());
    EXPECT_EQ(overlay.kind, VideoMediaKind::image);
    EXPECT_DOUBLE_EQ(overlay.end - overlay.start, 3);
    EXPECT_EQ(overlay.sourceWidth, 64);
    EXPECT_EQ(overlay.sourceHeight, 48);

    settle();
    // Undo takes the overlay out but must leave the file, since a redo would bring back an overlay
    // that refers to this path.
    model.undo();
    EXPECT_TRUE(QFile::exists(path)) << "pasted pictures stay";
}

TEST_F(VideoMediaImportTest, AClipboardWithoutAFileOrAPictureOrAnUnwritableFolderSaysSo) {
    // Only text: nothing usable.
    clipboard = {};
    media().pasteVideoMedia(1.0);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Медиа не найдено"));
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("Скопируйте изображение или локальный видеофайл."));
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    // Without this the alert of the first half would still be there, and the check for an alert
    // after the second paste could pass on it.
    model.dismissAlert(model.alert.get()->id);

    // A plain file where the data folder of the program must be.
    const QString blocker = QFileInfo(VideoMediaClipboard::importedMediaFolder()).path();
    QDir(blocker).removeRecursively();
    QDir().mkpath(QFileInfo(blocker).path());
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    clipboard.image = QImage(32, 32, QImage::Format_RGB32);
    clipboard.image.fill(Qt::blue);
    media().pasteVideoMedia(1.0);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось вставить медиа"));
    EXPECT_TRUE(model.alert.get()->message.contains(QStringLiteral("ImportedMedia")))
        << model.alert.get()->message.toStdString();
    EXPECT_FALSE(media().isImportingVideoMedia.get());
    EXPECT_TRUE(overlays().empty());
    // Clears the way for later tests, which need a folder at this path; removeRecursively() in
    // SetUp works on the folder below it and wouldn't remove the file.
    QFile::remove(blocker);
}

// ---------------------------------------------------------------------------------------------
// Probe

TEST_F(VideoMediaImportTest, AnUnreadableFileAlertsWithItsNameAndTheIndicatorGoesOff) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mov"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    media().inspectVideoMedia(path, 1.0);
    probed();
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось добавить медиа"));
    EXPECT_EQ(model.alert.get()->message, QStringLiteral("Не удалось прочитать видео «clip.mov»."));
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(overlays().empty());
    EXPECT_FALSE(model.jobRegistry().isRunning(VideoMediaEditing::importSlot));
}

TEST_F(VideoMediaImportTest, AResultForAVideoOpenedMeanwhileOrACancelledProbeIsDropped) {
    media().inspectVideoMedia(video15(), 1.0);
    // Cancelled right after the start. A dropped probe leaves neither overlay nor alert nor sheet,
    // and the flag still has to drop, or probed() would fail.
    model.jobRegistry().cancel(VideoMediaEditing::importSlot);
    probed();
    EXPECT_TRUE(overlays().empty());
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(media().videoMediaImportSession->has_value());

    // Opening is refused while the probe keeps the editor busy; closing the document (the hook
    // the editor runs when its video goes) ends the probe, and the next video opens at once.
    media().inspectVideoMedia(video1501(), 1.0);
    media().clearDocument();
    EXPECT_FALSE(model.isBusy());
    // Answers the question about unsaved changes, so that opening the next video isn't held up by
    // a dialog.
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard()));
    ASSERT_EQ(model.sourceURL.get(), test::MediaFixtures::standard());
    // Leaves 1.5 s for the abandoned probe to report. Its video is longer than 15 s, so a result
    // let through would open the sheet over the new document.
    test::runEventsFor(1500);
    probed();
    settle();
    EXPECT_TRUE(overlays().empty());
    EXPECT_FALSE(model.alert->has_value());
    EXPECT_FALSE(media().videoMediaImportSession->has_value());
    EXPECT_FALSE(media().isImportingVideoMedia.get());
}

TEST_F(VideoMediaImportTest, TheInsertionMenuRunsTheFileAndClipboardCommandsAtItsTime) {
    chosen = test::MediaFixtures::stillPicture();
    // at() throws when no command is registered for the action, so a missing entry fails the test.
    // The stored command takes the insertion time: 7 here, 8 for the clipboard.
    model.commands().insertions.at(EditorInsertionAction::mediaFile)(7.0);
    probed();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_DOUBLE_EQ(overlays()[0].start, 7);
    settle();
    clipboard = {.files = {video15()}, .image = {}};
    model.commands().insertions.at(EditorInsertionAction::mediaClipboard)(8.0);
    probed();
    ASSERT_EQ(overlays().size(), 2u);
    EXPECT_EQ(overlays()[1].sourcePath, video15());
    EXPECT_DOUBLE_EQ(overlays()[1].start, 8);
}

} // namespace
} // namespace morvane
