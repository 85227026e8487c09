/*
 * Turns a crop plan into timed crop positions, one line per frame or, with a smart layout, one per
 * frame and panel. The geometry is taken at the frame's time, while the intervals are written from
 * commandTime, so the two clocks stay apart.
 */
#include "render/ExactCropCommands.h"

#include "tools/TrackingFrameTimeline.h"

namespace morvane::ExactCropCommands {

namespace {

// The cast drops the fraction toward zero: 607.9 gives "607" and -0.5 gives "0".
QString integer(double value) {
    return QString::number(static_cast<qint64>(value));
}

} // namespace

QString commands(const VerticalReframe& plan, const std::vector<TrackingFrameStamp>& frames,
                 double duration) {
    const SmartLayout* smart =
        plan.stackedLayout && plan.stackedLayout->smart ? &*plan.stackedLayout->smart : nullptr;
    QStringList lines;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TrackingFrameStamp& frame = frames[i];
        const QString start = TrackingFrameTimeline::number(frame.commandTime);
        // Neighbouring intervals share their boundary: command times 0 and 0.04 with a duration of
        // 0.1 give 0 to 0.04, then 0.04 to 0.1.
        const QString end = TrackingFrameTimeline::number(
            i + 1 < frames.size() ? frames[i + 1].commandTime : duration);
        const QString interval = start + u'-' + end;
        if (!smart) {
            const QRectF rect = plan.cropRect(frame.time, false);
            lines << interval + QStringLiteral(" [enter] crop@vertical x '") + integer(rect.x()) +
                         QStringLiteral("', [enter] crop@vertical y '") + integer(rect.y()) +
                         QStringLiteral("';");
            continue;
        }
        for (std::size_t j = 0; j < smart->panels.size(); ++j) {
            const QRectF crop =
                smart->panels[j]
                    .geometry(plan.sourceWidth, plan.sourceHeight, plan.outputWidth, frame.time)
                    .sourceRect;
            // The panel's index is part of the target's name, so the second panel moves
            // crop@smart1.
            const QString filter = QStringLiteral("crop@smart") + QString::number(j);
            lines << interval + QStringLiteral(" [enter] ") + filter + QStringLiteral(" x '") +
                         integer(crop.x()) + QStringLiteral("', [enter] ") + filter +
                         QStringLiteral(" y '") + integer(crop.y()) + QStringLiteral("';");
        }
    }
    return lines.join(u'\n');
}

} // namespace morvane::ExactCropCommands
