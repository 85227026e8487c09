#include "support/ImageComparison.h"
#include "timeline/views/KeyframeLane.h"
#include "timeline/views/TimelineRuler.h"
#include "timeline/views/TimelineSpanTags.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace morvane {
namespace {

using test::grabbed;
using test::samePixels;

// Tags at fractions of a point, with and without a length, one selected; moved by `dx`.
std::vector<TimelineSpanTags::Tag> tags(double dx) {
    std::vector<TimelineSpanTags::Tag> made;
    const double lefts[] = {0.25, 141.6, 300.5, 512, 733.37};
    for (std::size_t i = 0; i < std::size(lefts); ++i) {
        TimelineSpanTags::Tag tag;
        tag.rect = QRectF(lefts[i] + dx, 2.5, i == 3 ? 8 : 120.4, 18);
        tag.name = QStringLiteral("Часть %1").arg(i + 1);
        if (i % 2 == 0)
            tag.detail = QStringLiteral("00:0%1.5").arg(i);
        tag.selected = i == 2;
        made.push_back(tag);
    }
    return made;
}

// The ruler, the keyframe lane and the part tags copy their kept pictures where they repaint
// (a cursor passing over them repaints slivers): whole and in slivers, and after the tags moved
// by whole points (their pictures kept) or by a fraction (drawn again), they show the pixels a
// fresh widget draws.
TEST(PlacedPicture, LanesCopyingTheirKeptPicturesShowWhatAFreshDrawingShows) {
    const QSize size(900, 24);
    const std::vector<QRect> slivers{QRect(0, 0, 3, 24), QRect(140, 0, 3, 24), QRect(305, 0, 2, 24),
                                     QRect(512, 0, 4, 24), QRect(897, 0, 3, 24)};
    struct Lane {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        // Puts the widget in its state `step`; the states the lane goes through in turn.
        std::function<void(QWidget&, int step)> set;
        int steps = 1;
    };
    const Lane lanes[] = {
        {"ruler",
         [] {
             auto ruler = std::make_unique<TimelineRuler>();
             std::vector<TimelineRulerTick> ticks;
             for (int i = 0; i <= 30; ++i)
                 ticks.push_back({i / 30.0, i * 2.0, i * 2.0});
             ruler->setTicks(ticks, false);
             return ruler;
         },
         [](QWidget&, int) {}},
        {"keyframe lane",
         [] {
             auto lane = std::make_unique<KeyframeLane>();
             lane->setKeyframes({0, 8.3, 16.6, 24.9, 33.2, 41.5, 49.8, 58.1}, 60);
             return lane;
         },
         [](QWidget&, int) {}},
        {"part tags", [] { return std::make_unique<TimelineSpanTags>(); },
         [](QWidget& widget, int step) {
             const double moves[] = {0, 3, 3.5, 0};
             static_cast<TimelineSpanTags&>(widget).setTags(tags(moves[step]));
         },
         4},
    };
    for (const Lane& lane : lanes) {
        SCOPED_TRACE(lane.name);
        const std::unique_ptr<QWidget> kept = lane.make();
        kept->resize(size);
        for (int step = 0; step < lane.steps; ++step) {
            SCOPED_TRACE(step);
            const std::unique_ptr<QWidget> fresh = lane.make();
            fresh->resize(size);
            lane.set(*fresh, step);
            const QImage expected = grabbed(*fresh, fresh->rect());
            lane.set(*kept, step);
            // Drawn once, then copied.
            for (int time = 0; time < 2; ++time)
                EXPECT_TRUE(samePixels(grabbed(*kept, kept->rect()), expected));
            for (const QRect& sliver : slivers)
                EXPECT_TRUE(samePixels(grabbed(*kept, sliver), expected.copy(sliver)))
                    << sliver.x() << " " << sliver.width();
        }
    }
}

} // namespace
} // namespace morvane
