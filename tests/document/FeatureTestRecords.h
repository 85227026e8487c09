/*
 * Builds a state with one record of each feature, some spelled out here and others taken from the
 * shared full test values. Tests copy its features one at a time into a fragment or a project, or
 * use it whole.
 */
#pragma once

#include "document/EditorTestValues.h"
#include "document/ProjectFeatureState.h"

namespace morvane::test {

// One plain, valid record of every feature, switched on and inside 1…9 s: what a user makes
// with the defaults (the full test values carry tracking that needs its own source).
inline ProjectFeatureState plainFeatures() {
    ProjectFeatureState f;
    f.primaryAudioDucking = fullDucking();
    VerticalReframe plan;
    plan.start = 1;
    plan.end = 9;
    // FeatureTableTest fills its MediaInfo from these two numbers, so the plan and the source it
    // is checked against keep the same size.
    plan.sourceWidth = 640;
    plan.sourceHeight = 360;
    plan.subject = SubjectBox{0.4, 0.3, 0.2, 0.4};
    plan.outputWidth = 720;
    // The two samples carry the plan's own start and end times, 1 and 9.
    plan.samples = CowVector<ReframeSample>{{1, 0.4, 0.5, true, std::nullopt},
                                            {9, 0.6, 0.5, true, std::nullopt}};
    f.verticalReframe = plan;
    SubtitleTrack track;
    track.start = 1;
    track.end = 9;
    track.burnIn = true;
    SubtitleCue cue;
    cue.start = 2;
    cue.end = 4.5;
    cue.text = QStringLiteral("Всем привет");
    track.cues = {cue};
    f.subtitles = track;
    VideoBlurRegion region;
    region.start = 1.5;
    region.end = 8.25;
    region.box = SubjectBox{0.1, 0.1, 0.3, 0.3};
    f.blurRegions = {region};
    VideoAutoZoom zoom;
    zoom.start = 2;
    zoom.end = 6;
    f.autoZooms = {zoom};
    VideoTextOverlay text;
    text.text = QStringLiteral("Подпишитесь!");
    text.start = 1;
    text.end = 5.5;
    f.videoTexts = {text};
    VideoAudioClip clip = fullClip();
    // Set here whatever fullClip() holds, so the record is sure to be switched on; media and speed
    // below get the same.
    clip.enabled = true;
    f.audioClips = {clip};
    VideoMediaOverlay media = fullMedia();
    media.enabled = true;
    f.videoMedia = {media};
    VideoDynamicOverlay dynamic;
    dynamic.start = 2;
    dynamic.end = 6;
    f.videoDynamics = {dynamic};
    VideoSpeedEffect speed = fullSpeed();
    speed.enabled = true;
    f.speedEffects = {speed};
    f.webcamTrack = fullWebcam();
    return f;
}

} // namespace morvane::test
