#pragma once

#include "core/SubjectBox.h"
#include "platform/CowOptional.h"
#include "timeline/BaseTimeline.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoAutoZoom.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace morvane {

struct VerticalReframe;

// The input of one tracking run of a tracked zoom: the still the user boxes the object on, the
// proposed box, and everything the tracked path will depend on. The run commits its path only
// while the editor still shows what this records.
struct TrackedZoomSetup {
    // Fresh for every set-up.
    QUuid id = QUuid::createUuid();
    // The analysis frame at `start`, as the set-up sheet shows it.
    QImage image;
    // The editor's open source when the set-up was taken.
    QString source;
    // The file the tracker reads: the playable source or the montage's analysis copy.
    QString trackingURL;
    std::optional<BaseTimeline> timeline;
    std::optional<QUuid> segment;
    // The whole zoom, its tracking included.
    VideoAutoZoom zoom;
    // The zoom-free canvas of the source under the selection's 9:16 plan.
    TrackingCanvasState canvas;
    CowOptional<VerticalReframe> plan;
    // Analysis start, seconds on the output timeline.
    double start = 0;
    // Normalised to the analysis frame, origin at the top left.
    SubjectBox initialBox;
    // Path → identity of every inserted file the main track shows inside the zoom.
    std::map<QString, QString> importedSourceIdentities;
};

} // namespace morvane
