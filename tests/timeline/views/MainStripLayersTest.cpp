#include "timeline/views/MainStripLayers.h"

#include "controls/EditorTheme.h"
#include "support/ImageComparison.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace morvane {
namespace {

using test::grabbed;
using test::samePixels;

using Outline = MainStripLayers::State::Outline;

// `count` parts side by side over `width` points, part `selected` (if any) selected.
std::vector<Outline> parts(double width, int count, int selected = -1) {
    std::vector<Outline> outlines;
    for (int i = 0; i < count; ++i)
        outlines.push_back({width * i / count, width * (i + 1) / count, i == selected});
    return outlines;
}

// The outlines drawn the plain way over `beneath`: every one under the strip's rounded clip,
// plain ones first, the selected one over them.
QImage plainOutlines(QImage beneath, const std::vector<Outline>& outlines) {
    QPainter painter(&beneath);
    const double h = beneath.height();
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(beneath.rect()), 8, 8);
    painter.setClipPath(rounded);
    for (const bool selected : {false, true}) {
        std::vector<QRectF> rects;
        const double lineWidth = selected ? 2 : 1;
        for (const Outline& outline : outlines) {
            if (outline.selected != selected)
                continue;
            const double partWidth = std::max(outline.x1 - outline.x0, 1.0);
            const double left = outline.x0 + (outline.x1 - outline.x0 - partWidth) / 2;
            rects.push_back(
                QRectF(left, 0, partWidth, h)
                    .adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2));
        }
        painter.setPen(selected ? QPen(EditorTheme::accent(), 2)
                                : QPen(QColor(255, 255, 255, int(0.35 * 255)), 1));
        painter.drawRects(rects.data(), int(rects.size()));
    }
    return beneath;
}

// The outlines lie over everything else the layers draw; however they are batched, every
// pixel must come out as the plain drawing gives it, whole and in a repainted sliver.
TEST(MainStripLayers, OutlinesDrawTheSamePixelsAsThePlainDrawing) {
    struct Case {
        const char* name;
        std::vector<Outline> outlines;
    };
    const double w = 1920;
    std::vector<Case> cases{
        {"4,096 parts narrower than a point", parts(w, 4096)},
        {"4,096 parts, one selected", parts(w, 4096, 2000)},
        {"the first and last parts selected near the corners", parts(w, 4096, 0)},
        {"a few wide parts", parts(w, 7, 6)},
        // The middle sliver lies between the selected part's sides, and the band's.
        {"a wide part selected around the middle sliver", parts(w, 7, 3)},
        {"parts ending at a fraction of a point", parts(w - 0.37, 333, 100)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        MainStripLayers layers;
        layers.resize(int(w), 69);
        MainStripLayers::State state;
        state.inX = 300.25;
        state.outX = 1700.5;
        layers.setState(state);
        const QImage beneath = grabbed(layers, layers.rect());
        state.outlines = each.outlines;
        layers.setState(state);
        const QImage expected = plainOutlines(beneath, each.outlines);
        EXPECT_TRUE(samePixels(grabbed(layers, layers.rect()), expected));
        for (const QRect sliver :
             {QRect(0, 0, 40, 69), QRect(951, 0, 37, 69), QRect(int(w) - 23, 0, 23, 69)})
            EXPECT_TRUE(samePixels(grabbed(layers, sliver), expected.copy(sliver)))
                << sliver.x() << " " << sliver.width();
    }
}

} // namespace
} // namespace morvane
