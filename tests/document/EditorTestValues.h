/*
 * Supplies sample records as plain functions that build a new value on each call, so a test can
 * change its copy without touching another's. Larger records are put together from smaller ones:
 * the zoom holds a blur region and a reframe plan, and the blur holds a tracking projection that
 * itself holds a plan. The ids are chosen so that references between records meet, and
 * withEveryEffect() puts one of each kind into a fragment. Changing a value here changes both
 * sides of the text comparisons that use it.
 */
#pragma once

// Effect records of every kind filled with values other than their defaults, for the fragment
// and project-file tests. Identities are fixed so that documents can be compared as text.

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "document/ClipSegment.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "media/VideoMediaOverlay.h"
#include "platform/Uuid.h"
#include "reframe/VerticalReframe.h"
#include "speed/VideoSpeedEffect.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"
#include "timeline/BaseTimeline.h"
#include "tracking/TrackingProjection.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "webcam/WebcamTrack.h"

namespace morvane::test {

// Writes n in decimal, padded to twelve digits, as the last group: id(85) ends in 000000000085.
// The parse result is dereferenced unchecked, so n must not be negative, since a minus sign is not
// a hex digit.
inline QUuid id(int n) {
    return *Uuid::parse(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Used on its own for the main audio and also inside fullClip(), so both places code the same
// record.
inline VideoAudioDucking fullDucking() {
    VideoAudioDucking d;
    d.enabled = true;
    d.source = VideoAudioDuckingSource::originalStream(1);
    d.attenuationDB = -18;
    d.thresholdDB = -40;
    d.attack = 0.1;
    d.release = 0.5;
    d.interval = VideoAudioDuckingInterval{2, 9.5};
    return d;
}

inline VerticalReframe fullReframe() {
    VerticalReframe plan;
    plan.start = 1;
    plan.end = 9;
    plan.sourceWidth = 1920;
    plan.sourceHeight = 1080;
    plan.subject = SubjectBox{0.25, 0.125, 0.5, 0.75};
    plan.outputWidth = 1080;
    // The first sample has no centre and the second has one, so the optional part is coded in both
    // its forms.
    plan.samples =
        CowVector<ReframeSample>{{1, 0.25, 0.5, true, std::nullopt},
                                 {1.5, 0.75, 0.5, false, ReframeSample::Center{0.5, 0.625}}};
    // A layout with default contents: what matters here is that the optional is present and comes
    // back present.
    plan.stackedLayout = StackedLayout{};
    plan.trackingRepairs = std::vector<BaseTimelineRange>{{2, 3.5}};
    return plan;
}

inline TrackingProjection fullProjection() {
    TrackingCanvasState anchor;
    anchor.sourceIdentity = QStringLiteral("source-a");
    anchor.clockIdentity = QStringLiteral("clock-a");
    anchor.sourceWidth = 1920;
    anchor.sourceHeight = 1080;
    // Copied before the plan is added, so the two states share identities and size and differ in
    // the plan alone.
    TrackingCanvasState target = anchor;
    target.plan = fullReframe();
    return TrackingProjection::make(anchor, target, std::nullopt, id(90));
}

inline SubtitleTrack fullSubtitles() {
    SubtitleCue cue;
    cue.id = id(20);
    cue.start = 2;
    cue.end = 4.5;
    cue.text = QStringLiteral("Всем привет");
    // The words meet at 2.5 and together fill the cue from 2 to 4.5.
    cue.words = CowVector<SubtitleWord>{{2, 2.5, QStringLiteral("Всем")},
                                        {2.5, 4.5, QStringLiteral("привет")}};
    SubtitleBlock block;
    block.id = id(21);
    block.words = {0, 2};
    block.centerY = 0.75;
    block.animation = VideoTextEnterAnimation::bounce;
    cue.typography = SubtitleTypography{CowVector<SubtitleBlock>{block}, std::nullopt};
    SubtitleTrack track;
    track.start = 1;
    track.end = 9;
    track.audioStreamIndex = 1;
    track.language = QStringLiteral("ru");
    // The list takes a copy of the cue, so the cue must be complete, typography included, before
    // this line.
    track.cues = CowVector<SubtitleCue>{cue};
    track.burnIn = true;
    return track;
}

inline VideoBlurRegion fullBlur() {
    VideoBlurRegion r;
    r.id = id(30);
    r.start = 1.5;
    r.end = 8.25;
    r.box = SubjectBox{0.125, 0.5, 0.5, 0.25};
    r.strength = 35;
    r.exposure = -1.5;
    r.saturation = 0.5;
    r.inverted = true;
    r.fadesIn = true;
    r.fadeStart = 1.75;
    // 1.54 has no exact binary form, so it also checks that numbers are written with enough digits
    // to read back as the same double.
    r.samples = CowVector<ReframeSample>{{1.5, 0.25, 0.5, true, std::nullopt},
                                         {1.54, 0.75, 0.5, false, std::nullopt}};
    // One time per sample, equal to the sample's own.
    r.sourceFrameTimes = CowVector<double>{1.5, 1.54};
    r.name = QStringLiteral("Лицо");
    r.manualKeys = CowVector<BlurManualKey>{{id(31), 3, SubjectBox{0.25, 0.25, 0.25, 0.25}}};
    r.mode = VideoBlurMode::object;
    r.trackingProjection = fullProjection();
    // Matches the default id of fullMedia(), so in a fragment from withEveryEffect() the region
    // points at an overlay that is there.
    r.targetMediaID = id(60);
    r.mediaAnchor = VideoBlurMediaAnchor{"media-identity", 2};
    r.usesFullFrame = true;
    return r;
}

inline VideoAutoZoom fullZoom() {
    VideoAutoZoom z;
    z.id = id(40);
    z.start = 2;
    z.end = 6;
    z.centerX = 0.25;
    z.centerY = 0.75;
    z.scale = 3;
    z.rampIn = 0.5;
    z.rampOut = 0.25;
    z.enabled = false;
    // The envelope from 1 to 7 encloses the zoom from 2 to 6, and all four times differ, so mixing
    // up two of them would show.
    z.envelopeStart = 1;
    z.envelopeEnd = 7;
    z.canvasViewport = SubjectBox{0, 0.25, 1, 0.5};
    VideoAutoZoomTilt tilt;
    tilt.direction = VideoAutoZoomTilt::Direction::up;
    tilt.degrees = 20;
    tilt.fillSpace = true;
    tilt.pivotX = 0.25;
    z.tilt = tilt;
    VideoAutoZoomTracking tracking;
    tracking.region = fullBlur();
    // Removes the target from this copy alone. Together with fullBlur() itself, the region is thus
    // coded both with and without one.
    tracking.region.targetMediaID.reset();
    tracking.analysisPlan = fullReframe();
    tracking.targetX = 0.25;
    tracking.smoothMotion = false;
    tracking.layoutInvalidated = true;
    tracking.importedSourceIdentities = {{QStringLiteral("/media/a.mov"), QStringLiteral("id-a")}};
    z.tracking = tracking;
    return z;
}

inline VideoTextOverlay fullText() {
    VideoTextOverlay t;
    t.id = id(50);
    t.start = 1;
    t.end = 5.5;
    t.text = QStringLiteral("Подпишитесь!");
    t.enabled = false;
    t.centerX = 0.25;
    t.centerY = 0.125;
    t.width = 0.5;
    t.enterAnimation = VideoTextEnterAnimation::blurFade;
    t.exitAnimation = VideoTextEnterAnimation::scale;
    // The animation times lie strictly inside the text's range of 1 to 5.5, so they can't be
    // mistaken for its start and end.
    t.animationStart = 1.25;
    t.animationEnd = 5;
    t.trackingBox = SubjectBox{0.25, 0.25, 0.5, 0.5};
    t.trackingProjection = fullProjection();
    VideoOverlayTransform transform;
    transform.pivotX = 0.25;
    transform.rotationDegrees = 12.5;
    t.transform = transform;
    return t;
}

// Takes two ids, n for the clip and n + 1 for its track. Calls whose ids must not meet need values
// of n at least two apart, such as 70 and 72.
inline VideoAudioClip fullClip(int n = 70,
                               const QString& path = QStringLiteral("/home/user/Запись.m4a")) {
    VideoAudioClip clip;
    clip.id = id(n);
    clip.trackID = id(n + 1);
    clip.name = QStringLiteral("Голос / дубль 2");
    clip.sourcePath = path;
    clip.sourceStreamIndex = 2;
    clip.sourceDuration = 120.5;
    clip.sourceOffset = 3.125;
    clip.start = 2;
    clip.end = 8.25;
    clip.gain = 1.5;
    clip.enabled = false;
    clip.ducking = fullDucking();
    return clip;
}

// Like fullClip(), it uses n + 1 as well, here for the audio track. A test that needs several
// files passes its own path and n.
inline VideoMediaOverlay
fullMedia(int n = 60, const QString& path = QStringLiteral("/home/user/Видео/вставка.mov")) {
    VideoMediaOverlay m;
    m.id = id(n);
    m.name = QStringLiteral("Вставка");
    m.sourcePath = path;
    m.kind = VideoMediaKind::video;
    m.sourceDuration = 30;
    m.sourceWidth = 1280;
    m.sourceHeight = 720;
    m.sourceOffset = 2.5;
    m.start = 1;
    m.end = 7;
    m.mode = VideoMediaMode::block;
    m.centerX = 0.25;
    m.width = 0.5;
    m.viewport = SubjectBox{0, 0, 1, 0.5};
    m.sourceCrop = SubjectBox{0.125, 0, 0.75, 1};
    m.fit = SmartFitMode::fit;
    m.sourceZoom = 1.5;
    m.cornerRadius = 0.125;
    m.shadow = 0.5;
    m.entrance = VideoMediaEntrance::smooth;
    m.entranceDuration = 0.5;
    // Equal to the overlay's start, as animationEnd is to its end, but set explicitly, so both
    // must survive as members of their own.
    m.animationStart = 1;
    m.exitAnimation = VideoMediaEntrance::bounce;
    m.exitDuration = 0.25;
    m.animationEnd = 7;
    m.muted = true;
    m.audioGain = 0.75;
    m.audioTrackID = id(n + 1);
    m.aspectRatioOverride = 1.5;
    return m;
}

inline VideoSpeedEffect fullSpeed() {
    VideoSpeedEffect s;
    s.id = id(80);
    s.start = 3;
    s.end = 6;
    s.rate = 0.5;
    s.entryRate = 0.75;
    s.exitRate = 1.25;
    s.rampIn = 0.5;
    s.rampOut = 0.25;
    s.envelopeStart = 2.5;
    s.envelopeEnd = 6.5;
    s.entryCurve = VideoSpeedCurve::linear;
    s.enabled = false;
    s.name = QStringLiteral("Замедление");
    // These are the ids of fullText() and fullMedia(), and the next line names the track of
    // fullClip(), so the exclusions refer to records that stand beside this effect in a full
    // fragment.
    s.excludedObjectIDs = {id(50), id(60)};
    s.excludedAudioTrackIDs = {id(71)};
    s.excludesPrimaryAudio = true;
    return s;
}

inline VideoDynamicOverlay fullDynamic() {
    VideoDynamicOverlay o;
    o.id = id(85);
    o.start = 2;
    o.end = 12.5;
    o.kind = VideoDynamicKind::counter;
    o.enabled = false;
    // Most numbers here are exact in binary, while the width 0.3 is not. Negative, large and
    // fractional values stand side by side to vary how numbers are written.
    o.centerX = 0.25;
    o.centerY = 0.75;
    o.width = 0.3;
    o.fromValue = -5;
    o.toValue = 1000000;
    o.decimals = 2;
    o.clockStart = -3.5;
    o.clockEnd = 40;
    return o;
}

// Holds three kinds of span: one that names no other source, a black one and one from another
// file. The path has no default, so each caller decides which file the timeline refers to.
inline BaseTimeline fullTimeline(const QString& mediaPath) {
    BaseTimeline timeline;
    timeline.sourceDuration = 120.5;
    BaseTimelineSpan first;
    first.id = id(100);
    first.sourceStart = 0;
    first.sourceEnd = 10;
    first.name = QStringLiteral("Вступление");
    BaseTimelineSpan black;
    black.id = id(101);
    black.sourceEnd = 3;
    black.isBlack = true;
    BaseTimelineSpan inserted;
    inserted.id = id(102);
    inserted.sourceEnd = 5;
    inserted.source = BaseTimelineSource{mediaPath, 7.5, true};
    timeline.spans = CowVector<BaseTimelineSpan>{first, black, inserted};
    return timeline;
}

// The default file name has a dot before its extension, so taking the name apart at the first dot
// would give a wrong result.
inline WebcamTrack fullWebcam(const QString& path = QStringLiteral("/home/user/cam.take1.mov")) {
    WebcamTrack w;
    w.id = id(110);
    w.sourcePath = path;
    w.sourceDuration = 600;
    w.sourceWidth = 1280;
    w.sourceHeight = 720;
    w.audioStreamIndex = 1;
    w.sourceIdentity = QStringLiteral("cam-identity");
    w.shape = WebcamShape::rectangle;
    w.audioSource = WebcamAudioSource::camera;
    w.sourceZoom = 1.25;
    w.imageHidden = true;
    w.sourceCrop = SubjectBox{0.125, 0, 0.75, 1};
    return w;
}

// The segment with both flags set and one full record in every effect list.
inline ClipSegment withEveryEffect(ClipSegment s) {
    // The segment comes in by value, so the caller's own stays unchanged, and its id, name and
    // times are kept. The records have fixed ids, so two fragments filled here hold effects with
    // equal ids.
    s.audioOnly = true;
    s.originalAudioMuted = true;
    s.primaryAudioDucking = fullDucking();
    s.verticalReframe = fullReframe();
    s.subtitles = fullSubtitles();
    s.blurRegions = {fullBlur()};
    s.autoZooms = {fullZoom()};
    s.videoTexts = {fullText()};
    s.audioClips = {fullClip()};
    s.videoMedia = {fullMedia()};
    s.speedEffects = {fullSpeed()};
    s.videoDynamics = {fullDynamic()};
    return s;
}

} // namespace morvane::test
