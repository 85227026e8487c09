#include "speed/views/VideoSpeedTimelineLane.h"

#include "audio/editing/VideoAudioEditing.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/PointerEvents.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/Uuid.h"
#include "speed/SpeedPreviewStandIn.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedCurveGlyph.h"
#include "speed/views/VideoSpeedEnvelopeBand.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/views/TimelineLaneRows.h"

#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

QUuid idOf(int n) {
    return *Uuid::parse(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
}

VideoSpeedEffect effectOf(int n, double start, double end, double rate = 2) {
    VideoSpeedEffect effect;
    effect.id = idOf(n);
    effect.start = start;
    effect.end = end;
    effect.rate = rate;
    return effect;
}

TimelineLane::Rows idRows(std::vector<std::vector<int>> numbers) {
    TimelineLane::Rows rows;
    for (const auto& row : numbers) {
        rows.emplace_back();
        for (const int n : row)
            rows.back().push_back(idOf(n));
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The glyph and the band's drawing

TEST(VideoSpeedCurveGlyph, ThirtyThreePointsRisingOrFallingAcrossTheRectangle) {
    const QRectF rect(10, 20, 64, 32);
    const QPainterPath falling = VideoSpeedCurveGlyph{VideoSpeedCurve::easeIn, true}.path(rect);
    ASSERT_EQ(falling.elementCount(), 33);
    EXPECT_EQ(QPointF(falling.elementAt(0)), QPointF(10, 20));  // top left
    EXPECT_EQ(QPointF(falling.elementAt(32)), QPointF(74, 52)); // bottom right
    // Flat at the start: the first step drops by (1/32)² of the height.
    EXPECT_NEAR(falling.elementAt(1).y - 20, 32.0 / 1024, 1e-9);
    EXPECT_NEAR(falling.elementAt(1).x, 12, 1e-9);
    EXPECT_NEAR(falling.elementAt(16).y, 20 + 8, 1e-9);

    const QPainterPath rising = VideoSpeedCurveGlyph{VideoSpeedCurve::easeOut, false}.path(rect);
    EXPECT_EQ(QPointF(rising.elementAt(0)), QPointF(10, 52));  // bottom left
    EXPECT_EQ(QPointF(rising.elementAt(32)), QPointF(74, 20)); // top right
    EXPECT_NEAR(rising.elementAt(16).y, 52 - 32 * 0.75, 1e-9);
}

// The band drawn alone on a transparent canvas of the lane's width.
QImage drawn(const VideoSpeedEffect& effect, double duration, int width = 300,
             std::optional<VideoSpeedEnvelopePresentation> envelope = std::nullopt) {
    QImage image(width, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    VideoSpeedEnvelopeBand::draw(painter, QSizeF(width, 18), effect,
                                 envelope.value_or(VideoSpeedEnvelopePresentation(effect)),
                                 duration);
    return image;
}

// The columns [from, to) that hold a drawn pixel.
std::vector<int> paintedColumns(const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) {
                columns.push_back(x);
                break;
            }
    return columns;
}

// The most opaque pixel of the drawing: a point of the rate curve.
QColor strongest(const QImage& image) {
    QColor best(Qt::transparent);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > best.alpha())
                best = c;
        }
    return best;
}

TEST(VideoSpeedEnvelopeBand, DrawsInsideTheBarOnlyWhenItIsWiderThan12Points) {
    VideoSpeedEffect effect = effectOf(1, 1, 2);
    effect.rampIn = 0.3;
    effect.rampOut = 0.3;
    // 30 s on 300 points: the bar is 10 points wide, and nothing shows.
    EXPECT_TRUE(paintedColumns(drawn(effect, 30)).empty());
    // 12 points exactly: still nothing.
    EXPECT_TRUE(paintedColumns(drawn(effect, 25)).empty());
    // 10 s: 30 points from 30 to 60, drawn between the 6-point insets.
    const std::vector<int> columns = paintedColumns(drawn(effect, 10));
    ASSERT_FALSE(columns.empty());
    EXPECT_GE(columns.front(), 35);
    EXPECT_LE(columns.back(), 54);

    // A timeline of no length maps with 0.001 s: [0, 0.0005] is half the lane.
    const std::vector<int> tiny = paintedColumns(drawn(effectOf(1, 0, 0.0005), 0));
    ASSERT_FALSE(tiny.empty());
    EXPECT_GE(tiny.front(), 5);
    EXPECT_LE(tiny.back(), 144);
}

TEST(VideoSpeedEnvelopeBand, AnEnabledCurveIsOrangeAndADisabledOneGrey) {
    VideoSpeedEffect effect = effectOf(1, 0, 10);
    effect.rampIn = 3;
    const QColor on = strongest(drawn(effect, 10));
    const QColor orange = EditorTheme::systemOrange();
    EXPECT_NEAR(on.red(), orange.red(), 4);
    EXPECT_NEAR(on.green(), orange.green(), 4);
    EXPECT_NEAR(on.blue(), orange.blue(), 4);
    effect.enabled = false;
    const QColor off = strongest(drawn(effect, 10));
    EXPECT_GT(off.alpha(), 100);
    EXPECT_NEAR(off.red(), off.blue(), 4);
    EXPECT_NEAR(off.red(), off.green(), 4);
}

// The columns crossed by a vertical line: at least 6 of the 18 rows strongly drawn (the curve
// and the normal-speed line cross a column in 3 rows at most, the shading is faint).
std::vector<int> lineColumns(const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        int strong = 0;
        for (int y = 0; y < image.height(); ++y)
            strong += qAlpha(image.pixel(x, y)) >= 100 ? 1 : 0;
        if (strong >= 6)
            columns.push_back(x);
    }
    return columns;
}

TEST(VideoSpeedEnvelopeBand, ARampBoundOnTheEffectsEdgeDrawsNoLine) {
    // 0…10 s on 300 points: the entry ends at 2 s (x 60), the exit starts at 7 s (x 210).
    VideoSpeedEffect inner = effectOf(1, 0, 10, 1.5);
    inner.rampIn = 2;
    inner.rampOut = 3;
    const std::vector<int> both = lineColumns(drawn(inner, 10));
    ASSERT_FALSE(both.empty());
    EXPECT_GE(both.front(), 59);
    EXPECT_LE(both.back(), 210);
    EXPECT_TRUE(std::all_of(both.begin(), both.end(),
                            [](int x) { return x == 59 || x == 60 || x == 209 || x == 210; }));

    // An exit over the whole effect starts on its start; an entry over it ends on its end.
    VideoSpeedEffect exiting = effectOf(1, 0, 10);
    exiting.rampOut = 10;
    ASSERT_TRUE(VideoSpeedEnvelopePresentation(exiting).exit);
    EXPECT_DOUBLE_EQ(VideoSpeedEnvelopePresentation(exiting).exit->start, 0);
    EXPECT_TRUE(lineColumns(drawn(exiting, 10)).empty());
    VideoSpeedEffect entering = effectOf(1, 0, 10);
    entering.rampIn = 10;
    EXPECT_DOUBLE_EQ(VideoSpeedEnvelopePresentation(entering).entry->end, 10);
    EXPECT_TRUE(lineColumns(drawn(entering, 10)).empty());
}

// ---------------------------------------------------------------------------------------------
// The lane on a real editor

// The lane with the standard 3 s, 30 fps fixture, 300 points wide (100 points a second). The
// rows come from the panel's own cache with the lane's gesture, as the panel passes them.
class VideoSpeedTimelineLaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        ASSERT_TRUE(folder.isValid());
        const QString source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        test::skipSpeedPreviews(model.componentRegistry().get<VideoSpeedEditing>());
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
        lane = std::make_unique<VideoSpeedTimelineLane>(model, speed());
        lane->resize(300, 120);
        lane->show();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    VideoSpeedEditing& speed() { return model.componentRegistry().get<VideoSpeedEditing>(); }
    VideoSpeedEffect stored(int n) {
        for (const VideoSpeedEffect& effect : speed().selectionSpeedEffects())
            if (effect.id == idOf(n))
                return effect;
        ADD_FAILURE() << "no effect " << n;
        return {};
    }
    void arrange(std::vector<VideoSpeedEffect> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                                  CowVector<VideoSpeedEffect>(std::move(list)));
        model.syncSelectedSegment();
        refresh();
    }
    // What the panel does on each refresh.
    void refresh() {
        const TimelineLane registered = VideoSpeedTimelineLane::registration(model, speed());
        const bool adjusting =
            model.activity().active(EditorActivity::Kind::gesture).contains(registered.gesture);
        lane->setRows(rowCache.update(registered.items(model), registered.packing, adjusting));
        height = registered.height(model, rowCache.rows());
    }
    EffectTimelineInterval& bar(int n) {
        EffectTimelineInterval* found = lane->bar(idOf(n));
        if (!found)
            throw std::runtime_error("no bar");
        return *found;
    }

    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    std::unique_ptr<VideoSpeedTimelineLane> lane;
    TimelineLaneRows rowCache;
    double height = 0;
};

TEST_F(VideoSpeedTimelineLaneTest, BarsAreOrangeTitledAndTheSelectedOneLiesOnTop) {
    arrange({});
    EXPECT_EQ(height, 0);
    VideoSpeedEffect off = effectOf(3, 1.2, 1.8, 0.5);
    off.enabled = false;
    arrange({effectOf(1, 0.5, 1.5), effectOf(2, 1.6, 2.5, 0.75), off});
    EXPECT_EQ(rowCache.rows(), idRows({{1, 2}, {3}}));
    EXPECT_EQ(height, 2 * 38 + 3);
    EXPECT_EQ(lane->accessibleName(), QStringLiteral("Дорожки скорости"));
    EXPECT_EQ(bar(3).parentWidget()->accessibleName(), QStringLiteral("Дорожка скорости 2"));
    const EffectTimelineInterval::Parameters& first = bar(1).parameters();
    EXPECT_EQ(first.title, QStringLiteral("Ускорение · 2,00×"));
    EXPECT_EQ(bar(2).parameters().title, QStringLiteral("Замедление · 0,75×"));
    EXPECT_EQ(first.icon, QStringLiteral("speedometer"));
    EXPECT_EQ(first.color, EditorTheme::systemOrange());
    EXPECT_EQ(first.height, 34);
    EXPECT_EQ(first.labelHeight, 16);
    EXPECT_DOUBLE_EQ(first.minimumDuration, model.frameDuration());
    EXPECT_FALSE(bar(3).parameters().enabled);
    // The band lies over the bar's bottom 18 points, across its span.
    VideoSpeedEnvelopeBand* band = lane->band(idOf(1));
    ASSERT_TRUE(band);
    const double pointsPerSecond = 300 / model.duration();
    EXPECT_EQ(band->geometry(),
              QRect(int(std::floor(0.5 * pointsPerSecond)), 16,
                    int(std::ceil(1.5 * pointsPerSecond)) - int(std::floor(0.5 * pointsPerSecond)),
                    18));
    EXPECT_TRUE(band->envelope().points == VideoSpeedEnvelopePresentation(stored(1)).points);

    // A click selects; the selected bar is raised above the others of its row.
    const QPointF centre = bar(1).barRect().center();
    test::press(bar(1), centre);
    test::release(bar(1), centre);
    EXPECT_EQ(speed().selectedSpeedEffectID(), idOf(1));
    refresh();
    EXPECT_TRUE(bar(1).parameters().selected);
    const QObjectList siblings = bar(1).parentWidget()->children();
    EXPECT_EQ(siblings.indexOf(&bar(1)), siblings.size() - 1);

    // An id without an effect leaves its place empty.
    lane->setRows(idRows({{9, 2}}));
    EXPECT_EQ(lane->bar(idOf(9)), nullptr);
    EXPECT_EQ(lane->bar(idOf(1)), nullptr);
    EXPECT_NE(lane->bar(idOf(2)), nullptr);
}

TEST_F(VideoSpeedTimelineLaneTest, ADraggedBarKeepsItsRowUntilReleaseAndIsOneUndoStep) {
    arrange({effectOf(1, 0.5, 1.0), effectOf(2, 2.0, 2.5)});
    // The first effect switched off, so that the second may move over it.
    VideoSpeedEffect off = stored(1);
    off.enabled = false;
    arrange({off, stored(2)});
    ASSERT_EQ(rowCache.rows(), idRows({{1, 2}}));
    const std::size_t undos = model.undoCount();
    EffectTimelineInterval& second = bar(2);
    const QPointF from = second.barRect().center();
    test::press(second, from);
    test::move(second, from - QPointF(60, 0));
    test::move(second, from - QPointF(120, 0));
    refresh();
    EXPECT_NEAR(stored(2).start, 0.8, 1e-6);
    EXPECT_EQ(rowCache.rows(), idRows({{1, 2}})); // overlapping meanwhile
    test::release(second, from - QPointF(120, 0));
    refresh();
    EXPECT_EQ(rowCache.rows(), idRows({{1}, {2}}));
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    EXPECT_NEAR(stored(2).start, 2.0, 1e-6);
}

TEST_F(VideoSpeedTimelineLaneTest, ABodyDragStopsAgainstAnEnabledNeighbour) {
    arrange({effectOf(1, 0.5, 1.0), effectOf(2, 2.0, 2.5)});
    EffectTimelineInterval& second = bar(2);
    const QPointF from = second.barRect().center();
    test::drag(second, from, from - QPointF(180, 0));
    refresh();
    // The body stops at the neighbour's end with its length kept.
    EXPECT_NEAR(stored(2).start, 1.0, 1e-6);
    EXPECT_NEAR(stored(2).end, 1.5, 1e-6);
    EXPECT_EQ(rowCache.rows(), idRows({{1, 2}}));

    // The end grip: trimmed to the right by 60 points, up to the timeline's end.
    const QPointF grip = bar(2).gripRect(1).center();
    test::drag(bar(2), grip, grip + QPointF(60, 0));
    refresh();
    EXPECT_NEAR(stored(2).end, 2.1, 1e-6);
    refresh();
    test::drag(bar(2), bar(2).gripRect(1).center(), bar(2).gripRect(1).center() + QPointF(500, 0));
    EXPECT_NEAR(stored(2).end, model.duration(), 1e-6);
}

} // namespace
} // namespace morvane
