#pragma once

#include "platform/CowVector.h"
#include "platform/Json.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/ReframeSample.h"
#include "reframe/SmartFitMode.h"
#include "reframe/SubjectBox.h"
#include "timeline/BaseTimelineRange.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

// One block of the smart layout: a region of the source shown in a region of the 9:16 frame,
// optionally following a tracked subject.
struct SmartPanel {
    static constexpr qsizetype maximumTitleLength = 160;
    static constexpr std::size_t maximumSampleCount = 300000;
    static constexpr std::size_t maximumRangeCount = 1000;
    // One year: the latest time a panel's ranges and samples may reach.
    static constexpr double maximumTime = 31536000;
    // Limit of a framing anchor's coordinates.
    static constexpr double maximumAnchorMagnitude = 4096;

    QUuid id = QUuid::createUuid();
    QString title = QStringLiteral("Область");
    // Normalised source region: its centre is the resting framing centre, its size the crop
    // size before zoom.
    SubjectBox source{0, 0, 1, 1};
    // Normalised region of the output frame.
    SubjectBox destination{0, 0, 1, 1};
    SmartFitMode fit = SmartFitMode::fill;
    // Divides the crop size, 1…4.
    double zoom = 1;
    std::optional<SubjectBox> subject;
    std::optional<double> subjectTime;
    // Tracked position that corresponds to the resting centre of `source`.
    std::optional<ReframeSample::Center> framingAnchor;
    CowVector<ReframeSample> samples;
    std::optional<std::vector<ManualReframeRange>> manualRanges;
    std::optional<std::vector<BaseTimelineRange>> trackingRepairs;
    // Set: the panel shows the webcam picture of that media group.
    std::optional<QUuid> webcamGroupID;
    std::optional<bool> followsWebcamCrop;

    bool isValid() const;

    bool operator==(const SmartPanel&) const = default;
};

void to_json(Json& j, const SmartPanel& panel);
void from_json(const Json& j, SmartPanel& panel);

} // namespace morvane
