#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/SmartFitMode.h"
#include "reframe/SmartPanelGeometry.h"
#include "timeline/BaseTimelineRange.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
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

    // The framing centre (normalised source point) at a time: the tracked path inside repairs,
    // else the keys of the first manual range that holds the time, else the resting centre of
    // `source` moved by the tracked path's offset from its anchor. `approachingFromLeft` gives
    // the position just before a cut at that time.
    ReframeSample::Center center(double at, bool approachingFromLeft = false) const;
    // The left limit of the tracked path at sample `index`.
    ReframeSample::Center incomingCenter(std::size_t index) const;
    // How far the framing centre stands from the centre of `source` at a time.
    ReframeSample::Center trackingOffset(double at, bool approachingFromLeft = false) const;
    // The panel re-based on a new source region: at `at` it shows exactly that region, and it
    // keeps following the tracked path from there. The keys move with the region (clamped to
    // the frame); a panel with samples gets the framing anchor that makes the offset match.
    SmartPanel reframed(const SubjectBox& newSource, double at) const;
    // The panel in pixels for a source and an output width (height = width × 16 ÷ 9), with
    // the crop placed at the framing centre of `at`. Sides are at least 2 pixels.
    SmartPanelGeometry geometry(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                std::int64_t outputWidth, double at) const;
    // The sendcmd lines that move the filter "crop@smart<index>" over [start, end]: one line per
    // stretch between breakpoints, a linear move of the crop corner clamped into the frame and
    // floored to even pixels; times relative to `start`, numbers "%.6f". Empty when the range
    // is empty or the panel has neither samples nor manual ranges. Breakpoints closer than 1 µs
    // are merged, so that no stretch prints with zero length.
    std::string cropCommands(std::int64_t index, std::int64_t sourceWidth,
                             std::int64_t sourceHeight, std::int64_t outputWidth, double start,
                             double end) const;

    // The tracked position that the resting centre of `source` stands for: `framingAnchor`,
    // else the centre of `subject`, else the first sample; none when there is none of them.
    std::optional<ReframeSample::Center> trackingAnchor() const;

    bool operator==(const SmartPanel&) const = default;
};

void to_json(Json& j, const SmartPanel& panel);
void from_json(const Json& j, SmartPanel& panel);

} // namespace morvane
