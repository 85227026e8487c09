#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/ObservableObject.h"
#include "waveform/PrimaryTimelineWaveformRequest.h"
#include "waveform/editing/PrimaryTimelineWaveformModel.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

namespace morvane {

class VideoAudioEditing;

// The main track's waveform as a part of the editor model: whether the main strip shows the
// waveform instead of pictures (never saved), the one overview model, the request the strip builds
// from the editor's state, and where that request's sound can be read directly. GUI thread only.
class PrimaryWaveformEditing : public EditorComponent {
public:
    static inline const QString overviewJobSlot = QStringLiteral("primaryWaveform");
    static inline const QString detailJobSlot = QStringLiteral("primaryWaveformDetail");

    // The main strip shows the sound of the main track instead of its pictures.
    Published<bool, PrimaryWaveformEditing> showsPrimaryWaveform;

    // The added audio's component, built after this one.
    using AudioHandle = std::function<VideoAudioEditing&()>;

    PrimaryWaveformEditing(EditorContext& context, AudioHandle audio);

    PrimaryTimelineWaveformModel& primaryTimelineWaveform() { return model; }
    const PrimaryTimelineWaveformModel& primaryTimelineWaveform() const { return model; }

    // Flips showsPrimaryWaveform.
    void togglePrimaryWaveform();

    // What the strip shows: none without a source, with a duration that is not positive, and
    // while the edited track's preview is prepared for a track with inserted spans and no
    // composition or prepared sound is there to read.
    std::optional<PrimaryTimelineWaveformRequest> primaryWaveformRequest() const;
    // The player's base file and its audio track, while it plays the main track's unprocessed
    // sound: none during a speed preview, while the primary ducking acts, without a player file
    // or without a selected audio track. A proxy sounds its track 0.
    std::optional<PrimaryTimelineWaveformRequest::NativeBase> primaryWaveformNativeBase() const;
    // The prepared composition of an edited track with inserted spans, while it is the player's
    // item and still fits the document; its track is the composition's track of the source's
    // own sound when the prepared preview knows it, else the native base's ordinal.
    std::optional<PrimaryTimelineWaveformRequest::MixedBase> primaryWaveformMixedBase() const;
    // The webcam pieces whose own recorded sound plays in a prepared media composition. This
    // editor prepares no such composition (a piece's sound reaches the player only through the
    // primary soundtrack), so there are none.
    std::optional<std::set<QUuid>> primaryWaveformNativeCameraIDs() const;
    // The file of the prepared primary soundtrack, while the prepared item plays, was made for
    // the player's base, the duration, the timeline's media, the audio stream and the route of
    // the selection as they are now.
    std::optional<QString> primaryWaveformPreparedPCM() const;

    // Builds or reuses the overview of `request` as the editor's job (a newer call replaces
    // the running one); cancelOverview() ends it, the detail job and the model's right to
    // commit.
    void prepareOverview(std::optional<PrimaryTimelineWaveformRequest> request);
    void cancelOverview();
    // Loads or keeps the zoomed-in detail of `window` as the editor's job (a newer call
    // replaces the running one).
    void prepareDetail(std::optional<PrimaryTimelineWaveformRequest> request,
                       std::optional<TimelineWaveformDetail::Window> window);

    void clearDocument() override;

private:
    bool primaryAudioProcessingIsActive() const;

    EditorContext& context;
    AudioHandle audio;
    PrimaryTimelineWaveformModel model;
};

} // namespace morvane
