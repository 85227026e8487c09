#include "WindowJourney.h"

#include "app/WidgetDialogs.h"
#include "controls/EffectTimelineInterval.h"
#include "document/FeatureTable.h"
#include "export/ExportPanelDialogs.h"
#include "export/ExportSection.h"
#include "export/editing/ExportEditing.h"
#include "platform/av/ImageGenerator.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/ImageComparison.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextCanvasItem.h"
#include "text/views/VideoTextPreviewOverlay.h"
#include "text/views/VideoTextTimelineLane.h"
#include "tracking/VideoAutoZoom.h"

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;
using test::xdotool;

void screenshot(const QString& name) {
    test::screenshot(QStringLiteral("text-insertion-") + name);
}

const char* projectVariable = "MORVANE_TEXT_INSERTION_PROJECT";

// The journeys' video, long enough for five seconds of text from 12 s.
QString longVideo() {
    return test::journeyVideo("text-insertion-journey-20s.mp4", 20);
}

// The project file at `path` as JSON.
QJsonObject savedJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Counts the file panels that come up while it lives and closes each at once, so that a panel
// that should not come cannot hold the journey in its own event loop.
class UnwantedPanels {
public:
    UnwantedPanels() {
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible())
                return;
            ++shown;
            panel->reject();
        });
        poll.start();
    }
    int count() const { return shown; }

private:
    QTimer poll;
    int shown = 0;
};

// The program's window with the application's own panels, as the program installs them, and
// the project named by the scene's variable open on its first fragment.
struct TextJourneyWindow : test::JourneyWindow {
    void open() {
        ASSERT_NO_FATAL_FAILURE(show(QSize(1260, 800)));
        model->dialogs = WidgetDialogs::make([this] { return static_cast<QWidget*>(&window); },
                                             [] { return std::optional<QString>(); });
        model->exporting().exportPanels = ExportPanelDialogs::make([this] { return &window; });
        ASSERT_NO_FATAL_FAILURE(openFirstFragment(qEnvironmentVariable(projectVariable)));
    }
    VideoTextEditing& editing() { return model->componentRegistry().get<VideoTextEditing>(); }
    // The live selection's texts.
    std::vector<VideoTextOverlay> texts() const {
        return model->selectionValue(FeatureTable::entry<VideoTextOverlay>()).vector();
    }
};

// Runs in a child process on the virtual screen. The playhead at 12 s, the timeline cursor's
// "+" and the text bubble add "Текст" over 12–17 s, drawn in the paused preview; the window
// system's Ctrl+Z takes it away and Ctrl+Shift+Z brings it back (each puts the playhead at IN,
// so the preview is looked at 12 s again). Ctrl+S saves the project with the text, the open
// panel opens the file again and the text is there and drawn; a click on its bar and Delete
// remove it, and the saved file loses it.
TEST(TextInsertionScene, PlusMenuUndoRedoSaveReopenAndDelete) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TextInsertionJourney on a virtual screen";
    TextJourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.open());
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    const auto settled = [&] { return journey.settled(); };
    VideoTextEditing& editing = journey.editing();
    const auto pausedAt = [&](double time) {
        model->playback().scrub(time);
        EXPECT_TRUE(waitUntil(settled));
        EXPECT_TRUE(waitUntil([&] { return std::abs(model->currentTime.get() - time) < 1e-6; }));
        test::runEventsFor(1000);
    };

    // The frame at 12 s without a text, from the decoder, for comparison with the preview.
    pausedAt(12);
    ASSERT_EQ(journey.texts().size(), 0u);
    const QImage plain = av::ImageGenerator(*model->sourceURL.get()).image(12).image;
    ASSERT_FALSE(plain.isNull());
    screenshot(QStringLiteral("1-plain"));

    // "+" on the timeline cursor, then the text bubble once the menu is ready.
    QToolButton* bubble = test::openCursorInsertionMenu(window, QStringLiteral("insertText"));
    ASSERT_NE(bubble, nullptr);
    test::runEventsFor(500);
    screenshot(QStringLiteral("2-menu"));
    const std::size_t steps = model->undoCount();
    test::clickAt(test::screenCentre(*bubble));
    ASSERT_TRUE(waitUntil([&] { return journey.texts().size() == 1; }));
    const VideoTextOverlay added = journey.texts()[0];
    EXPECT_EQ(added.text, QStringLiteral("Текст"));
    EXPECT_NEAR(added.start, 12, 1e-6);
    EXPECT_NEAR(added.end, 17, 1e-6);
    EXPECT_FALSE(added.trackingBox);
    EXPECT_EQ(model->undoCount(), steps + 1);
    EXPECT_EQ(editing.selectedVideoTextID(), added.id);
    EXPECT_TRUE(editing.isEditingVideoText.get());
    EXPECT_FALSE(model->insertionMenu->has_value());
    ASSERT_EQ(model->segments.get()[0].videoTexts.size(), 1u) << "the fragment is synced";

    // Where the text is drawn, as fractions of the frame: its box on the editing canvas.
    auto* layer = window.findChild<VideoTextPreviewOverlay*>();
    ASSERT_TRUE(layer);
    VideoTextCanvasInputView& canvas = layer->canvas();
    ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && canvas.items().size() == 1; }));
    const VideoTextCanvasItem item = canvas.items()[0];
    const QRectF frame = item.displayFrame();
    const QRectF place((frame.x() - item.canvas.x()) / item.canvas.width(),
                       (frame.y() - item.canvas.y()) / item.canvas.height(),
                       frame.width() / item.canvas.width(), frame.height() / item.canvas.height());
    ASSERT_GT(place.width(), 0.05);
    ASSERT_GT(place.height(), 0.02);
    ASSERT_GT(place.top(), 0.2);
    // How alike the paused preview is to the plain frame in the text's box and in the band of
    // the top fifth, which the text never reaches, in dB of brightness; none while the preview
    // shows no still.
    struct Likeness {
        double box;
        double above;
    };
    const auto likeness = [&]() -> std::optional<Likeness> {
        const QImage shown = test::shownStill(window);
        if (shown.isNull())
            return std::nullopt;
        const QImage reference =
            plain.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(shown.format());
        const QRect box = QRectF(place.x() * shown.width(), place.y() * shown.height(),
                                 place.width() * shown.width(), place.height() * shown.height())
                              .toAlignedRect() &
                          shown.rect();
        const QRect above(0, 0, shown.width(), shown.height() / 5);
        return Likeness{test::lumaPsnr(shown.copy(box), reference.copy(box)),
                        test::lumaPsnr(shown.copy(above), reference.copy(above))};
    };
    const auto drawsText = [&] {
        const std::optional<Likeness> now = likeness();
        return now && now->box < 25 && now->above >= 35;
    };
    // No still (the player's own picture), or one without the text.
    const auto drawsNoText = [&] {
        const std::optional<Likeness> now = likeness();
        return !now || (now->box >= 35 && now->above >= 35);
    };
    const auto report = [&] {
        const std::optional<Likeness> now = likeness();
        std::ostringstream text;
        if (now)
            text << "box " << now->box << " dB, above " << now->above << " dB";
        else
            text << "no still";
        return text.str();
    };
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_NEAR(model->currentTime.get(), 12, 1e-6);
    EXPECT_TRUE(waitUntil(drawsText)) << report();
    test::runEventsFor(800);
    std::cout << "added: " << report() << '\n';
    screenshot(QStringLiteral("3-added"));

    // Ctrl+Z and Ctrl+Shift+Z from the window system, each once the editor is idle.
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(waitUntil([&] { return journey.texts().empty(); }));
    EXPECT_TRUE(model->segments.get()[0].videoTexts.empty());
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_NEAR(model->currentTime.get(), model->inPoint.get(), 1e-6);
    pausedAt(12);
    EXPECT_TRUE(waitUntil(drawsNoText)) << report();
    std::cout << "undone: " << report() << '\n';
    screenshot(QStringLiteral("4-undone"));

    xdotool({"key", "--clearmodifiers", "ctrl+shift+z"});
    ASSERT_TRUE(waitUntil([&] { return journey.texts().size() == 1; }));
    EXPECT_EQ(journey.texts()[0], added);
    ASSERT_TRUE(waitUntil(settled));
    pausedAt(12);
    EXPECT_TRUE(waitUntil(drawsText)) << report();
    std::cout << "redone: " << report() << '\n';
    screenshot(QStringLiteral("5-redone"));

    // Saved into the project's own file with Ctrl+S.
    const QJsonObject before = savedJson(path);
    EXPECT_FALSE(before.contains(QStringLiteral("videoTexts")));
    EXPECT_TRUE(model->isProjectDirty.get());
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    ASSERT_TRUE(waitUntil([&] { return !model->isProjectDirty.get(); }));
    {
        const QJsonObject saved = savedJson(path);
        const QJsonArray list = saved.value(QStringLiteral("videoTexts")).toArray();
        ASSERT_EQ(list.size(), 1) << QJsonDocument(saved).toJson().toStdString();
        const QJsonObject text = list[0].toObject();
        EXPECT_EQ(text.value(QStringLiteral("text")).toString(), QStringLiteral("Текст"));
        EXPECT_NEAR(text.value(QStringLiteral("start")).toDouble(), 12, 1e-6);
        EXPECT_NEAR(text.value(QStringLiteral("end")).toDouble(), 17, 1e-6);
        EXPECT_EQ(QUuid::fromString(text.value(QStringLiteral("id")).toString()), added.id);
        const QJsonArray fragments = saved.value(QStringLiteral("segments")).toArray();
        ASSERT_EQ(fragments.size(), 1);
        EXPECT_EQ(fragments[0].toObject().value(QStringLiteral("videoTexts")).toArray(), list);
    }

    // Opened again through the open panel: the text is back and drawn.
    ASSERT_GT(model->undoCount(), 0u);
    test::answerOpenPanel(path, QStringLiteral("text-insertion-6-open-panel"));
    xdotool({"key", "--clearmodifiers", "ctrl+o"});
    // A project read starts a new history, with no fragment selected.
    ASSERT_TRUE(waitUntil([&] { return model->undoCount() == 0 && settled(); }));
    ASSERT_TRUE(model->mediaInfo->has_value());
    EXPECT_FALSE(model->selectedSegmentID->has_value());
    ASSERT_EQ(journey.texts().size(), 1u);
    EXPECT_EQ(journey.texts()[0], added);
    EXPECT_FALSE(model->isProjectDirty.get());
    pausedAt(12);
    EXPECT_TRUE(waitUntil(drawsText)) << report();
    std::cout << "reopened: " << report() << '\n';
    screenshot(QStringLiteral("7-reopened"));

    // Its bar clicked on the text lane, then Delete.
    auto* lane = window.findChild<VideoTextTimelineLane*>();
    ASSERT_TRUE(lane);
    ASSERT_TRUE(waitUntil([&] { return lane->isVisible() && lane->bar(added.id); }));
    {
        EffectTimelineInterval& bar = *lane->bar(added.id);
        test::clickAt(bar.mapToGlobal(bar.barRect().center().toPoint()));
    }
    ASSERT_TRUE(waitUntil([&] { return editing.selectedVideoTextID() == added.id; }));
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(800);
    screenshot(QStringLiteral("8-selected"));
    const std::size_t beforeDelete = model->undoCount();
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(waitUntil([&] { return journey.texts().empty(); }));
    EXPECT_EQ(model->undoCount(), beforeDelete + 1);
    EXPECT_FALSE(editing.isEditingVideoText.get());
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_TRUE(waitUntil([&] { return !lane->bar(added.id); }));
    pausedAt(12);
    EXPECT_TRUE(waitUntil(drawsNoText)) << report();
    std::cout << "deleted: " << report() << '\n';
    screenshot(QStringLiteral("9-deleted"));
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    ASSERT_TRUE(waitUntil([&] { return !model->isProjectDirty.get(); }));
    EXPECT_TRUE(savedJson(path).value(QStringLiteral("videoTexts")).toArray().isEmpty());
}

// Runs in a child process on the virtual screen. A project with a tracked text whose track was
// measured on the frame as the first project shows it, before the auto zoom the project now has
// over the text was added, is written and opened through the open panel: the export page
// refuses it with the stale tracking message, and neither its button nor Ctrl+E opens a panel.
TEST(TextInsertionScene, AStaleTrackedTextStopsTheExport) {
    if (qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP() << "run by TextInsertionJourney on a virtual screen";
    TextJourneyWindow journey;
    ASSERT_NO_FATAL_FAILURE(journey.open());
    EditorViewModel* model = journey.model.get();
    MainWindow& window = journey.window;
    VideoTextEditing& editing = journey.editing();

    const QString fitting = editing.videoTextContextSignature();
    ASSERT_EQ(fitting.size(), 64);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stalePath = folder.filePath(QStringLiteral("трекинг.morvane"));
    {
        VideoTextOverlay tracked;
        tracked.text = QStringLiteral("Следом");
        tracked.start = 2;
        tracked.end = 8;
        tracked.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
        tracked.trackingSamples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                                           {20, 0.6, 0.5, true, std::nullopt}};
        tracked.trackingContextSignature = fitting;
        VideoAutoZoom zoom;
        zoom.start = 3;
        zoom.end = 6;
        zoom.scale = 1.5;
        EffectRecords records;
        records.videoTexts = {tracked};
        records.autoZooms = {zoom};
        const EditorProject project =
            test::journeyProject(*model->sourceURL.get(), QStringLiteral("Трекинг"), records, 20);
        ProjectFile::write(stalePath, QByteArray::fromStdString(project.fileText()));
    }
    test::answerOpenPanel(stalePath, QStringLiteral("text-insertion-stale-1-open-panel"));
    xdotool({"key", "--clearmodifiers", "ctrl+o"});
    ASSERT_TRUE(waitUntil([&] { return model->projectURL.get() == stalePath; }));
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    ASSERT_EQ(journey.texts().size(), 1u);
    EXPECT_NE(editing.videoTextContextSignature(), fitting) << "the zoom is part of the frame";
    EXPECT_FALSE(editing.videoTextValidContextIDs().contains(journey.texts()[0].id));
    EXPECT_TRUE(journey.texts()[0].trackingBox) << "the track is kept for a new measurement";

    // The inspector's export button opens the export page with the refusal.
    UnwantedPanels panels;
    auto* openExport = window.findChild<QWidget*>(QStringLiteral("inspectorExportButton"));
    ASSERT_NE(openExport, nullptr);
    ASSERT_TRUE(waitUntil([&] { return openExport->isVisible() && openExport->isEnabled(); }));
    test::clickWidget(*openExport);
    auto* page = window.findChild<ExportSection*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
    const QString message = QStringLiteral(
        "Трекинг текста не рассчитан для этого диапазона или раскладки. Выберите объект заново в "
        "разделе «Текст».");
    QStringList shownIssues;
    ASSERT_TRUE(waitUntil([&] {
        shownIssues.clear();
        for (int index = 0; index < page->issueCount(); ++index)
            if (page->issueLine(index).isVisible())
                shownIssues << page->issueLine(index).text();
        return shownIssues.contains(message);
    })) << shownIssues.join(u'\n').toStdString();
    EXPECT_EQ(shownIssues, QStringList{message});
    EXPECT_FALSE(model->exporting().canExport());
    EXPECT_FALSE(page->exportButton().isEnabled());
    EXPECT_FALSE(page->batchButton().isEnabled()) << "the fragment holds the same text";
    ASSERT_TRUE(waitUntil([&] { return journey.settled(); }));
    test::runEventsFor(1000);
    screenshot(QStringLiteral("stale-2-refused"));

    // Neither the button nor Ctrl+E exports. A frame step after them shows that the window
    // has taken both.
    test::clickAt(test::screenCentre(page->exportButton()));
    const double playhead = model->currentTime.get();
    xdotool({"key", "--clearmodifiers", "ctrl+e"});
    xdotool({"key", "--clearmodifiers", "Right"});
    ASSERT_TRUE(waitUntil([&] { return model->currentTime.get() > playhead; }));
    test::runEventsFor(500);
    EXPECT_EQ(panels.count(), 0);
    EXPECT_FALSE(model->isExporting.get());
    EXPECT_FALSE(model->exporting().exportTask());

    // The refusal's button leads to the text section, where the text is chosen again.
    QPushButton* toText = nullptr;
    for (int index = 0; index < page->issueCount(); ++index)
        if (page->issueLine(index).text() == message)
            toText = &page->issueButton(index);
    ASSERT_NE(toText, nullptr);
    EXPECT_EQ(toText->text(), QStringLiteral("Перейти к тексту"));
    test::clickWidget(*toText);
    ASSERT_TRUE(waitUntil([&] { return model->activeInspectorKey == InspectorSection::text; }));
    test::runEventsFor(800);
    screenshot(QStringLiteral("stale-3-text-section"));
}

TEST(TextInsertionJourney, ATextFromThePlusMenuIsUndoneRedoneSavedReopenedAndDeleted) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     test::journeyProject(longVideo(), QStringLiteral("Лекция"), {}, 20),
                     QStringLiteral("TextInsertionScene.PlusMenuUndoRedoSaveReopenAndDelete"));
}

TEST(TextInsertionJourney, AnExportWithAStaleTrackedTextIsRefusedWithItsMessage) {
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    test::runJourney(projectVariable,
                     test::journeyProject(longVideo(), QStringLiteral("Лекция"), {}, 20),
                     QStringLiteral("TextInsertionScene.AStaleTrackedTextStopsTheExport"));
}

} // namespace
} // namespace morvane
