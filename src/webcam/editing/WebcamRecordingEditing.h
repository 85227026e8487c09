#pragma once

#include "audioreplace/AudioReplacementRange.h"
#include "audioreplace/AudioReplacementService.h"
#include "audioreplace/WebcamMatch.h"
#include "core/MediaInfo.h"
#include "core/WebcamReveal.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"
#include "webcam/WebcamAudioSource.h"
#include "webcam/WebcamShape.h"
#include "webcam/WebcamTrack.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

struct ClipSegment;
struct VerticalReframe;

class EditorViewModel;
class VideoAudioEditing;
class VideoMediaEditing;

// The webcam recording's part of the editor model. The recording itself is the model's
// `webcamTrack` (undone and redone with the media lists); its pieces are the media overlays of
// its group in the live selection and in every saved fragment. This component holds the webcam
// jobs' status, the views derived from the pieces and the writers that carry piece changes into
// the saved fragments. GUI thread only.
//
// Commands and writers (none of them fails; none records an undo step: the calling command has
// recorded one before it changes anything):
//   setWebcamProgress(f)          the model's progress, f limited to 0…1 (NaN gives 0)
//   setSelectedWebcamRevealID     selects a reveal on the timeline (none clears the selection)
//   updateWebcamSavedMedia(t)     every saved fragment's media list mapped through t (none
//                                 removes the overlay); the second form also hands t the
//                                 fragment's canvas aspect. One `segments` store per fragment.
//   installWebcamSavedPieces(p)   every fragment's webcam pieces, of any group, replaced by p
//                                 trimmed to the fragment. Two `segments` stores per fragment.
// After each store the model's savedFragmentMediaChanged runs. The live list is not touched.
//
// The recording as a whole. Each command is refused while busy or without a recording; a refused
// command changes nothing, records no undo step and says nothing, except where written. An
// accepted one is one undo step (none inside a media adjustment) that writes the track, the live
// list in one store and every saved fragment's pieces, then syncs the selected fragment and
// prepares the audio preview:
//   removeWebcam()                the recording and its pieces, live and saved, go; the timeline
//                                 selection is cleared when it held a piece or a reveal; the
//                                 notice goes
//   setWebcamShape(s)             refused when unchanged; every piece restyled for the shape
//   setWebcamAudio(s)             refused when unchanged; the camera's sound for a camera file
//                                 without sound alerts "В записи камеры нет звука"; every piece
//                                 muted unless the camera's sound plays; the sound mix refreshed
//   setWebcamCrop(top, bottom)    rectangles only; the camera picture cut at the top and the
//                                 bottom (an absent value keeps its edge), at least 5 % of the
//                                 height kept; a value that is not finite refuses the command;
//                                 no audio preview inside an adjustment
//   setWebcamGeometry(x, y, w, z) inset centre, width and picture zoom of every piece (absent
//                                 values keep each piece's own), clamped to 0…1, 0.02…1, 1…4 (NaN
//                                 to the lower bound); a step even when nothing changes; enlarged
//                                 pieces keep their place and store the inset for later
//   setWebcamImageVisible(v)      shows or hides the camera picture of every piece, the sound
//                                 kept; a step even when nothing changes
//   adoptWebcamInsetGeometry(p, before)   run by the media update after it stored `p` in place of
//                                 `before`, inside its step: a moved, resized or zoomed inset
//                                 piece gives its window and zoom to the recording and to every
//                                 piece. Records nothing, syncs nothing
// Shared with the reveal and piece commands:
//   webcamCanvasAspect()          the live selection's frame, width ÷ height (canvasAspect of its
//                                 9:16 plan and sourceAspect)
//   updateSavedWebcamPieces(t)    every saved piece of `t` restyled for `t` in its fragment's
//                                 frame and muted unless `t` plays the camera's sound
//   syncGlobalWebcamPieces()      without a selected fragment, the live pieces installed into
//                                 every fragment; with one, nothing (the fragment sync copies)
//
// Adding or replacing the recording (the insertion menu's webcam action runs importWebcam):
//   importWebcam()                refused while busy or without an open video; the open panel
//                                 "Добавить запись вебкамеры" ("Заменить запись вебкамеры" with
//                                 a recording), one video file, then analyzeWebcam
//   analyzeWebcam(path)           refused while busy or without an open video; without ffmpeg or
//                                 ffprobe the missing tool is reported. Otherwise a job in the
//                                 media import slot (the media import flag and isImportingWebcam
//                                 raised together): the camera is read, its sound aligned with
//                                 the edited timeline's, and its matched stretches become the
//                                 pieces. The result replaces the recording and every webcam
//                                 piece, live and in every fragment, in one undo step, and the
//                                 notice counts the pieces and the time left uncovered. A
//                                 failure keeps the old recording, says why in the notice and
//                                 alerts "Вебкамера не добавлена" (among them a picture, a file
//                                 without length or over 24 h, and more pieces than the fullest
//                                 media list, live or saved, can take); a result for a source, main
//                                 track, fragment or recording changed meanwhile is dropped
//                                 without a word
//   cancelWebcamAnalysis()        stops that job while it runs; the old recording stays
class WebcamRecordingEditing : public EditorComponent {
public:
    using Transform = std::function<std::optional<VideoMediaOverlay>(const VideoMediaOverlay&)>;
    using CanvasTransform =
        std::function<std::optional<VideoMediaOverlay>(const VideoMediaOverlay&, double)>;

    // The sound alignment of a camera file with the screencast: the reference file and its
    // stream, the timeline's duration, the camera file, its stream and duration, ffmpeg, the
    // work folder, a progress callback that may run on any thread, the cancellation token.
    using Alignment = std::function<QCoro::Task<std::vector<WebcamMatch>>(
        QUrl referenceURL, int referenceStreamIndex, double duration, QUrl cameraURL,
        int cameraStreamIndex, double cameraDuration, QString ffmpeg, QString workDirectory,
        AudioReplacementService::Progress onProgress, CancellationTokenPtr token)>;

    static inline const QString addPanelTitle = QStringLiteral("Добавить запись вебкамеры");
    static inline const QString replacePanelTitle = QStringLiteral("Заменить запись вебкамеры");
    static inline const QString failureTitle = QStringLiteral("Вебкамера не добавлена");
    static inline const QString readingText = QStringLiteral("Читаю запись камеры…");
    static inline const QString cancelledText =
        QStringLiteral("Сопоставление отменено. Предыдущая запись камеры сохранена.");
    static inline const QString tooManyPiecesText =
        QStringLiteral("Слишком много частей камеры. Разделите проект на несколько монтажей.");
    static inline const QString tooLongText =
        QStringLiteral("Для синхронизации нужны записи длительностью до 24 часов.");
    static inline const QString noCameraSoundTitle = QStringLiteral("В записи камеры нет звука");
    static inline const QString noCameraSoundMessage =
        QStringLiteral("Оставьте звук скринкаста или выберите другую запись камеры.");
    static inline const QString overlapText =
        QStringLiteral("Части вебкамеры не могут пересекаться на таймлайне. Оставьте соседние "
                       "части на своих интервалах.");
    // The alignment's work folder inside the added-audio cache folder.
    static inline const QString workFolderName = QStringLiteral("WebcamAnalysis");

    WebcamRecordingEditing(EditorContext& context, VideoMediaEditing& media,
                           VideoAudioEditing& audio);

    // The open panel's one filter: "Видео" with the file patterns of every video type the
    // system's type database knows.
    static QString videoFilter();
    // The result line: the number of pieces and the uncovered time as a timecode.
    static QString resultText(std::size_t pieces, double uncovered);
    // The pieces the alignment's stretches give: only matched stretches with a camera time, each
    // piece valid and not overlapping a piece kept before it (by more than 1 µs), in the
    // stretches' order.
    static std::vector<VideoMediaOverlay> piecesFor(const WebcamTrack& track,
                                                    const std::vector<WebcamMatch>& matches);

    // AudioReplacementService::analyzeWebcam; tests script it.
    Alignment align = &AudioReplacementService::analyzeWebcam;

    // The frame the pieces of `fragment` are laid out in, as width ÷ height: its 9:16 plan's
    // output when it has one, else `sourceAspect`.
    static double canvasAspect(const ClipSegment& fragment, double sourceAspect);
    // The same for a selection with the 9:16 plan `plan`.
    static double canvasAspect(const std::optional<VerticalReframe>& plan, double sourceAspect);
    // The source's width ÷ height (a height below 1 counts as 1); 16 ÷ 9 without media facts.
    static double sourceAspect(const std::optional<MediaInfo>& info);

    // --- Published state ---------------------------------------------------------------
    // One line of status or refusal from the webcam operations.
    Published<std::optional<QString>, WebcamRecordingEditing> webcamNotice;
    // A camera file is being read and aligned (a job of the editor: it is busy meanwhile).
    Published<bool, WebcamRecordingEditing> isImportingWebcam;

    // --- Job identities ----------------------------------------------------------------
    // A result of the webcam analysis, or of the reveal preview, is applied only while the
    // identity it started with is still current.
    const QUuid& webcamAnalysisID() const { return state.analysisID; }
    const QUuid& webcamRevealPreviewID() const { return state.revealPreviewID; }

    // --- Views, computed on every call from the live track and the live media list ----------
    // The live track's pieces, sorted by start; none without a track.
    std::vector<VideoMediaOverlay> webcamPieces() const;
    // The live track's reveals gathered from its pieces: each reveal's copies clipped to their
    // pieces and joined into one entry from the earliest to the latest covered moment (the first
    // copy gives the other fields), sorted by start (stable, so rows keep their places).
    std::vector<WebcamReveal> webcamReveals() const;
    // The reveal picked on the timeline, when it is among webcamReveals().
    std::optional<WebcamReveal> selectedWebcamReveal() const;
    // The stretches of the timeline no enabled piece covers; none without a track.
    std::vector<AudioReplacementRange> webcamGaps() const;

    // --- Commands ------------------------------------------------------------------------
    std::optional<QUuid> selectedWebcamRevealID() const;
    void setSelectedWebcamRevealID(std::optional<QUuid> id);
    void setWebcamProgress(double fraction);
    void updateWebcamSavedMedia(const Transform& transform);
    void updateWebcamSavedMedia(const CanvasTransform& transform);
    void installWebcamSavedPieces(const std::vector<VideoMediaOverlay>& pieces);
    void importWebcam();
    void analyzeWebcam(const QString& path);
    void cancelWebcamAnalysis();

    void removeWebcam();
    void setWebcamShape(WebcamShape shape);
    void setWebcamAudio(WebcamAudioSource source);
    void setWebcamCrop(std::optional<double> top, std::optional<double> bottom);
    void setWebcamGeometry(std::optional<double> x, std::optional<double> y,
                           std::optional<double> width, std::optional<double> zoom);
    void setWebcamImageVisible(bool visible);
    void adoptWebcamInsetGeometry(const VideoMediaOverlay& piece,
                                  const VideoMediaOverlay& previous);

    double webcamCanvasAspect() const;
    void updateSavedWebcamPieces(const WebcamTrack& track);
    void syncGlobalWebcamPieces();

    // --- Correcting the pieces by hand (WebcamRecordingEditingPieces.cpp) ---------------------
    // A refused command changes nothing and records nothing; an accepted one is one undo step
    // and reaches the saved fragments when no fragment is selected.
    //   splitWebcamAtPlayhead()       the piece under the playhead (more than 1 µs inside it) cut
    //                                 in two that meet there: the camera plays on without a jump,
    //                                 the later half gets a new id, both keep the reveals
    //   setWebcamSourceOffset(id, t)  the moment of the recording a piece of any group plays at
    //                                 its start, limited so that it plays inside the recording
    //                                 (from 0 when longer); through updateVideoMedia. A value that
    //                                 is not finite or an id that is no piece does nothing
    //   addManualWebcamPiece(s, e, t) a piece over [s, e) that plays the recording from t, in the
    //                                 look of the first piece, cut back to its neighbours (at most
    //                                 1 ms), then selected for editing on the preview. A range that
    //                                 is not free, lies outside the timeline or the recording, or
    //                                 whose list would break its limits, says manualPieceText
    //   removeWebcamPiece(id)         through removeVideoMedia; an ordinary overlay's id does
    //                                 nothing. The Delete key on a piece on the timeline comes here
    static inline const QString manualPieceText =
        QStringLiteral("Выберите свободный интервал и участок внутри записи камеры.");
    void splitWebcamAtPlayhead();
    void setWebcamSourceOffset(const QUuid& id, double offset);
    void addManualWebcamPiece(double start, double end, double sourceOffset);
    void removeWebcamPiece(const QUuid& id);

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    void resetSelection() override;
    // With a track, every webcam piece of the live list and of the fragments is of its group;
    // no media list holds pieces of two groups.
    QStringList checkInvariants() const override;

    // --- Reveals (WebcamRecordingEditingReveals.cpp) ---------------------------------------
    // Each command returns at once while busy or without a recording, and does nothing for an
    // unknown id. The one writer of the reveals (commitWebcamReveals) stops a running reveal
    // preview, stores the list on every piece it overlaps (the pieces themselves back in their
    // window) and is one undo step, none when nothing changes or the pieces would break their
    // list's limits; without a selected fragment the saved pieces follow.
    //   setWebcamPresentation(p, piece)   at the playhead inside the piece: `inset` removes the
    //                                 reveal there, else puts the piece back in its window; an
    //                                 enlargement changes the reveal there, else makes one of up
    //                                 to 4 s that stops at a gap in the camera, the next reveal
    //                                 and the timeline's end ("Для раскрытия оставьте хотя бы
    //                                 0,15 с." without room for 0.15 s); the reveal is previewed
    //   applyWebcamPresentationToSelection(p)   IN–OUT cut out of the reveals (a split's later
    //                                 part gets a new id); an enlargement makes one reveal there
    //                                 and previews it
    //   updateWebcamReveal(id, …)     the given fields changed (coverage to 0.4…0.95, ramps to
    //                                 0.05…3 s; a moved edge clears the envelope); refused with
    //                                 the overlap text for an invalid reveal, one past the
    //                                 timeline's end or one overlapping another (touching is fine)
    //   removeWebcamReveal(id)        the selection goes with the selected reveal
    //   selectWebcamReveal(id)        selects it, shows the media section and brings the playhead
    //                                 into it
    //   previewWebcamReveal(id)       a job (revealPreviewSlot) on the GUI thread: waits while the
    //                                 preview is prepared, plays from 0.1 s before the reveal and
    //                                 pauses 0.1 s after it (or at the deadline); anything that
    //                                 changes the playback or the document ends it untouched
    static inline const QString revealOverlapText =
        QStringLiteral("Раскрытия не должны пересекаться или выходить за таймлайн.");
    static inline const QString revealRoomText =
        QStringLiteral("Для раскрытия оставьте хотя бы 0,15 с.");
    static inline const QString revealPreviewSlot = QStringLiteral("webcamRevealPreview");
    // Seconds after its start that a reveal preview pauses at the latest, at playback `rate`.
    static double revealPreviewDeadline(double start, double end, double rate);
    // The reveal preview's monotonic clock, in seconds; tests replace it.
    std::function<double()> revealPreviewClock;

    void setWebcamPresentation(WebcamPresentation presentation, const QUuid& pieceID);
    void applyWebcamPresentationToSelection(WebcamPresentation presentation);
    void updateWebcamReveal(const QUuid& id, std::optional<double> start = std::nullopt,
                            std::optional<double> end = std::nullopt,
                            std::optional<WebcamPresentation> presentation = std::nullopt,
                            std::optional<double> coverage = std::nullopt,
                            std::optional<double> rampIn = std::nullopt,
                            std::optional<double> rampOut = std::nullopt);
    void removeWebcamReveal(const QUuid& id);
    void selectWebcamReveal(const QUuid& id);
    void previewWebcamReveal(const QUuid& id);

private:
    struct RevealPreview;
    // The preview's clock and the Delete key's removal of a selected reveal; run by the
    // constructor.
    void setUpReveals();
    // True when the list was stored.
    bool commitWebcamReveals(const std::vector<WebcamReveal>& reveals);
    // The change of updateWebcamReveal, without its busy check.
    void changeWebcamReveal(const QUuid& id, std::optional<double> start, std::optional<double> end,
                            std::optional<WebcamPresentation> presentation,
                            std::optional<double> coverage, std::optional<double> rampIn,
                            std::optional<double> rampOut);
    bool revealPreviewMatches(const RevealPreview& preview) const;
    QCoro::Task<void> runRevealPreview(RevealPreview preview, CancellationTokenPtr token);

    // State on the GUI thread.
    struct State {
        QUuid analysisID = QUuid::createUuid();
        QUuid revealPreviewID = QUuid::createUuid();
    };

    // What the analysis works on, fixed when it starts.
    struct Analysis {
        QUuid job;
        QString camera;
        QString ffmpeg;
        QString ffprobe;
        QString source;
        std::optional<int> audioStreamIndex;
        std::optional<BaseTimeline> baseTimeline;
        double duration = 0;
        std::optional<QUuid> selectedSegmentID;
        std::optional<QUuid> previousTrackID;
    };
    // What the camera file gave before the commit.
    struct CameraFacts {
        double duration = 0;
        int width = 0;
        int height = 0;
        std::optional<std::int64_t> audioStreamIndex;
    };

    QCoro::Task<void> runAnalysis(Analysis analysis, CancellationTokenPtr token);
    // The analysis may commit: it is current and nothing it compared has changed.
    bool isCurrent(const Analysis& analysis) const;
    // Builds the recording and its pieces and stores them in one undo step; throws (before any
    // change) when they cannot be stored.
    void commit(const Analysis& analysis, const CameraFacts& camera,
                const std::vector<WebcamMatch>& matches);
    // Reports of the alignment, brought to the GUI thread for the analysis `job`.
    AudioReplacementService::Progress progressForwarder(const QUuid& job);
    // Ends the analysis `job` with a failure it reports.
    void fail(const QUuid& job, const QString& message);

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    const std::vector<VideoMediaOverlay>& liveMedia() const;
    // The live list with every piece of `track` mapped through `transform` (none drops it) and
    // every other overlay in its place.
    std::vector<VideoMediaOverlay> mappedLivePieces(const WebcamTrack& track,
                                                    const Transform& transform) const;
    // The second half of an accepted command: the track written, then the live list in one
    // store.
    void storeTrackAndLiveMedia(WebcamTrack track, std::vector<VideoMediaOverlay> live);
    // Stores one fragment's media list; the fragments are read again from `segments`.
    void storeFragmentMedia(std::size_t index, CowVector<VideoMediaOverlay> media);

    EditorContext& context;
    VideoMediaEditing& media;
    VideoAudioEditing& audio;
    State state;
};

} // namespace morvane
