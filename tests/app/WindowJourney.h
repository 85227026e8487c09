#pragma once

#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/ModelSheet.h"
#include "app/MorvaneAppDelegate.h"
#include "controls/EditorIconChoice.h"
#include "core/InspectorSection.h"
#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "document/ProjectFile.h"
#include "insertion/views/EditorInsertionButton.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaInspector.h"
#include "playback/EffectStillImageView.h"
#include "playback/NativePlayerView.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamScreencast.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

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

// Moves the pointer of the virtual screen to `point` and clicks there.
inline void clickAt(const QPoint& point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// Clicks `at` on `widget` with the pointer of the virtual screen.
inline void clickOnScreen(const QWidget& widget, QPointF at) {
    clickAt(widget.mapToGlobal(at.toPoint()));
}

// The middle of `widget` on the virtual screen.
inline QPoint screenCentre(const QWidget& widget) {
    return widget.mapToGlobal(widget.rect().center());
}

// Drags with the pointer of the virtual screen from `at` on `widget` by `by`, in four steps with
// time for each to arrive, holding Ctrl throughout when `control` is set.
inline void dragOnScreen(const QWidget& widget, QPointF at, QPointF by, bool control = false) {
    const QPoint from = widget.mapToGlobal(at.toPoint());
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    if (control)
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        const QPoint to = from + (by * step / 4).toPoint();
        xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        runEventsFor(100);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    if (control)
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
}

// Clicks the middle of `widget` with the pointer of the virtual screen, after scrolling every
// scroll area around it (the inspector) to it, and lets the click's effects run.
inline void clickWidget(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(&widget);
            runEventsFor(200);
        }
    clickAt(widget.mapToGlobal(widget.rect().center()));
    runEventsFor(300);
}

// Scrolls every scroll area around `widget` (the inspector) to it with 40 points to spare, and
// lets the layout settle.
inline void scrollIntoView(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up))
            scroll->ensureWidgetVisible(&widget, 40, 40);
    runEventsFor(300);
}

// The paused still the preview of `window` shows now; null while none shows. The preview makes
// its player view anew whenever its surface changes (a prepared sound, a seek proxy), so the view
// is looked up at every call and never kept across waits.
inline QImage shownStill(const QWidget& window) {
    auto* player = window.findChild<NativePlayerView*>();
    if (!player || !player->stillView().isVisible())
        return {};
    return player->stillView().image();
}

// The child of `within` of type T named `name`; throws when there is none.
template <class T> T& namedChild(QWidget& within, const QString& name) {
    T* child = within.findChild<T*>(name);
    if (!child)
        throw std::runtime_error(name.toStdString());
    return *child;
}

// The icon tile of `row` titled `title`; throws when there is none.
inline EditorIconChoice& iconTile(QWidget& row, const QString& title) {
    for (EditorIconChoice* each : row.findChildren<EditorIconChoice*>())
        if (each->accessibleName() == title || each->text() == title)
            return *each;
    throw std::runtime_error(title.toStdString());
}

// Clicks the "+" on the timeline cursor of `window` and gives back the round action of its menu
// named `bubble` ("insertMedia", "insertAudio", "insertText") once it shows and takes clicks;
// null when the "+" or the action does not come.
inline QToolButton* openCursorInsertionMenu(QWidget& window, const QString& bubble) {
    EditorInsertionButton* plus = nullptr;
    for (auto* button : window.findChildren<EditorInsertionButton*>())
        if (button->objectName() == QStringLiteral("timelineInsertion") && button->isVisible())
            plus = button;
    if (!plus)
        return nullptr;
    clickAt(screenCentre(*plus));
    auto* action = window.findChild<QToolButton*>(bubble);
    if (!action || !waitUntil([&] { return action->isVisible() && action->isEnabled(); }))
        return nullptr;
    return action;
}

// Enters `path` into the file panel once it is the modal window (the panel runs its own event
// loop, inside which this timer fires), after a screenshot `shot` of it. The path is pasted
// from the clipboard: the virtual screen's keyboard has no layout for letters beyond Latin.
inline void answerOpenPanel(const QString& path, const QString& shot) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, shot] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel || !panel->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        runEventsFor(500);
        screenshot(shot);
        xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
        QGuiApplication::clipboard()->setText(path);
        xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+v")});
        xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    });
    poll->start();
}

// Clicks the item titled `title` once `menu` shows, after a screenshot `shot` of it.
inline void chooseMenuItem(QMenu& menu, const QString& title, const QString& shot) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(200);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &menu, title, shot] {
        if (!menu.isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        runEventsFor(300);
        screenshot(shot);
        for (QAction* action : menu.actions())
            if (action->text() == title)
                clickAt(menu.mapToGlobal(menu.actionGeometry(action).center()));
    });
    poll->start();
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
    // Shows the inspector's `section` and waits until its view of type Inspector is visible;
    // null when it does not come.
    template <class Inspector> Inspector* showInspector(InspectorSection section) {
        model->showInspectorSection(section);
        auto* inspector = window.findChild<Inspector*>();
        if (!inspector || !waitUntil([&] { return inspector->isVisible(); }))
            return nullptr;
        return inspector;
    }
    // Waits until `sheet` shows a dialog of type Dialog on the screen; null when none comes.
    template <class Dialog> Dialog* shownSheet(const ModelSheet& sheet) {
        if (!waitUntil([&] { return sheet.dialog() != nullptr; }))
            return nullptr;
        auto* dialog = qobject_cast<Dialog*>(sheet.dialog());
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }
    // Selects the inserted picture or video `id` and waits until the media section shows its
    // block of type Block; null when it does not come.
    template <class Block> Block* showMediaBlock(const QUuid& id) {
        model->componentRegistry().get<VideoMediaEditing>().selectVideoMedia(id);
        auto* inspector = showInspector<VideoMediaInspector>(InspectorSection::media);
        if (!inspector || !waitUntil([&] { return inspector->findChild<Block*>() != nullptr; }))
            return nullptr;
        return inspector->findChild<Block*>();
    }
};

// `seconds` of testsrc2 at 30 frames a second with a 440 Hz tone, 640 × 360, cached as `name`.
inline QString journeyVideo(const char* name, int seconds = 6) {
    const QString length = QString::number(seconds);
    return MediaFixtures::make(
        QString::fromUtf8(name),
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=" + length, "-f", "lavfi",
         "-i", "sine=frequency=440:sample_rate=48000:duration=" + length, "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
}

// journeyVideo copied into `folder` as "лекция.mp4", so that the project's file is its own.
inline QString journeyVideoIn(const QTemporaryDir& folder, const char* name) {
    const QString source = folder.filePath(QStringLiteral("лекция.mp4"));
    if (!QFile::copy(journeyVideo(name), source))
        return {};
    return source;
}

// A project over the whole of a `length`-second source (the 6 s of journeyVideo by default) with
// one fragment named `name`; `records` fill both that fragment and the project's live lists.
inline EditorProject journeyProject(const QString& source, const QString& name,
                                    const EffectRecords& records = {}, double length = 6) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = length;
    ClipSegment fragment;
    static_cast<EffectRecords&>(fragment) = records;
    fragment.name = name;
    fragment.end = length;
    project.segments = {fragment};
    const auto live = [](const auto& list) {
        return list.empty() ? std::nullopt : std::optional(list);
    };
    project.primaryAudioDucking = records.primaryAudioDucking;
    project.verticalReframe = records.verticalReframe;
    project.subtitles = records.subtitles;
    project.blurRegions = live(records.blurRegions);
    project.autoZooms = live(records.autoZooms);
    project.videoTexts = live(records.videoTexts);
    project.audioClips = live(records.audioClips);
    project.videoMedia = live(records.videoMedia);
    project.videoDynamics = live(records.videoDynamics);
    project.speedEffects = live(records.speedEffects);
    project.more = records.more;
    return project;
}

// journeyProject with one blur region.
inline EditorProject blurProject(const QString& source, const VideoBlurRegion& region,
                                 double length = 6) {
    EffectRecords records;
    records.blurRegions = {region};
    return journeyProject(source, QStringLiteral("Размытие"), records, length);
}

// The fixture's still picture (320 × 240) inserted for [0, 4), `width` of the frame wide with
// its centre at (`centerX`, 0.5).
inline VideoMediaOverlay stillPictureOverlay(double width, double centerX = 0.5) {
    VideoMediaOverlay overlay;
    overlay.name = QStringLiteral("Картинка");
    overlay.sourcePath = MediaFixtures::stillPicture();
    overlay.kind = VideoMediaKind::image;
    overlay.sourceWidth = 320;
    overlay.sourceHeight = 240;
    overlay.start = 0;
    overlay.end = 4;
    overlay.centerX = centerX;
    overlay.width = width;
    return overlay;
}

// journeyProject whose fragment shows the inserted `overlays`.
inline EditorProject mediaProject(const QString& source, const QString& name,
                                  std::vector<VideoMediaOverlay> overlays) {
    EffectRecords records;
    records.videoMedia = std::move(overlays);
    return journeyProject(source, name, records);
}

// A rectangular webcam recording that is the 6 s journeyVideo `source` itself taken as the camera.
inline WebcamTrack journeyWebcam(const QString& source) {
    return {.id = QUuid::createUuid(),
            .sourcePath = source,
            .sourceDuration = 6,
            .sourceWidth = 640,
            .sourceHeight = 360,
            .sourceIdentity = QStringLiteral("camera"),
            .shape = WebcamShape::rectangle};
}

// A project over the whole 6 s of `source` with the recording of journeyWebcam shown in two
// pieces, [0.5, 2.5) and [3.5, 5.5); two fragments, "Начало" over 0–3 s and "Конец" over 3–6 s,
// hold one piece each. No fragment is selected: the live list is the whole timeline's, both
// pieces.
inline EditorProject webcamProject(const QString& source) {
    const WebcamTrack track = journeyWebcam(source);
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    project.webcamTrack = track;
    CowVector<VideoMediaOverlay> live;
    for (const double start : {0.0, 3.0}) {
        const VideoMediaOverlay piece = track.overlay(start + 0.5, start + 2.5, start + 0.5);
        ClipSegment fragment;
        fragment.name = start == 0 ? QStringLiteral("Начало") : QStringLiteral("Конец");
        fragment.start = start;
        fragment.end = start + 3;
        fragment.videoMedia = {piece};
        project.segments.push_back(fragment);
        live.push_back(piece);
    }
    project.videoMedia = live;
    return project;
}

// runJourney of the test `scene` on the 30 s webcam screencast as one fragment, "Скринкаст";
// skipped inside the scene's own process and without the film the camera recording is made of.
inline void runScreencastJourney(const char* variable, const QString& scene);

// Writes `project` to a file of its own and runs the test `scene` of this program on a virtual
// screen with `variable` naming that file; the scene has to pass. Skipped without Xvfb, xdotool
// and ImageMagick.
inline void runJourney(const char* variable, const EditorProject& project, const QString& scene) {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are installed by scripts/setup";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("проект.morvane"));
    ProjectFile::write(path, QByteArray::fromStdString(project.fileText()));
    const auto [exitCode, output] = runOnVirtualScreen(variable, path, scene);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

inline void runScreencastJourney(const char* variable, const QString& scene) {
    if (!qEnvironmentVariable(variable).isEmpty())
        GTEST_SKIP();
    if (!QFile::exists(webcamFilm()))
        GTEST_SKIP() << "opencv-doc's example film is installed by scripts/setup";
    runJourney(variable, journeyProject(webcamScreencast(), QStringLiteral("Скринкаст"), {}, 30),
               scene);
}

} // namespace morvane::test
