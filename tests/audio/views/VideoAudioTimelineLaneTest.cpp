#include "audio/views/VideoAudioTimelineLane.h"

#include "audio/LiveMixerFixtures.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioSlipHandle.h"
#include "audio/views/VideoAudioWaveformView.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::clipOf;
using test::waitUntil;

TimelineLane::Rows idRows(std::vector<std::vector<int>> numbers) {
    TimelineLane::Rows rows;
    for (const auto& row : numbers) {
        rows.emplace_back();
        for (const int n : row)
            rows.back().push_back(test::clipID(n));
    }
    return rows;
}

TEST(VideoAudioTimelineLaneRows, ClipsGoIntoTheFirstRowThatEndsByTheirStart) {
    struct Case {
        const char* what;
        std::vector<VideoAudioClip> clips;
        std::vector<std::vector<int>> rows;
    };
    const Case cases[] = {
        {"a chain of overlaps",
         {clipOf(1, 0, 6), clipOf(2, 3, 9), clipOf(3, 6, 12)},
         {{1, 3}, {2}}},
        {"half a microsecond early shares the row",
         {clipOf(1, 0, 6), clipOf(2, 5.9999995, 8)},
         {{1, 2}}},
        {"ten microseconds early does not", {clipOf(1, 0, 6), clipOf(2, 5.99999, 8)}, {{1}, {2}}},
        {"equal starts by their ends", {clipOf(1, 0, 5), clipOf(2, 0, 3)}, {{2}, {1}}},
        {"equal clips keep their order", {clipOf(2, 0, 3), clipOf(1, 0, 3)}, {{2}, {1}}},
        {"the row's end is its last clip's",
         {clipOf(1, 0, 10), clipOf(2, 10, 12), clipOf(3, 11, 20)},
         {{1, 2}, {3}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VideoAudioTimelineLane::rows(c.clips), idRows(c.rows));
    }
}

TEST(VideoAudioTimelineLaneRows, TheSidechainBandIsTheIntervalInsideTheSelectedClip) {
    const auto ducked = [](std::optional<VideoAudioDuckingInterval> interval, bool enabled) {
        VideoAudioClip clip = clipOf(1, 5, 20, 30);
        clip.ducking.enabled = enabled;
        clip.ducking.interval = interval;
        return clip;
    };
    struct Case {
        const char* what;
        std::optional<VideoAudioClip> clip;
        std::optional<VideoAudioDuckingInterval> band;
    };
    const Case cases[] = {
        {"the overlap", ducked(VideoAudioDuckingInterval{2, 30}, true),
         VideoAudioDuckingInterval{5, 20}},
        {"inside", ducked(VideoAudioDuckingInterval{8, 9}, true), VideoAudioDuckingInterval{8, 9}},
        {"no interval", ducked(std::nullopt, true), std::nullopt},
        {"ducking off", ducked(VideoAudioDuckingInterval{2, 30}, false), std::nullopt},
        {"touching the end", ducked(VideoAudioDuckingInterval{20, 25}, true), std::nullopt},
        {"before", ducked(VideoAudioDuckingInterval{0, 5}, true), std::nullopt},
        {"nothing selected", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VideoAudioTimelineLane::sidechainRange(c.clip), c.band);
    }
    EXPECT_EQ(VideoAudioTimelineLane::laneHeight(0, false), 0);
    EXPECT_EQ(VideoAudioTimelineLane::laneHeight(1, false), 24);
    EXPECT_EQ(VideoAudioTimelineLane::laneHeight(2, false), 52);
    EXPECT_EQ(VideoAudioTimelineLane::laneHeight(2, true), 80);
}

// --- The visible part of a clip ---------------------------------------------------------------

VideoAudioWaveformView::Parameters partOf(VideoAudioClip clip, double duration, double width,
                                          std::optional<TimelineVisibleRange> viewport,
                                          std::optional<double> sourceDuration = std::nullopt) {
    VideoAudioWaveformView::Parameters parameters;
    if (sourceDuration)
        parameters.source =
            VideoAudioPCMSource{clip.sourcePath, 0, *sourceDuration, QStringLiteral("/cache/x.caf"),
                                QStringLiteral("x")};
    parameters.clip = std::move(clip);
    parameters.timelineDuration = duration;
    parameters.width = width;
    parameters.viewport = viewport;
    return parameters;
}

TEST(VideoAudioWaveformViewPart, OnlyTheClipsPartOnScreenIsDrawnAndAskedFor) {
    using View = VideoAudioWaveformView;
    // 30 s on 300 points; the clip [10, 20] plays its file from 5 s.
    const VideoAudioClip slipped = clipOf(1, 10, 20, 60, 5);
    EXPECT_FALSE(View::visiblePart(partOf(slipped, 30, 300, TimelineVisibleRange{0, 90}), 1));
    EXPECT_FALSE(View::visiblePart(partOf(slipped, 30, 0, std::nullopt), 1));

    const auto part =
        View::visiblePart(partOf(slipped, 30, 300, TimelineVisibleRange{150, 100}), 1);
    ASSERT_TRUE(part);
    EXPECT_DOUBLE_EQ(part->x0, 150);
    EXPECT_DOUBLE_EQ(part->x1, 200);
    EXPECT_EQ(part->columns, 50);
    EXPECT_NEAR(part->t0, 10, 1e-9);
    EXPECT_NEAR(part->t1, 15, 1e-9);
    EXPECT_FALSE(part->query); // no source

    // 4,096 columns at most.
    const auto wide = View::visiblePart(partOf(clipOf(1, 0, 30, 30), 30, 10000, std::nullopt), 2);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->columns, 4096);

    // Zoomed in to 1,000 points a second: the 0.3 s in view get a detail of the clip's own
    // frames 6…6.3 s.
    const auto close =
        View::visiblePart(partOf(slipped, 30, 30000, TimelineVisibleRange{11000, 300}, 60), 1);
    ASSERT_TRUE(close && close->query);
    EXPECT_NEAR(close->t0, 6, 1e-9);
    EXPECT_NEAR(close->t1, 6.3, 1e-9);
    EXPECT_EQ(close->query->retainedStart, 5 * 48000);
    EXPECT_EQ(close->query->retainedEnd, 15 * 48000);
    EXPECT_LE(close->query->window.start, std::int64_t(6 * 48000));
    EXPECT_GE(close->query->window.end, std::int64_t(6.3 * 48000));
    // More than 64 s on screen: the overview alone.
    const auto far =
        View::visiblePart(partOf(clipOf(1, 0, 100, 600), 100, 4000, std::nullopt, 600), 1);
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->query);
}

TEST(VideoAudioWaveformViewPart, TheLastDetailStaysUntilTheZoomGetsFiner) {
    using View = VideoAudioWaveformView;
    using Query = VideoAudioClipWaveforms::DetailQuery;
    const VideoAudioPCMSource source{QStringLiteral("/a.wav"), 0, 60, QStringLiteral("/a.caf"),
                                     QStringLiteral("a")};
    const Query loaded{source, 0, 480000, {0, 65536, 8}};
    TimelineWaveformDetail detail;
    detail.window = loaded.window;
    const View::LoadedDetail stored{loaded, std::make_shared<const TimelineWaveformDetail>(detail)};
    struct Case {
        const char* what;
        std::optional<Query> query;
        bool kept;
    };
    VideoAudioPCMSource other = source;
    other.cacheKey = QStringLiteral("b");
    const Case cases[] = {
        {"scrolled at the same zoom", Query{source, 0, 480000, {65536, 131072, 8}}, true},
        {"zoomed out", Query{source, 0, 480000, {0, 131072, 16}}, true},
        {"zoomed in", Query{source, 0, 480000, {0, 32768, 4}}, false},
        {"another retained range", Query{source, 48000, 480000, {0, 65536, 8}}, false},
        {"another file", Query{other, 0, 480000, {0, 65536, 8}}, false},
        {"no detail window any more", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(View::usableDetail(c.query, stored) != nullptr, c.kept);
    }
    EXPECT_FALSE(View::usableDetail(loaded, std::nullopt));
}

// --- On a real editor -------------------------------------------------------------------------

// The lane on a real editor with the standard 3 s, 30 fps fixture, 300 points wide (100 points
// a second). The rows come from the panel's own cache, with the lane's gesture, as the panel
// passes them; detail loads are answered by the test after a short wait.
class VideoAudioTimelineLaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        audio().prepareVideoAudioPreview = [] {};
        lane = std::make_unique<VideoAudioTimelineLane>(model, audio());
        lane->resize(300, 80);
        lane->show();
    }

    VideoAudioEditing& audio() { return model.componentRegistry().get<VideoAudioEditing>(); }
    std::vector<VideoAudioClip> clips() const {
        return model.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    }
    VideoAudioClip stored(int n) const {
        for (const VideoAudioClip& clip : clips())
            if (clip.id == test::clipID(n))
                return clip;
        ADD_FAILURE() << "no clip " << n;
        return {};
    }
    void arrange(std::vector<VideoAudioClip> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoAudioClip>(),
                                  CowVector<VideoAudioClip>(std::move(list)));
        model.syncSelectedSegment();
        refresh();
    }
    // What the panel does on each refresh.
    void refresh() {
        const TimelineLane registered = VideoAudioTimelineLane::registration(model, audio());
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
    }
    EffectTimelineInterval& bar(int n) {
        EffectTimelineInterval* found = lane->bar(test::clipID(n));
        if (!found)
            throw std::runtime_error("no bar");
        return *found;
    }
    QPointF centreOf(EffectTimelineInterval& interval) { return interval.barRect().center(); }

    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
    std::unique_ptr<VideoAudioTimelineLane> lane;
    TimelineLaneRows rowCache;
};

TEST_F(VideoAudioTimelineLaneTest, BarsShowTheRowsTheirTitlesAndTheSelectionOnTop) {
    VideoAudioClip unnamed = clipOf(3, 0.2, 0.4);
    unnamed.name = QStringLiteral("  \n");
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.6, 2.5), unnamed});
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Добавленные аудиодорожки"));
    EXPECT_EQ(bar(1).parameters().title, QStringLiteral("Клип 1"));
    EXPECT_EQ(bar(3).parameters().title, QStringLiteral("clip-3.wav"));
    EXPECT_EQ(bar(1).parameters().icon, QStringLiteral("waveform"));
    EXPECT_DOUBLE_EQ(bar(1).parameters().minimumDuration, model.frameDuration());
    EXPECT_EQ(bar(1).parentWidget(), bar(2).parentWidget());
    EXPECT_EQ(bar(1).parentWidget()->accessibleName(), QStringLiteral("Добавленное аудио 1"));

    // Every bar of a row is reached where its strip lies, whatever lies above it.
    const auto owner = [&](QPointF point) {
        QWidget* hit = lane->childAt(point.toPoint());
        while (hit && !qobject_cast<EffectTimelineInterval*>(hit))
            hit = hit->parentWidget();
        return hit;
    };
    EXPECT_EQ(owner(QPointF(100, 12)), &bar(1));
    EXPECT_EQ(owner(QPointF(200, 12)), &bar(2));

    // A click selects; the selected bar lies above the others of its row.
    test::press(bar(1), centreOf(bar(1)));
    test::release(bar(1), centreOf(bar(1)));
    EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(1));
    refresh();
    EXPECT_TRUE(bar(1).parameters().selected);
    const QObjectList siblings = bar(1).parentWidget()->children();
    EXPECT_EQ(siblings.indexOf(&bar(1)), siblings.size() - 1);

    // A stale id draws nothing; its row stays.
    lane->setRows(idRows({{9}}));
    EXPECT_EQ(lane->bar(test::clipID(1)), nullptr);
    EXPECT_EQ(lane->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);

    // Rows come and go with their clips; a bar whose row goes moves to its new row.
    lane->setRows(idRows({{1}, {2}}));
    EffectTimelineInterval* moved = &bar(2);
    EXPECT_EQ(moved->parentWidget()->accessibleName(), QStringLiteral("Добавленное аудио 2"));
    lane->setRows(idRows({{2}}));
    EXPECT_EQ(&bar(2), moved);
    EXPECT_EQ(moved->parentWidget()->accessibleName(), QStringLiteral("Добавленное аудио 1"));
    audio().removeVideoAudio(test::clipID(2));
    arrange({});
    test::runEventsFor(10);
    EXPECT_EQ(lane->bar(test::clipID(2)), nullptr);
    EXPECT_EQ(lane->band(), nullptr);
}

// The lane paints its bars and their waveforms itself, in one go: what it shows must be what the
// widgets showed when each painted itself (stacking, the bars cut to their strips, places).
TEST_F(VideoAudioTimelineLaneTest, TheLanePaintsItsBarsAsTheyWouldPaintThemselves) {
    // Two rows; a selected bar over the first; a short bar whose title runs past its strip.
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.0, 2.0), clipOf(3, 1.6, 1.7), clipOf(4, 2.1, 2.9)});
    audio().selectVideoAudio(test::clipID(1));
    refresh();
    ASSERT_EQ(rowCache.rows().size(), 2u);
    // The selected clip's slip handle is drawn by the lane too.
    ASSERT_TRUE(lane->waveform(test::clipID(1))->slipHandle());
    const std::vector<int> numbers{1, 2, 3, 4};
    const auto paintedBy = [&](bool lanePaints) {
        for (const int n : numbers) {
            bar(n).setDrawnByOwner(lanePaints);
            if (VideoAudioWaveformView* view = lane->waveform(test::clipID(n)))
                view->setDrawnByOwner(lanePaints);
        }
        return lane->grab().toImage();
    };
    const QImage own = paintedBy(false);
    const QImage lanes = paintedBy(true);
    EXPECT_EQ(lanes, own);
    // Bars were drawn at all: the strip of clip 4 differs from the empty second row under it.
    const QPoint inside = bar(4).barRect().center().toPoint() + bar(4).parentWidget()->pos();
    const QPoint beside =
        inside +
        QPoint(0, int(VideoAudioTimelineLane::rowHeight + VideoAudioTimelineLane::rowSpacing));
    ASSERT_TRUE(lanes.rect().contains(beside));
    // The lane is opaque on the timeline's colour: the gap between the rows shows it.
    const int gap = int(VideoAudioTimelineLane::rowHeight) + 1;
    EXPECT_EQ(lanes.pixel(inside.x(), gap), EditorTheme::surface().rgb());
    EXPECT_NE(lanes.pixel(inside), lanes.pixel(beside));

    // Drawn by the lane, a bar's repaints reach the lane: the bar itself takes none.
    bar(2).setDrawnByOwner(true);
    EXPECT_FALSE(bar(2).updatesEnabled());
    test::runEventsFor(10);
    struct Repaints : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } repaints;
    lane->installEventFilter(&repaints);
    EffectTimelineInterval::Parameters moved = bar(2).parameters();
    moved.selected = true;
    bar(2).setParameters(moved);
    test::runEventsFor(10);
    EXPECT_TRUE(repaints.region.contains(bar(2).barRect().center().toPoint() +
                                         bar(2).parentWidget()->pos()));
    lane->removeEventFilter(&repaints);
}

TEST_F(VideoAudioTimelineLaneTest, MovingABarIsOneUndoStepAndTheRowsWaitForTheRelease) {
    arrange({clipOf(1, 0.5, 1.5), clipOf(2, 1.6, 2.5)});
    ASSERT_EQ(rowCache.rows().size(), 1u);
    const std::size_t undos = model.undoCount();
    EffectTimelineInterval& second = bar(2);
    const QPointF from = centreOf(second);
    test::press(second, from);
    test::move(second, from - QPointF(30, 0));
    test::move(second, from - QPointF(50, 0));
    refresh();
    EXPECT_NEAR(stored(2).start, 1.1, 1e-6);
    EXPECT_NEAR(stored(2).end, 2.0, 1e-6);
    EXPECT_EQ(rowCache.rows().size(), 1u); // overlapping meanwhile
    test::release(second, from - QPointF(50, 0));
    refresh();
    EXPECT_EQ(rowCache.rows(), idRows({{1}, {2}}));
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_EQ(audio().selectedVideoAudioID(), test::clipID(2));
    model.undo();
    EXPECT_NEAR(stored(2).start, 1.6, 1e-6);
}

TEST_F(VideoAudioTimelineLaneTest, TheSidechainBandMovesTheDuckingInterval) {
    VideoAudioClip ducked = clipOf(1, 0.5, 2.0);
    ducked.ducking.enabled = true;
    ducked.ducking.interval = VideoAudioDuckingInterval{0.2, 2.8};
    arrange({ducked, clipOf(2, 2.1, 2.9)});
    EXPECT_EQ(lane->band(), nullptr); // nothing selected
    audio().selectVideoAudio(test::clipID(1));
    refresh();
    EffectTimelineInterval* band = lane->band();
    ASSERT_TRUE(band);
    EXPECT_EQ(band->objectName(), QStringLiteral("videoAudio.duckingInterval"));
    EXPECT_EQ(band->parameters().title, QStringLiteral("Сайдчейн · Клип 1"));
    EXPECT_DOUBLE_EQ(band->parameters().start, 0.5);
    EXPECT_DOUBLE_EQ(band->parameters().end, 2.0);
    EXPECT_TRUE(band->parameters().selected);
    EXPECT_FALSE(band->parameters().allowsSelectionDeletion);
    EXPECT_EQ(band->y(), 28);

    // Trimming the band's start: one step, the new range to the model.
    const std::size_t undos = model.undoCount();
    const QPointF grip = band->gripRect(-1).center();
    test::press(*band, grip);
    test::move(*band, grip + QPointF(30, 0));
    test::release(*band, grip + QPointF(30, 0));
    refresh();
    ASSERT_TRUE(stored(1).ducking.interval);
    EXPECT_NEAR(stored(1).ducking.interval->start, 0.8, 1e-6);
    EXPECT_NEAR(stored(1).ducking.interval->end, 2.0, 1e-6);
    EXPECT_EQ(model.undoCount(), undos + 1);

    // Ducking off: no band.
    VideoAudioClip off = stored(1);
    off.ducking.enabled = false;
    arrange({off, clipOf(2, 2.1, 2.9)});
    EXPECT_EQ(lane->band(), nullptr);
}

TEST_F(VideoAudioTimelineLaneTest, TheSlipHandleSlipsTheSelectedClipsSoundInOneStep) {
    // 100 points a second; the clip [0.5, 1.5] plays its 4 s file from 1 s.
    arrange({clipOf(1, 0.5, 1.5, 4, 1)});
    VideoAudioWaveformView* view = lane->waveform(test::clipID(1));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->slipHandle(), nullptr); // not selected
    audio().selectVideoAudio(test::clipID(1));
    refresh();
    VideoAudioSlipHandle* handle = view->slipHandle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->geometry().center().x() + 1, 100); // the middle of the whole clip
    EXPECT_EQ(handle->valueText(), QStringLiteral("00:00:01.000"));
    EXPECT_EQ(handle->accessibleName(), QStringLiteral("Сдвинуть содержимое аудио"));

    const std::size_t undos = model.undoCount();
    const QPointF centre(10, 10);
    test::press(*handle, centre);
    test::move(*handle, centre + QPointF(1, 0)); // under 2 points: nothing yet
    EXPECT_NEAR(stored(1).sourceOffset, 1, 1e-9);
    test::move(*handle, centre + QPointF(50, 0));
    EXPECT_NEAR(stored(1).sourceOffset, 0.5, 1e-6); // right: the sound moves right
    test::move(*handle, centre + QPointF(500, 0));
    EXPECT_NEAR(stored(1).sourceOffset, 0, 1e-9);
    test::move(*handle, centre - QPointF(500, 0));
    EXPECT_NEAR(stored(1).sourceOffset, 3, 1e-6); // source 4 s − clip 1 s
    test::release(*handle, centre - QPointF(500, 0));
    refresh();
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_NEAR(stored(1).start, 0.5, 1e-9); // the bar did not move
    EXPECT_EQ(handle->valueText(), QStringLiteral("00:00:03.000"));

    // Assistive steps of 0.1 s, each a closed gesture; at the maximum nothing moves.
    handle->accessibilityAdjust(true);
    EXPECT_NEAR(stored(1).sourceOffset, 3, 1e-6);
    handle->accessibilityAdjust(false);
    refresh();
    EXPECT_NEAR(stored(1).sourceOffset, 2.9, 1e-6);
    EXPECT_TRUE(model.activity().active(EditorActivity::Kind::gesture).isEmpty());
}

// A lone clip view, selected, on 30 s drawn 300 points wide (10 points a second), that logs
// its brackets and offsets; the clip [10, 20] plays its 60 s file from `offset`.
struct LoneView {
    LoneView(VideoAudioClipWaveforms& waveforms, double offset)
        : view(waveforms),
          parameters(partOf(clipOf(1, 10, 20, 60, offset), 30, 300, std::nullopt)) {
        view.onEditingChanged = [this](bool started) { log(started); };
        view.onSourceOffsetChange = [this](double moved) { offsets.push_back(moved); };
        parameters.selected = true;
        view.resize(300, 24);
        view.setParameters(parameters);
        view.show();
    }

    VideoAudioWaveformView view;
    VideoAudioWaveformView::Parameters parameters;
    test::EditingLog log;
    std::vector<double> offsets;
};

// The handle's drag ends exactly once however it ends.
TEST_F(VideoAudioTimelineLaneTest, ASlipEndsOnceWhenTheClipIsDeselectedOrTheViewDisabled) {
    for (const bool deselect : {true, false}) {
        SCOPED_TRACE(deselect ? "deselected" : "disabled");
        LoneView lone(audio().clipWaveforms(), 15);
        VideoAudioSlipHandle* handle = lone.view.slipHandle();
        ASSERT_TRUE(handle);
        test::press(*handle, {10, 10});
        test::move(*handle, {110, 10});
        ASSERT_EQ(lone.offsets, std::vector<double>{5}); // 100 points right: 10 s earlier
        if (deselect) {
            lone.parameters.selected = false;
            lone.view.setParameters(lone.parameters);
        } else {
            lone.view.setEnabled(false);
        }
        EXPECT_EQ(lone.log.began, 1);
        EXPECT_EQ(lone.log.ended, 1);
        test::release(*handle, {110, 10});
        lone.view.setEnabled(true);
        test::move(*handle, {150, 10});
        EXPECT_EQ(lone.log.began, 1);
        EXPECT_EQ(lone.log.ended, 1);
        EXPECT_EQ(lone.offsets.size(), 1u);
    }

    // The assistive increment at the maximum offset (60 − 10 s) still brackets its step.
    LoneView full(audio().clipWaveforms(), 50);
    ASSERT_TRUE(full.view.slipHandle());
    full.view.slipHandle()->accessibilityAdjust(true);
    EXPECT_EQ(full.offsets, std::vector<double>{50});
    EXPECT_EQ(full.log.began, 1);
    EXPECT_EQ(full.log.ended, 1);
    EXPECT_FALSE(full.log.nested);
}

TEST_F(VideoAudioTimelineLaneTest, TheHandleNeedsABarOf32Points) {
    VideoAudioWaveformView view(audio().clipWaveforms());
    // 30 s on 300 points; only a part of the clip is on screen.
    for (const auto& [length, shown] : {std::pair{3.1, false}, std::pair{3.2, true}}) {
        SCOPED_TRACE(length);
        VideoAudioWaveformView::Parameters parameters =
            partOf(clipOf(1, 10, 10 + length, 60), 30, 300, TimelineVisibleRange{0, 105});
        parameters.selected = true;
        const auto centre = VideoAudioWaveformView::handleCentre(parameters);
        EXPECT_EQ(centre.has_value(), shown);
        if (centre) {
            EXPECT_DOUBLE_EQ(centre->x(), 116);
        }
    }
}

// The detail of a zoomed clip is asked for its visible part, shown while the next scroll's
// window loads, and dropped on zooming in.
TEST_F(VideoAudioTimelineLaneTest, TheViewKeepsItsDetailWhileTheNextWindowLoads) {
    int loads = 0;
    bool answer = false;
    audio().clipWaveforms().loadDetail =
        [&](VideoAudioPCMSource, std::int64_t, std::int64_t, TimelineWaveformDetail::Window window,
            CancellationTokenPtr) -> QCoro::Task<TimelineWaveformDetail> {
        ++loads;
        while (!answer)
            co_await QCoro::sleepFor(5ms);
        TimelineWaveformDetail detail;
        detail.window = window;
        co_return detail;
    };
    VideoAudioWaveformView view(audio().clipWaveforms());
    // 30 s on 30,000 points.
    VideoAudioWaveformView::Parameters parameters =
        partOf(clipOf(1, 0, 30, 60), 30, 30000, TimelineVisibleRange{0, 300}, 60);
    view.resize(300, 24);
    view.setParameters(parameters);
    view.show();
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return view.drawing().detail != nullptr; }));
    answer = false;
    const QUuid revision = view.drawing().detail->revision;

    view.setViewport(TimelineVisibleRange{6000, 300});
    EXPECT_EQ(loads, 2);
    ASSERT_TRUE(view.drawing().detail);
    EXPECT_EQ(view.drawing().detail->revision, revision);

    // Twice as close: finer bins, the old detail goes at once.
    parameters.width = 60000;
    parameters.viewport = TimelineVisibleRange{12000, 300};
    view.setParameters(parameters);
    EXPECT_EQ(view.drawing().detail, nullptr);
    answer = true;
    ASSERT_TRUE(waitUntil([&] { return view.drawing().detail != nullptr; }));

    // Off screen: nothing drawn, the detail dropped.
    parameters.viewport = TimelineVisibleRange{60000 - 1, 1};
    parameters.clip.end = 20;
    view.setParameters(parameters);
    EXPECT_FALSE(view.storedDetail());
    EXPECT_EQ(view.drawing().columns, 0);
}

// A waveform whose bin i holds a level made from `first` + i alone, so that two waveforms cut
// from the same sound at different places agree where they overlap.
VideoAudioWaveform levels(std::int64_t first, int count, std::int64_t framesPerBin) {
    VideoAudioWaveform wave;
    wave.cacheKey = QStringLiteral("levels");
    wave.sampleRate = 48000;
    wave.frameCount = count * framesPerBin;
    wave.duration = double(wave.frameCount) / wave.sampleRate;
    for (int i = 0; i < count; ++i) {
        const float peak = 0.1f + 0.85f * float(std::abs(std::sin(double(first + i) * 0.37)));
        wave.bins.push_back({peak, peak * 0.6f});
    }
    return wave;
}

// Scrolling copies the columns kept from the last drawing where it can: what shows must be the
// drawing of a view that got that window afresh, from the overview and from the detail alike,
// with the clip's edge or the window's (off the pixel grid) on screen, after steps, jumps and a
// way back.
TEST_F(VideoAudioTimelineLaneTest, AScrolledWaveformShowsWhatAFreshOneShows) {
    audio().clipWaveforms().loadDetail =
        [](VideoAudioPCMSource, std::int64_t, std::int64_t, TimelineWaveformDetail::Window window,
           CancellationTokenPtr) -> QCoro::Task<TimelineWaveformDetail> {
        TimelineWaveformDetail detail;
        detail.window = window;
        const auto count = int((window.end - window.start) / window.framesPerBin);
        detail.parts.push_back(
            {window.start, window.start + std::int64_t(count) * window.framesPerBin,
             levels(window.start / window.framesPerBin, count, window.framesPerBin), 1});
        co_return detail;
    };
    const auto overview = std::make_shared<const VideoAudioWaveform>(levels(0, 6000, 480));
    struct Case {
        const char* what;
        double width;
        std::optional<double> source;
        std::vector<double> starts;
    };
    // 30 s; the clip [5.0037, 28] plays its 60 s file from 3 s.
    const Case cases[] = {
        {"the overview, 100 points a second",
         3000,
         std::nullopt,
         {450, 459, 468, 477, 486, 495, 504, 513, 900, 909, 1500, 1509, 1517.5, 1526.5, 470, 479,
          2650, 2700}},
        {"the detail, 1,000 points a second",
         30000,
         60,
         {4950, 4959, 4968, 5001, 5010, 5019, 5028, 5900, 5909, 5500, 5509, 4990}},
    };
    constexpr int shownWidth = 300;
    const auto shows = [](VideoAudioWaveformView& view, double start) {
        QImage image(shownWidth, int(VideoAudioWaveformView::height),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.draw(painter, QPoint(-int(start), 0),
                  QRect(int(start), 0, shownWidth, int(VideoAudioWaveformView::height)), 1);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoAudioWaveformView::Parameters parameters =
            partOf(clipOf(1, 5.0037, 28, 60, 3), 30, c.width,
                   TimelineVisibleRange{c.starts.front(), shownWidth}, c.source);
        parameters.waveform = overview;
        parameters.color = QColor(200, 60, 30);
        VideoAudioWaveformView scrolled(audio().clipWaveforms());
        scrolled.resize(int(c.width), int(VideoAudioWaveformView::height));
        scrolled.setParameters(parameters);
        scrolled.show();
        bool drewSomething = false;
        for (const double start : c.starts) {
            SCOPED_TRACE(start);
            scrolled.setViewport(TimelineVisibleRange{start, shownWidth});
            parameters.viewport = TimelineVisibleRange{start, shownWidth};
            VideoAudioWaveformView fresh(audio().clipWaveforms());
            fresh.resize(int(c.width), int(VideoAudioWaveformView::height));
            fresh.setParameters(parameters);
            fresh.show();
            if (c.source) {
                ASSERT_TRUE(waitUntil([&] { return fresh.drawing().detail != nullptr; }));
                ASSERT_TRUE(scrolled.drawing().detail);
            }
            // The fresh view's drawing as the shared waveform drawing paints it.
            const auto part = VideoAudioWaveformView::visiblePart(parameters, 1);
            ASSERT_TRUE(part);
            QImage expected(shownWidth, int(VideoAudioWaveformView::height),
                            QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::transparent);
            {
                QPainter painter(&expected);
                painter.translate(-int(start), 0);
                fresh.drawing().paint(painter, QRectF(part->x0, 0, part->x1 - part->x0,
                                                      VideoAudioWaveformView::height));
            }
            EXPECT_EQ(shows(fresh, start), expected);
            EXPECT_EQ(shows(scrolled, start), expected);
            drewSomething = drewSomething || expected != QImage(expected.size(), expected.format());
        }
        EXPECT_TRUE(drewSomething);
    }
}

// The lane copies a bar that meets no other bar, with its row and its waveform's columns, from a
// picture it keeps of them: across scrolls (on and off the pixel grid), at the row's rounded
// ends, beside bars that meet and after a bar changes, what it paints must be what the widgets
// paint themselves.
TEST_F(VideoAudioTimelineLaneTest, KeptBarsShowWhatTheWidgetsPaintThemselves) {
    // Row 1: clip 1 on the row's rounded start, clip 2 alone, clips 4 and 5 meeting; row 2:
    // clip 3 up to the row's rounded end.
    arrange({clipOf(1, 0, 0.9), clipOf(2, 1.2, 2.0), clipOf(3, 1.5, 2.95), clipOf(4, 2.05, 2.4),
             clipOf(5, 2.45, 2.9)});
    ASSERT_EQ(rowCache.rows().size(), 2u);
    const auto overview = std::make_shared<const VideoAudioWaveform>(levels(0, 6000, 32));
    const std::vector<int> numbers{1, 2, 3, 4, 5};
    const auto withWaveforms = [&] {
        for (const int n : numbers) {
            VideoAudioWaveformView* view = lane->waveform(test::clipID(n));
            ASSERT_TRUE(view);
            VideoAudioWaveformView::Parameters parameters = view->parameters();
            parameters.waveform = overview;
            view->setParameters(parameters);
        }
    };
    // The whole lane, or a stretch of it cut through bars (a repaint of part of the lane).
    const auto paintedBy = [&](bool lanePaints, std::optional<QRect> stretch = std::nullopt) {
        for (const int n : numbers) {
            bar(n).setDrawnByOwner(lanePaints);
            lane->waveform(test::clipID(n))->setDrawnByOwner(lanePaints);
        }
        if (!stretch)
            return lane->grab().toImage();
        QImage image(lane->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        lane->render(&image, QPoint(), QRegion(*stretch));
        return image;
    };
    const auto compare = [&] {
        const QImage lanes = paintedBy(true);
        const QImage own = paintedBy(false);
        EXPECT_EQ(lanes, own);
        const QRect stretch(37, 0, 101, lane->height());
        EXPECT_EQ(paintedBy(true, stretch), paintedBy(false, stretch));
        // Leaves the lane drawing its bars, with its pictures as the last paint left them.
        paintedBy(true);
        return lanes;
    };
    withWaveforms();
    const QImage whole = compare();
    // The columns were drawn: clip 2's middle differs from its bar without them.
    const QPoint middle = bar(2).barRect().center().toPoint() + bar(2).parentWidget()->pos();
    lane->setViewport(TimelineVisibleRange{0, 100});
    EXPECT_NE(compare().pixel(middle), whole.pixel(middle));
    for (const double start : {9.0, 18.0, 27.0, 55.0, 131.5, 140.0, 149.0, 158.0, 200.0, 0.0}) {
        SCOPED_TRACE(start);
        lane->setViewport(TimelineVisibleRange{start, 150});
        compare();
    }
    // A bar that changes is drawn anew: selected, with its handle.
    audio().selectVideoAudio(test::clipID(2));
    refresh();
    withWaveforms();
    ASSERT_TRUE(lane->waveform(test::clipID(2))->slipHandle());
    compare();
    lane->setViewport(TimelineVisibleRange{100, 150});
    compare();
}

} // namespace
} // namespace morvane
