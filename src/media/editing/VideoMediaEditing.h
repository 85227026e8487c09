#pragma once

#include "core/SubjectBox.h"
#include "editor/EditorComponent.h"
#include "editor/EditorHookSlot.h"
#include "media/SmartPanelEditSession.h"
#include "media/VideoMediaMode.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/MediaZoomChoice.h"
#include "media/editing/VideoMediaClipboard.h"
#include "media/editing/VideoMediaImportSession.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "reframe/SmartFitMode.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace morvane {

struct EditorContext;
class EditorViewModel;
class VerticalReframeEditing;
class VideoAudioEditing;
class VideoAutoZoomEditing;
class VideoBlurEditing;

// The media overlays of the live selection as a part of the editor model: the list is the
// model's live selection value of its table line (saved with the project, undone, redone and
// re-timed by the core); this component owns the commands that change it, the selected overlay
// (the timeline selection of kind media), editing on the preview, the open gesture, the crop
// editor and the zoom question. Every store of the list runs its change reaction: the
// foreground caches go, background removal is checked again, the blur status is measured again
// when a region follows an overlay, and (outside a restore) tracked auto zooms that a block
// overlay overlaps are marked as laid out anew. GUI thread only.
//
// Commands (a refused one changes nothing, records no undo step and says nothing):
//   selectVideoMedia(id)          selects and opens an overlay in the media section, pauses, has
//                                 the timeline take the keyboard and brings the playhead to its
//                                 start when it is not shown at the playhead; refused while busy
//   updateVideoMedia(o)           the one commit of a changed overlay, saying what happened:
//                                 refused while busy, for an invalid overlay, an end past the
//                                 timeline + 1 ms or an unknown id; unchanged for an equal value;
//                                 refused by the list check (a webcam piece runs the overlap
//                                 notice); else one undo step (none inside a gesture), the
//                                 webcam inset adopted, the duration reconciled, the sound mix
//                                 refreshed when gain or mute changed, and outside a gesture the
//                                 fragment synced and the audio preview prepared
//   removeVideoMedia(id)          removes it with the blur regions that follow it; one undo step
//   beginVideoMediaAdjustment(p) / endVideoMediaAdjustment()   one gesture: one undo step taken
//                                 at its start, one sync and one audio preview at its end; p
//                                 pauses the playback
//   setVideoMediaRange(id, s, e)  move or trim within their limits (VideoMediaEdits::ranged);
//                                 the preview then shows the edited boundary, refused or not
//   setVideoMediaMode(id, mode)   block only on a 9:16 selection or a portrait source, into the
//                                 bottom 30 % band; the canvas viewport goes
//   editVideoMediaCrop(id)        reads the overlay's frame at the playhead (a job: a newer
//                                 request replaces it) and opens the crop editor on it, with the
//                                 playhead's time, the canvas's shape and, for a webcam piece,
//                                 its own title; a failure alerts "Не удалось открыть кадрирование"
//   applyVideoMediaCrop(session, box, fit, zoom)   closes the editor and stores its result
//   dismissVideoMediaCrop()       closes the editor
//   mediaZoomHit(x, y)            the overlay a click at canvas fractions hits
//   applyMediaZoomChoice(c, only) answers "Что приблизить?": an auto zoom at the click, or a
//                                 zoom of at most 3 s inside the overlay
//   dismissMediaZoomChoice()      the question is cancelled
//   finishVideoMediaEditing()     ends the gesture and leaves editing on the preview
//
// Adding a picture or a video (the insertion time defaults to the playhead when the probe starts):
//   importVideoMedia(at)          refused while busy; the open panel "Добавить изображение или
//                                 видео", then the probe of the chosen file
//   pasteVideoMedia(at)           refused while busy; the first local file on the clipboard is
//                                 probed, else a copied picture is kept as a PNG in
//                                 VideoMediaClipboard::importedMediaFolder() and probed (nothing is
//                                 written while no probe could start); "Медиа не найдено" when
//                                 there is neither, "Не удалось вставить медиа" when the picture
//                                 cannot be written
//   inspectVideoMedia(path, at)   refused while busy, without an open video or at 32 ordinary
//                                 overlays; probes the file in importSlot (a newer probe replaces
//                                 it) with `isImportingVideoMedia` raised. A video over 15 s opens
//                                 the import sheet, anything else is inserted whole; a failure
//                                 alerts "Не удалось добавить медиа"; a result for a document
//                                 that was replaced meanwhile is dropped
//   insertVideoMedia(path, info, sourceStart, sourceEnd, at)   one new overlay (3 s for a
//                                 picture) at `at` clamped into the timeline, one undo step; OUT
//                                 at the timeline's end follows it; the overlay is selected for
//                                 editing on the preview
//   dismissVideoMediaImport()     the import sheet closes without an insertion
class VideoMediaEditing : public EditorComponent {
public:
    // The job slot of a media probe, shared with the webcam recording's analysis.
    static inline const QString importSlot = QStringLiteral("videoMediaImport");
    // The job slot of the crop editor's frame.
    static inline const QString cropSlot = QStringLiteral("videoMediaCrop");
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingVideoMedia");

    // What updateVideoMedia did.
    enum class Outcome {
        stored,
        // The overlay equals the stored one.
        unchanged,
        // Busy, invalid, past the timeline or not in the list.
        refused,
        // The list would break its limits: too many overlays, overlapping webcam pieces or
        // masks over VideoMediaOverlay::maximumMaskBytes.
        listLimit,
    };

    VideoMediaEditing(EditorContext& context, VerticalReframeEditing& vertical,
                      VideoAutoZoomEditing& zooms, VideoBlurEditing& blur,
                      VideoAudioEditing& audio);

    // --- Published state (GUI thread) -----------------------------------------------------
    // A media file is being probed (a job of the editor, in importSlot).
    Published<bool, VideoMediaEditing> isImportingVideoMedia;
    // The import sheet is open for this file (the editor is busy meanwhile).
    Published<std::optional<VideoMediaImportSession>, VideoMediaEditing> videoMediaImportSession;
    // The crop editor is open on this frame (the editor is busy meanwhile).
    Published<std::optional<SmartPanelEditSession>, VideoMediaEditing> videoMediaCropSession;
    // A click asks "Что приблизить?".
    Published<std::optional<MediaZoomChoice>, VideoMediaEditing> mediaZoomChoice;
    // The selected overlay is placed on the preview with its handles.
    Published<bool, VideoMediaEditing> isEditingVideoMedia;
    // A drag, slider or typing run on an overlay is open (a gesture of the editor).
    Published<bool, VideoMediaEditing> isAdjustingVideoMedia;

    // --- Slots that other features fill ---------------------------------------------------
    // After a stored change (the new overlay, the one it replaced): a webcam inset's geometry
    // becomes the recording's.
    EditorHookSlotOf<VideoMediaOverlay, VideoMediaOverlay> adoptWebcamInsetGeometry;
    // A webcam piece's change would make the pieces overlap.
    EditorHookSlot webcamOverlapNotice;
    // Delete on a selected webcam piece hands it here; empty, the piece stays.
    std::function<void(const QUuid& id)> removeWebcamPiece;
    // Second step of the change reaction: the readiness of background removal is checked again.
    EditorHookSlot refreshBackgroundRemovalReadiness;
    // What the preview draws of the list; empty, the list as it is.
    std::function<CowVector<VideoMediaOverlay>(const CowVector<VideoMediaOverlay>&)>
        previewMediaFilter;

    // --- Derived state ---------------------------------------------------------------------
    const CowVector<VideoMediaOverlay>& selectionVideoMedia() const;
    // The overlays the preview draws.
    CowVector<VideoMediaOverlay> previewedVideoMedia() const;
    // The timeline selection's id while it selects a media overlay; assigning selects through
    // the timeline selection, none clears a media selection.
    std::optional<QUuid> selectedVideoMediaID() const;
    void setSelectedVideoMediaID(std::optional<QUuid> id);
    // The first overlay with the selected id.
    std::optional<VideoMediaOverlay> selectedVideoMedia() const;
    // The selected overlay unless it is a webcam piece.
    std::optional<VideoMediaOverlay> selectedOrdinaryVideoMedia() const;
    // A 9:16 selection, or a probed portrait source.
    bool allowsMediaBlock() const;

    // --- Commands --------------------------------------------------------------------------
    void selectVideoMedia(const QUuid& id);
    Outcome updateVideoMedia(const VideoMediaOverlay& overlay);
    void removeVideoMedia(const QUuid& id);
    void beginVideoMediaAdjustment(bool pausesPlayback);
    void endVideoMediaAdjustment();
    void setVideoMediaRange(const QUuid& id, double start, double end);
    void setVideoMediaMode(const QUuid& id, VideoMediaMode mode);
    void editVideoMediaCrop(const QUuid& id);
    void applyVideoMediaCrop(const SmartPanelEditSession& session, const SubjectBox& source,
                             SmartFitMode fit, double zoom);
    void dismissVideoMediaCrop();
    std::optional<MediaZoomChoice> mediaZoomHit(double x, double y) const;
    void applyMediaZoomChoice(const MediaZoomChoice& choice, bool onlyMedia);
    void dismissMediaZoomChoice();
    void finishVideoMediaEditing();
    // The webcam recording's analysis runs in importSlot: it raises the import flag for its
    // whole run and turns editing on for the first piece it adds.
    void setImportingVideoMedia(bool value) { isImportingVideoMedia = value; }
    void setEditingVideoMedia(bool value) { isEditingVideoMedia = value; }

    // --- Adding pictures and videos ------------------------------------------------------------
    static inline const QString importPanelTitle = QStringLiteral("Добавить изображение или видео");
    static inline const QStringList importFilters{
        QStringLiteral("Изображения и видео (*.png *.jpg *.jpeg *.heic *.heif *.avif *.webp *.tif "
                       "*.tiff *.gif *.bmp *.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mts)"),
        QStringLiteral("Все файлы (*)")};
    static inline const QString importFailureTitle = QStringLiteral("Не удалось добавить медиа");
    static inline const QString pasteFailureTitle = QStringLiteral("Не удалось вставить медиа");
    static inline const QString pasteEmptyTitle = QStringLiteral("Медиа не найдено");
    static inline const QString pasteEmptyMessage =
        QStringLiteral("Скопируйте изображение или локальный видеофайл.");
    // A longer video opens the import sheet; a shorter one is inserted whole.
    static constexpr double longestDirectVideo = 15.0;
    // The length of an inserted picture.
    static constexpr double pictureLength = 3.0;

    // Reads the clipboard for pasteVideoMedia; VideoMediaClipboard::read by default.
    std::function<VideoMediaClipboard()> readClipboard = &VideoMediaClipboard::read;

    void importVideoMedia(std::optional<double> at = std::nullopt);
    void pasteVideoMedia(std::optional<double> at = std::nullopt);
    void inspectVideoMedia(const QString& path, std::optional<double> at);
    void insertVideoMedia(const QString& path, const VideoMediaComposition::SourceInfo& info,
                          double sourceStart, double sourceEnd, std::optional<double> at);
    void dismissVideoMediaImport();

    // --- The model's hooks -----------------------------------------------------------------
    void clearDocument() override;

private:
    EditorViewModel& model() const;
    const VideoMediaOverlay* find(const QUuid& id) const;
    // The change reaction of the list.
    void mediaStored();
    void markZoomsUnderBlocks();
    // The Delete key on a selected overlay; true when it was handed to a removal.
    bool removeSelected(const QUuid& id);
    // The canvas overlays are placed on: the vertical plan's output, else the video's frame;
    // none before the video is known.
    std::optional<QSize> canvasSize() const;
    QCoro::Task<void> readCropFrame(VideoMediaOverlay overlay, double at, double playhead,
                                    CancellationTokenPtr token);
    // The overlay's source frame at timeline time `at` (its picture for a picture overlay);
    // blocks: runs on a worker.
    static QImage cropFrame(const VideoMediaOverlay& overlay, double at,
                            const CancellationTokenPtr& token);

    // What a probe works on, fixed when it starts.
    struct Probe {
        QUuid job;
        QString path;
        double at = 0;
        QUuid load;
        std::optional<QString> source;
    };
    // Whether a probe may start now: not busy, a video open, under the cap of ordinary overlays.
    bool acceptsNewMedia() const;
    QCoro::Task<void> runProbe(Probe probe, CancellationTokenPtr token);

    EditorContext& context;
    // The probe that owns `isImportingVideoMedia`; an older one writes nothing.
    QUuid probeJob;
    VerticalReframeEditing& vertical;
    VideoAutoZoomEditing& zooms;
    VideoBlurEditing& blur;
    VideoAudioEditing& audio;
};

} // namespace morvane
