#pragma once

#include "editor/ClipSegment.h"
#include "export/JoinedExportPlan.h"
#include "platform/CancellationToken.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvane::BaseTimelineService {

// The source of an edited main track as the exporters need it.
struct ExportSource {
    MediaTools tools;
    QString inputPath;
    int videoStreamIndex = 0;
    std::optional<int> audioStreamIndex;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

using Progress = std::function<void(double fraction)>;

// One fragment over the edited main track: cut into pieces, each rendered in precise mode
// (other media made uniform first), joined by stream copy into `outputPath`. Progress 0…1 may
// come from any thread. Throws the exporters' errors and CancelledError; on every way out the
// work files are gone and a failed export leaves `outputPath` as it was.
QCoro::Task<void> exportClip(ExportSource source, QString outputPath, BaseTimeline timeline,
                             ClipSegment clip, QStringList protectedAudioSourcePaths,
                             QStringList protectedMediaSourcePaths, Progress onProgress,
                             CancellationTokenPtr token);

// The plan's fragments over the edited main track, joined in plan order into `outputPath`.
QCoro::Task<void> exportJoined(ExportSource source, QString outputPath, BaseTimeline timeline,
                               JoinedExportPlan plan, double frameRate,
                               QStringList protectedAudioSourcePaths,
                               QStringList protectedMediaSourcePaths, Progress onProgress,
                               CancellationTokenPtr token);

} // namespace morvane::BaseTimelineService
