#pragma once

#include "core/SubjectBox.h"
#include "text/VideoTextOverlay.h"

#include <QUuid>

#include <optional>
#include <vector>

namespace morvane {

// Editing and summarising a text's track. Each edit returns a changed copy, or the text
// unchanged when the request cannot be honoured.

// A manual key where the object is at `box` (current canvas) at `at`, within start…end: a key
// within 0.000001 s of `at` is moved there, else a new one is added (at most 10,000). The path
// before `at`, and after the next key, stays as it was.
VideoTextOverlay correctingTracking(const VideoTextOverlay& text, const SubjectBox& box, double at);
// Without the key: the next key is re-linked so that the path arrives at it as if the removed
// key had never existed; a key that did not override the verified path splits the repair range
// around its time.
VideoTextOverlay removingTrackingKey(const VideoTextOverlay& text, const QUuid& keyID);
// Where the tracked position changes course: the sample and key times and the repair ranges'
// ends, ascending and distinct.
std::vector<double> trackingGeometryTimes(const VideoTextOverlay& text);
// How much of start…end only unconfident samples cover.
double uncertainSeconds(const VideoTextOverlay& text);
// Where the first unconfident stretch inside start…end begins.
std::optional<double> firstUncertainTime(const VideoTextOverlay& text);

} // namespace morvane
