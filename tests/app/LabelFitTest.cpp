#include "LabelFit.h"
#include "SidebarRecords.h"
#include "WindowJourney.h"

#include "app/MorvaneApp.h"
#include "app/SelectionInspectorView.h"
#include "audioextract/editing/AudioExtractionEditing.h"
#include "audioreplace/editing/AudioReplacementEditing.h"
#include "controls/DisclosureGroup.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "insertion/views/EditorInsertionButton.h"
#include "merge/editing/VideoMergeEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "timeline/views/TimelineTimecodeButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

using Kind = TimelineSelection::Kind;
using test::waitUntil;

// Labels that shorten a name the user gave or a path on purpose; each shows the whole text as
// its tooltip.
const QStringList elidingOnPurpose = {
    // The name of a record in a list of effects.
    QStringLiteral("title"),
};

QString shotsFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots/labels";
    QDir().mkpath(folder);
    return folder;
}

QString sizeName(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// One record of every feature, and of every kind that the sidebar shows with controls of its
// own: the three kinds of dynamic overlay, and a video clip beside the picture.
struct EveryRecord : test::SidebarRecords {
    VideoDynamicOverlay countdown{.start = 1, .end = 5, .kind = VideoDynamicKind::countdown};
    VideoDynamicOverlay counter{.start = 2, .end = 4, .kind = VideoDynamicKind::counter};
    VideoMediaOverlay film = test::stillPictureOverlay(0.25, 0.3);

    explicit EveryRecord(const QString& source) {
        film.name = QStringLiteral("Вставка");
        film.sourcePath = source;
        film.kind = VideoMediaKind::video;
        film.sourceDuration = 6;
        film.sourceWidth = 640;
        film.sourceHeight = 360;
        film.start = 3;
        film.end = 6;
        records.videoDynamics = {stopwatch, countdown, counter};
        records.videoMedia = {picture, film};
    }
};

// Where every shown widget under `root` lies in it: the same twice in a row once its layout has
// settled.
QList<QRect> placesIn(QWidget& root) {
    QList<QRect> found{root.rect()};
    for (const QWidget* each : root.findChildren<QWidget*>())
        if (each->isVisible())
            found << QRect(each->mapTo(&root, QPoint()), each->size());
    return found;
}

// Every window that opens while it watches, the program's own and the desktop's (alerts, file
// panels): each is checked once its layout has settled (but the file panels), saved as a
// picture, and closed, also from inside the event loop of a modal one. The editor window and
// tooltips are left alone.
class OpenedWindows : public QObject {
public:
    explicit OpenedWindows(QWidget& editor) : editor(editor) {
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [this] { look(); });
        poll.start();
    }

    // What did not fit, each line led by the window's class and title.
    QStringList faults;
    // The class and object name of every window seen, in order.
    QStringList seen;
    // How many of the windows seen were sheets: neither pop-ups (menus, popovers) nor the
    // desktop's file panels.
    int sheets = 0;
    QString prefix;

    // Whether a window other than the editor is shown.
    bool anyOpen() const { return !openWindows().isEmpty(); }

private:
    QList<QWidget*> openWindows() const {
        QList<QWidget*> found;
        for (QWidget* each : QApplication::topLevelWidgets())
            if (each != &editor && each->isVisible() && each->windowType() != Qt::ToolTip)
                found << each;
        return found;
    }

    void look() {
        for (QWidget* window : openWindows()) {
            const QPointer<QWidget> kept(window);
            // Judged once its layout has settled: no widget in it moved between two looks.
            if (!shown.contains(window)) {
                shown.insert(window, {0, placesIn(*window), false});
                continue;
            }
            Shown& state = shown[window];
            if (!state.judged) {
                QList<QRect> now = placesIn(*window);
                if (now != state.places && ++state.looks < 40) {
                    state.places = std::move(now);
                    continue;
                }
                state.judged = true;
                const QString name = QStringLiteral("%1 '%2'").arg(
                    QString::fromLatin1(window->metaObject()->className()), window->objectName());
                seen << name;
                if (window->windowType() != Qt::Popup && !qobject_cast<QFileDialog*>(window))
                    ++sheets;
                // The file panels are the desktop's own, which shorten a folder's path in their
                // folder menu by design; the user sizes them.
                if (!qobject_cast<QFileDialog*>(window))
                    for (const QString& fault : test::unfitTexts(*window, elidingOnPurpose))
                        faults << name + QStringLiteral(": ") + fault;
                window->grab().save(shotsFolder() + u'/' + prefix + u'-' +
                                    QString::number(seen.size()) + QStringLiteral(".png"));
            }
            if (!kept)
                continue;
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        }
    }

    QWidget& editor;
    QTimer poll;
    struct Shown {
        int looks;
        QList<QRect> places;
        bool judged;
    };
    QHash<QWidget*, Shown> shown;
};

// A page of the sidebar, shown for the record it edits (none for a page of the whole
// document), and in a mode of the 9:16 plan for the vertical page.
struct Page {
    QString name;
    InspectorSection section;
    std::optional<Kind> kind = {};
    QUuid id = {};
    std::optional<VerticalLayoutMode> layout = {};
};

// The editor window on the project of `EveryRecord` over the 6 s journey video, with its
// fragment selected, laid out in a fixed font.
class LabelFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        ASSERT_TRUE(folder.isValid());
        source = test::journeyVideoIn(folder, "label-fit.mp4");
        ASSERT_FALSE(source.isEmpty());
        made.emplace(source);
    }

    // The project of `EveryRecord` with its fragment selected.
    void openEveryRecord() {
        openInWindow(test::journeyProject(source, QStringLiteral("Всё сразу"), made->records),
                     true);
    }
    void openInWindow(const EditorProject& project, bool selectFirstFragment) {
        test::openInWindow(app, folder, project, selectFirstFragment);
    }

    EditorViewModel& model() { return app.model(); }
    bool settled() { return test::sidebarSettled(model()); }
    // Every page of the sidebar with its record: the modes of the 9:16 plan change what the
    // other pages show, so they come last, the project's own (two halves) at the end.
    std::vector<Page> everyPage() const {
        const EveryRecord& r = *made;
        return {
            {"file", InspectorSection::file},
            {"range", InspectorSection::range},
            {"segments", InspectorSection::segments},
            {"blur", InspectorSection::blur, Kind::blur, r.blur.id},
            {"zoom", InspectorSection::autoZoom, Kind::autoZoom, r.zoom.id},
            {"speed", InspectorSection::speed, Kind::speed, r.speed.id},
            {"text", InspectorSection::text, Kind::text, r.text.id},
            {"audio", InspectorSection::audio, Kind::audio, r.clip.id},
            {"picture", InspectorSection::media, Kind::media, r.picture.id},
            {"film", InspectorSection::media, Kind::media, r.film.id},
            {"stopwatch", InspectorSection::dynamic, Kind::dynamic, r.stopwatch.id},
            {"countdown", InspectorSection::dynamic, Kind::dynamic, r.countdown.id},
            {"counter", InspectorSection::dynamic, Kind::dynamic, r.counter.id},
            {"subtitles", InspectorSection::subtitles},
            {"export", InspectorSection::exportSection},
            {"vertical-smart", InspectorSection::vertical, {}, {}, VerticalLayoutMode::smart},
            {"vertical-tracking", InspectorSection::vertical, {}, {}, VerticalLayoutMode::tracking},
            {"vertical-stacked", InspectorSection::vertical, {}, {}, VerticalLayoutMode::stacked},
        };
    }
    // The sizes judged: the window's default, and the smallest it allows.
    std::vector<QSize> windowSizes() {
        app.window().resize(1, 1);
        test::runEventsFor(50);
        return {QSize(1280, 850), app.window().size()};
    }
    SelectionInspectorView& sidebar() { return *app.window().findChild<SelectionInspectorView*>(); }

    // Shows `page` with every folding group in it open.
    void showPage(const Page& page) {
        if (page.layout)
            model().componentRegistry().get<VerticalReframeEditing>().setVerticalLayoutMode(
                *page.layout);
        if (page.kind)
            model().setSelectedTimelineID(page.id, *page.kind);
        model().showInspectorSection(page.section);
        EXPECT_TRUE(waitUntil([&] { return settled(); }));
        test::runEventsFor(100);
        for (DisclosureGroup* group : sidebar().findChildren<DisclosureGroup*>())
            if (group->isVisible())
                group->setExpanded(true);
        settleLayout();
    }
    // Whether the sidebar still shows `page` (a click may lead to another).
    bool shows(const Page& page) {
        return model().activeInspectorKey.get() == page.section &&
               (!page.kind || model().selectedTimelineID(*page.kind) == page.id);
    }
    // Shows `page` and gives what does not fit there.
    QStringList unfitOn(const Page& page) {
        showPage(page);
        return test::unfitTexts(sidebar(), elidingOnPurpose);
    }

    // Lets the sidebar's layout run until no widget in it moves or resizes: a label that wraps,
    // or a group that opens, settles its height in later passes of the layouts around it.
    void settleLayout() {
        QList<QRect> before = placesIn(sidebar());
        for (int pass = 0; pass < 40; ++pass) {
            test::runEventsFor(50);
            QList<QRect> now = placesIn(sidebar());
            if (pass > 0 && now == before)
                return;
            before = std::move(now);
        }
        ADD_FAILURE() << "the sidebar's layout does not settle";
    }

    QTemporaryDir folder;
    QString source;
    std::optional<EveryRecord> made;
    MorvaneApp app{test::makeModel()};
};

// Every page of the sidebar, with each kind of record selected, at the window's default size and
// at the smallest it allows (where the page scrolls and its scroll bar takes room): no label,
// caption or button text is cut or elided. The shots stay in the build folder for review.
TEST_F(LabelFitTest, EverySidebarPageFitsAtTheDefaultAndTheSmallestWindow) {
    ASSERT_NO_FATAL_FAILURE(openEveryRecord());
    MainWindow& window = app.window();
    for (const QSize size : windowSizes()) {
        SCOPED_TRACE(sizeName(size).toStdString());
        window.resize(size);
        for (const Page& page : everyPage()) {
            SCOPED_TRACE(page.name.toStdString());
            const QStringList faults = unfitOn(page);
            const QString shot = shotsFolder() + u'/' + sizeName(size) + u'-' + page.name;
            // The window as shown, and the whole page that scrolls in the sidebar.
            EXPECT_TRUE(window.grab().save(shot + QStringLiteral(".png")));
            EXPECT_TRUE(
                sidebar().scrollArea().widget()->grab().save(shot + QStringLiteral("-page.png")));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        }
    }
}

// The webcam recording's page, for a piece of it: its sound and shape tiles, coverage, gaps and
// the manual fill, at both sizes.
TEST_F(LabelFitTest, TheWebcamPageFitsAtTheDefaultAndTheSmallestWindow) {
    const EditorProject project = test::webcamProject(source);
    ASSERT_NO_FATAL_FAILURE(openInWindow(project, false));
    const Page page{"webcam", InspectorSection::media, Kind::media, (*project.videoMedia)[0].id};
    MainWindow& window = app.window();
    for (const QSize size : windowSizes()) {
        SCOPED_TRACE(sizeName(size).toStdString());
        window.resize(size);
        const QStringList faults = unfitOn(page);
        EXPECT_TRUE(window.grab().save(shotsFolder() + u'/' + sizeName(size) +
                                       QStringLiteral("-webcam.png")));
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

// Every window, sheet and pop-up that the editor opens, at both sizes: from each page of the
// sidebar every button that opens one (its title ends in "…"), every colour swatch, rename and
// font button; the cursor's timecode and the "+" of the timeline; the windows the menus open.
TEST_F(LabelFitTest, EverySheetAndPopoverFitsAtTheDefaultAndTheSmallestWindow) {
    ASSERT_NO_FATAL_FAILURE(openEveryRecord());
    MainWindow& window = app.window();
    const std::vector<QSize> sizes = windowSizes();
    OpenedWindows opened(window);
    // Waits until what a click opened has been judged and closed, and the editor is idle.
    const auto settle = [&] {
        test::runEventsFor(100);
        EXPECT_TRUE(waitUntil([&] { return !opened.anyOpen() && settled(); }, 30000))
            << opened.seen.join(u' ').toStdString();
    };
    // Whether a click on `widget` opens a window.
    const auto opens = [](const QWidget& widget) {
        const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        if (qobject_cast<const EditorColorButton*>(&widget) ||
            qobject_cast<const TimelineTimecodeButton*>(&widget) ||
            qobject_cast<const EditorInsertionButton*>(&widget))
            return true;
        return button && (button->text().endsWith(u'…') ||
                          widget.objectName().endsWith(QStringLiteral(".rename")) ||
                          widget.objectName() == QStringLiteral("style.font"));
    };
    // An opener by what it opens: the same control on another page (the timeline's, a colour
    // swatch of the same name) opens the same window.
    const auto key = [](const QWidget& widget) {
        const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        return QString::fromLatin1(widget.metaObject()->className()) + u' ' + widget.objectName() +
               u' ' + (button ? button->text() : QString());
    };
    // Openers of pop-ups and file panels only: a pop-up keeps its own size whatever the
    // window's, and a file panel is not judged, so they are opened at the first size alone.
    QSet<QString> opensNoSheet;
    for (const QSize size : sizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        window.resize(size);
        QSet<QString> clicked = opensNoSheet;
        for (const Page& page : everyPage()) {
            opened.prefix = sizeName(size) + QStringLiteral("-window-") + page.name;
            showPage(page);
            QList<QPointer<QWidget>> openers;
            for (QWidget* each : window.findChildren<QWidget*>())
                if (each->isVisible() && opens(*each) && !clicked.contains(key(*each)))
                    openers << each;
            for (const QPointer<QWidget>& opener : openers) {
                if (!opener || !opener->isVisible() || !opener->isEnabled() ||
                    clicked.contains(key(*opener)))
                    continue;
                clicked.insert(key(*opener));
                for (QWidget* up = opener->parentWidget(); up; up = up->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(up))
                        scroll->ensureWidgetVisible(opener, 40, 40);
                test::runEventsFor(50);
                const QString name = key(*opener);
                const qsizetype seenBefore = opened.seen.size();
                const int sheetsBefore = opened.sheets;
                QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
                settle();
                if (opened.seen.size() > seenBefore && opened.sheets == sheetsBefore)
                    opensNoSheet.insert(name);
                // A click may have led to another page: back to this one.
                if (!shows(page))
                    showPage(page);
            }
        }
        opened.prefix = sizeName(size) + QStringLiteral("-window-menus");
        model().componentRegistry().get<AudioExtractionEditing>().setShowsAudioExtraction(true);
        settle();
        model().componentRegistry().get<AudioReplacementEditing>().setShowsAudioReplacement(true);
        settle();
        model().componentRegistry().get<VideoMergeEditing>().presentVideoMerge();
        settle();
        model().commands().run(u"presentTranscriptEditor");
        settle();
        app.showSettings();
        settle();
        app.showAbout();
        settle();
    }
    for (const char* expected :
         {"MachineSetupView", "SubtitleEditorView", "TranscriptMontageView", "AudioExtractionView",
          "AudioReplacementView", "VideoMergeView", "EditorSettingsView", "EditorAboutView",
          "CursorTimecodePopover", "VideoAudioRenamePopover", "BlurRenamePopover"})
        EXPECT_TRUE(std::any_of(opened.seen.begin(), opened.seen.end(),
                                [&](const QString& name) { return name.contains(expected); }))
            << expected << " in " << opened.seen.join(u' ').toStdString();
    EXPECT_TRUE(opened.faults.isEmpty()) << opened.faults.join(u'\n').toStdString();
}

} // namespace
} // namespace morvane
