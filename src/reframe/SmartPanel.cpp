#include "reframe/SmartPanel.h"

#include "platform/JsonReader.h"
#include "platform/GraphemeCount.h"

#include <QSet>

#include <cmath>

namespace morvane {

namespace {

// Panel boxes may reach the frame edge by a hair more than a plain SubjectBox check allows.
bool isWithinFrame(const SubjectBox& box) {
    return box.isValid() && box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001;
}

bool areValidRanges(const std::vector<ManualReframeRange>& ranges) {
    if (ranges.size() > SmartPanel::maximumRangeCount)
        return false;
    QSet<QUuid> ids;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ManualReframeRange& range = ranges[i];
        if (!range.isValid() || range.start < 0 || range.end > SmartPanel::maximumTime)
            return false;
        if (ids.contains(range.id))
            return false;
        ids.insert(range.id);
        if (i > 0 && ranges[i - 1].end > range.start)
            return false;
    }
    return true;
}

bool areValidRepairs(const std::vector<BaseTimelineRange>& repairs) {
    if (repairs.size() > SmartPanel::maximumRangeCount)
        return false;
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        if (!repairs[i].isValid() || repairs[i].end > SmartPanel::maximumTime)
            return false;
        if (i > 0 && repairs[i - 1].end > repairs[i].start)
            return false;
    }
    return true;
}

bool areValidSamples(const CowVector<ReframeSample>& samples) {
    if (samples.size() > SmartPanel::maximumSampleCount)
        return false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ReframeSample& sample = samples[i];
        if (!std::isfinite(sample.time) || sample.time < 0 || sample.time > SmartPanel::maximumTime)
            return false;
        if (!ReframeSample::Center{sample.centerX, sample.centerY}.isValid())
            return false;
        if (sample.incomingCenter && !sample.incomingCenter->isValid())
            return false;
        if (i > 0 && !(samples[i - 1].time < sample.time))
            return false;
    }
    return true;
}

} // namespace

bool SmartPanel::isValid() const {
    if (!hasAtMostGraphemes(title, maximumTitleLength))
        return false;
    if (!isWithinFrame(source))
        return false;
    if (!isWithinFrame(destination) || destination.width < 0.005 || destination.height < 0.005)
        return false;
    if (!std::isfinite(zoom) || zoom < 1 || zoom > 4)
        return false;
    if (subject && !isWithinFrame(*subject))
        return false;
    if (subjectTime && (!std::isfinite(*subjectTime) || *subjectTime < 0))
        return false;
    if (framingAnchor && !(std::isfinite(framingAnchor->x) && std::isfinite(framingAnchor->y) &&
                           std::fabs(framingAnchor->x) <= maximumAnchorMagnitude &&
                           std::fabs(framingAnchor->y) <= maximumAnchorMagnitude))
        return false;
    if (manualRanges && !areValidRanges(*manualRanges))
        return false;
    if (trackingRepairs && !areValidRepairs(*trackingRepairs))
        return false;
    return areValidSamples(samples);
}

void to_json(Json& j, const SmartPanel& panel) {
    j = Json{{"id", panel.id},          {"title", panel.title},
             {"source", panel.source},  {"destination", panel.destination},
             {"fit", panel.fit},        {"zoom", panel.zoom},
             {"samples", panel.samples}};
    if (panel.subject)
        j["subject"] = *panel.subject;
    if (panel.subjectTime)
        j["subjectTime"] = *panel.subjectTime;
    if (panel.framingAnchor)
        j["framingAnchor"] = *panel.framingAnchor;
    if (panel.manualRanges)
        j["manualRanges"] = *panel.manualRanges;
    if (panel.trackingRepairs)
        j["trackingRepairs"] = *panel.trackingRepairs;
    if (panel.webcamGroupID)
        j["webcamGroupID"] = *panel.webcamGroupID;
    if (panel.followsWebcamCrop)
        j["followsWebcamCrop"] = *panel.followsWebcamCrop;
}

void from_json(const Json& j, SmartPanel& panel) {
    const ObjectReader r(j);
    panel.id = r.required<QUuid>("id");
    panel.title = r.required<QString>("title");
    panel.source = r.required<SubjectBox>("source");
    panel.destination = r.required<SubjectBox>("destination");
    panel.fit = r.required<SmartFitMode>("fit");
    panel.zoom = r.required<double>("zoom");
    panel.samples = r.required<CowVector<ReframeSample>>("samples");
    panel.subject = r.optional<SubjectBox>("subject");
    panel.subjectTime = r.optional<double>("subjectTime");
    panel.framingAnchor = r.optional<ReframeSample::Center>("framingAnchor");
    panel.manualRanges = r.optional<std::vector<ManualReframeRange>>("manualRanges");
    panel.trackingRepairs = r.optional<std::vector<BaseTimelineRange>>("trackingRepairs");
    panel.webcamGroupID = r.optional<QUuid>("webcamGroupID");
    panel.followsWebcamCrop = r.optional<bool>("followsWebcamCrop");
}

} // namespace morvane
