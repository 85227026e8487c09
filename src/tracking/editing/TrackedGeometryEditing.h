#pragma once

#include "editor/EditorComponent.h"
#include "platform/CowVector.h"
#include "text/VideoTextOverlay.h"
#include "timeline/BaseTimeline.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>

#include <optional>

namespace morvane {

struct VerticalReframe;

class EditorViewModel;
class ForegroundEditing;
class VerticalReframeEditing;
class VideoBlurEditing;
class VideoTextEditing;
struct ClipSegment;
struct EditorContext;

// Keeps tracked geometry usable when the canvas it was measured in changes: the tracks of texts
// and blur regions and the subject masks of texts, media overlays and subtitle cues. A main-track
// edit re-times every effect; around it the tracks are stamped with the canvas they are valid in
// and afterwards re-expressed in the canvas of the new montage. A change of the selection's 9:16
// plan or of its auto zooms carries the selection's geometry from the old canvas into the new one.
// A track that cannot be carried over unambiguously is never moved or deleted: a text loses its
// validation (it must be tracked again), a blur region keeps its old projection, and each feature
// says so once per change. After fragments became the montage, repeated effect ids are renewed.
// GUI thread only; every store goes through the feature's own property, so its change handling
// runs.
//
// The component fills the main track's tracking steps (BaseTrackEditing::tracking) and adds its
// step to the 9:16 editing's reprojectTrackingGeometry; nothing else calls it.
class TrackedGeometryEditing : public EditorComponent {
public:
    static inline const QString textNotice =
        QStringLiteral("Не удалось однозначно перенести привязку. Исходная траектория "
                       "сохранена; выберите объект заново.");
    static inline const QString blurNotice =
        QStringLiteral("Не удалось однозначно перенести область. Исходные ключи и маска "
                       "сохранены; пересчитайте привязку.");

    TrackedGeometryEditing(EditorContext& context, VerticalReframeEditing& vertical,
                           VideoTextEditing& texts, VideoBlurEditing& blur,
                           ForegroundEditing& foreground);

    // --- Around a main-track edit -----------------------------------------------------------
    // Later copies of an id in the selection's effect lists get fresh ids, in place; every list
    // is stored (blur regions, auto zooms, speed effects, texts, added audio, media, dynamic
    // overlays, in that order).
    void deduplicateTimelineEffects();
    // Before a re-timing, on the canvas of `plan` (no zooms) and `timeline`: an untracked box on
    // the main video gets the identity projection; every other region stays as it is.
    CowVector<VideoBlurRegion>
    preservingValidatedBlurTracking(const CowVector<VideoBlurRegion>& regions,
                                    const std::optional<VerticalReframe>& plan,
                                    const std::optional<BaseTimeline>& timeline) const;
    // Before a re-timing, on the canvas of `plan`, `zooms` and `timeline`: a tracked text keeps
    // its validation only while it is valid there (one without projection gets the identity
    // projection); any other tracked text loses its signature.
    CowVector<VideoTextOverlay> preservingValidatedTextTracking(
        const CowVector<VideoTextOverlay>& texts, const std::optional<VerticalReframe>& plan,
        const CowVector<VideoAutoZoom>& zooms, const std::optional<BaseTimeline>& timeline) const;
    // After a re-timing and the new main track are stored: the selection's and every fragment's
    // tracks and masks re-expressed in the new montage's canvas, texts validated again or
    // invalidated.
    void restampRetimedTextTracking();

    // --- Across a change of the 9:16 plan or of the zooms ----------------------------------
    // Carries the selection's masks, text tracks and (with `includeBlur`) blur tracks from the
    // canvas of `from` and `zooms` into the canvas of the current plan and zooms.
    void reprojectTrackingGeometry(const std::optional<VerticalReframe>& from,
                                   const CowVector<VideoAutoZoom>& zooms, bool includeBlur);

    // --- Pure steps (tests and the benchmark use them) --------------------------------------
    // The outcome of carrying one list over: the list and whether an item could not be carried.
    template <class T> struct Carried {
        CowVector<T> list;
        bool failed = false;
    };
    // Texts from canvas `from` into canvas `to`; the reference time of each is `playhead`
    // clamped into its range.
    static Carried<VideoTextOverlay> carriedTexts(const CowVector<VideoTextOverlay>& texts,
                                                  const TrackingCanvasState& from,
                                                  const TrackingCanvasState& to, double playhead);
    // Main-video regions from canvas `from` into canvas `to` (both without zooms); regions on an
    // inserted video or over the full frame stay.
    static Carried<VideoBlurRegion> carriedRegions(const CowVector<VideoBlurRegion>& regions,
                                                   const TrackingCanvasState& from,
                                                   const TrackingCanvasState& to, double playhead);
    // The texts re-expressed in canvas `to` after a re-timing (none: unchanged).
    static CowVector<VideoTextOverlay> restampedTexts(const CowVector<VideoTextOverlay>& texts,
                                                      const std::optional<TrackingCanvasState>& to,
                                                      double playhead);
    static CowVector<VideoBlurRegion> restampedRegions(const CowVector<VideoBlurRegion>& regions,
                                                       const std::optional<TrackingCanvasState>& to,
                                                       double playhead);

private:
    EditorViewModel& model() const;
    // A fragment's tracks and masks in the canvas of the new montage.
    ClipSegment restampedFragment(ClipSegment fragment) const;

    EditorContext& context;
    VideoTextEditing& texts;
    VideoBlurEditing& blur;
    ForegroundEditing& foreground;
};

} // namespace morvane
