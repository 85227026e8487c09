#pragma once

#include "core/SubjectBox.h"
#include "editor/EditorComponent.h"
#include "foreground/editing/VideoMediaBackgroundRemovalSetup.h"
#include "media/VideoMediaBackgroundRemoval.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "tracking/TrackingCanvasState.h"
#include "tracking/VideoForegroundMask.h"
#include "tracking/VideoObjectSelection.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

struct ClipSegment;

class EditorViewModel;
class ExportEditing;
class ForegroundEditing;
class VideoMediaEditing;
class WebcamRecordingEditing;
struct EditorContext;

// The removal of an inserted picture's or video's own background as a part of the editor model:
// the subject is picked on one frame of the media file and tracked through the used span of the
// file into per-frame masks, so that only the subject of the inserted media is drawn. All pieces
// of a webcam recording share one removal, kept on every piece (live and stored) and on the
// recording. A removal is drawn or exported only while its file is the one it was measured on and
// its masks cover the overlay's range; the identities of the files in use are kept by path and
// read again when the application becomes active, before every export and after every commit.
// GUI thread only.
//
// Readiness:
//   refreshBackgroundRemovalReadiness(force)   one identity per source path in use by a removal;
//                                  unforced, known paths are not read again
//   backgroundRemovalReadinessIssue(m, s, e)   the message while the removal of `m` may not be
//                                  drawn over [s, e] (absent bounds: the overlay's own)
//   backgroundRemovalIssue(segment)   the first such message of a fragment's overlays
// Commands (none alerts; a refused command changes nothing):
//   prepareBackgroundRemoval(id)   decodes the frame to pick the subject on and opens the sheet
//                                  (`backgroundRemovalSetup`); refused while busy; a span over
//                                  10 minutes or a media under 18 × 32 pixels gives the notice
//   cancelBackgroundRemoval()      stops the preparation or analysis, closes the sheet, clears
//                                  the notice
//   analyzeBackgroundRemoval(box, setup, seed, selection)   closes the sheet and masks the
//                                  subject over the set-up's span in a job; the result goes in
//                                  through setBackgroundRemoval
//   setBackgroundRemoval(r, id)    the one write of a removal (none removes it): one undo step on
//                                  the overlay or on every piece of its webcam recording; true
//                                  when the document changed
class BackgroundRemovalEditing : public EditorComponent {
public:
    static inline const QString setupModal = QStringLiteral("backgroundRemovalSetup");
    static inline const QString preparingJob = QStringLiteral("isPreparingBackgroundRemoval");
    static inline const QString analyzingJob = QStringLiteral("isAnalyzingBackgroundRemoval");
    // The job slot of the preparation and of the analysis (one at a time).
    static inline const QString jobSlot = QStringLiteral("backgroundRemoval");

    static inline const QString limitNotice = QStringLiteral(
        "Одна маска ограничена 10 минутами; размер медиа — не меньше 18 × 32 пикселей.");
    static inline const QString openingOperation =
        QStringLiteral("Открываю медиа для удаления фона…");
    static inline const QString analyzingOperation =
        QStringLiteral("Удаляю фон добавленного медиа…");
    static inline const QString readyOperation = QStringLiteral("Фон удалён");
    static inline const QString reviewNotice =
        QStringLiteral("Есть потерянные участки: в них вставка скрыта. Просмотрите маску; при "
                       "необходимости выберите объект заново.");
    static inline const QString readyNotice =
        QStringLiteral("Фон удалён. Проверьте края объекта при воспроизведении.");

    static constexpr double longestSpan = 600;
    static constexpr std::int64_t smallestWidth = 18;
    static constexpr std::int64_t smallestHeight = 32;
    static constexpr SubjectBox defaultInitialBox{0.1, 0.05, 0.8, 0.9};
    // How often a finished result looks whether other work has ended, so that it can be stored.
    static constexpr int commitPollMilliseconds = 50;

    // The readiness messages for an overlay named `name`.
    static QString coverageMessage(const QString& name);
    static QString sourceMessage(const QString& name);

    BackgroundRemovalEditing(EditorContext& context, ForegroundEditing& foreground,
                             VideoMediaEditing& media, WebcamRecordingEditing& webcam,
                             ExportEditing& exporting);

    // --- Published state (GUI thread) -------------------------------------------------------
    // The pending selection sheet; the editor is busy while it is present.
    Published<std::optional<VideoMediaBackgroundRemovalSetup>, BackgroundRemovalEditing>
        backgroundRemovalSetup;
    // The sheet's frame is being prepared; the analysis runs.
    Published<bool, BackgroundRemovalEditing> isPreparingBackgroundRemoval;
    Published<bool, BackgroundRemovalEditing> isAnalyzingBackgroundRemoval;
    // The last status or failure text.
    Published<std::optional<QString>, BackgroundRemovalEditing> backgroundRemovalNotice;
    // Identities of the media files that carry a removal, by stored path ("" when unreadable).
    Published<std::map<QString, QString>, BackgroundRemovalEditing>
        backgroundRemovalSourceIdentities;

    // --- Injected services (tests replace them) -----------------------------------------------
    // The mask of an inserted video tracked over the foreground's region from `from`, on the
    // file's canvas; awaited on the GUI thread, its work on workers; progress from any thread.
    // By default VideoMediaBackgroundRemovalAnalysisService.
    using VideoAnalysis = std::function<QCoro::Task<VideoForegroundMask>(
        QString path, VideoForegroundMask foreground, double from, TrackingCanvasState canvas,
        std::function<void(double)> onProgress, CancellationTokenPtr token)>;
    VideoAnalysis analyzeVideo;
    // The PNG of one picture's subject inside `box` (pixels); none when no object is found. Runs
    // on a worker. By default VideoBlurMaskAnalysisService::mask in object mode.
    using PictureMask = std::function<std::optional<QByteArray>(
        const QImage& image, const QRectF& box,
        const std::optional<VideoObjectSelection>& selection, const CancellationTokenPtr& token)>;
    PictureMask pictureMask;

    // --- Readiness ----------------------------------------------------------------------------
    void refreshBackgroundRemovalReadiness(bool force = false);
    std::optional<QString> backgroundRemovalReadinessIssue(const VideoMediaOverlay& overlay,
                                                           std::optional<double> start = {},
                                                           std::optional<double> end = {}) const;
    // The first issue of the overlays of `segment` over its range, in list order.
    std::optional<QString> backgroundRemovalIssue(const ClipSegment& segment) const;
    // The same for the live selection over IN–OUT.
    std::optional<QString> selectionBackgroundRemovalIssue() const;

    // --- Set-up ---------------------------------------------------------------------------------
    void prepareBackgroundRemoval(const QUuid& id);
    void cancelBackgroundRemoval();
    // The overlays sharing the removal of `overlay`.
    std::vector<VideoMediaOverlay> backgroundRemovalPieces(const VideoMediaOverlay& overlay) const;
    // The source time of the media to open for the overlay at time `at` of its timeline.
    static double backgroundRemovalReferenceTime(const VideoMediaOverlay& overlay,
                                                 std::span<const VideoMediaOverlay> pieces,
                                                 double at);
    // The set-up still describes the project and the file as they are now.
    bool backgroundRemovalMatches(const VideoMediaBackgroundRemovalSetup& setup) const;

    // --- Analysis and commit ------------------------------------------------------------------
    void analyzeBackgroundRemoval(const SubjectBox& box,
                                  const VideoMediaBackgroundRemovalSetup& setup,
                                  std::optional<double> seedTime,
                                  const std::optional<VideoObjectSelection>& selection);
    bool setBackgroundRemoval(const std::optional<VideoMediaBackgroundRemoval>& removal,
                              const QUuid& id);

    // --- EditorComponent ------------------------------------------------------------------------
    void clearDocument() override;

private:
    // What one commit did.
    enum class Commit { stored, unchanged, refused, invalid };
    struct Preparation;
    // The overlay shares the removal of `target`: the same one, or a piece of its recording.
    static bool belongsToRemoval(const VideoMediaOverlay& candidate,
                                 const VideoMediaOverlay& target);
    Commit commitRemoval(const std::optional<VideoMediaBackgroundRemoval>& removal,
                         const QUuid& id);
    EditorViewModel& model() const;
    QCoro::Task<void> runPreparation(Preparation preparation, CancellationTokenPtr token);
    QCoro::Task<void> runAnalysis(VideoMediaBackgroundRemovalSetup setup, VideoForegroundMask mask,
                                  double seed, QUuid job, CancellationTokenPtr token);
    // Work other than this feature's analysis runs, so that the commit would refuse now.
    const VideoMediaOverlay* selectionMedia(const QUuid& id) const;

    EditorContext& context;
    ForegroundEditing& foreground;
    VideoMediaEditing& media;
    WebcamRecordingEditing& webcam;
    // The current job; replaced by every start and every cancel, so that a late result of an
    // older one is dropped.
    QUuid backgroundRemovalJobID = QUuid::createUuid();
    // Ends the document subscription with the component.
    QObject receiver;
    // The source paths of one media list's overlays with a removal, kept with the list they were
    // read from (the live list first, then each fragment's), so that a refresh walks only the
    // lists stored since the last one: the webcam writers refresh after each fragment they store.
    struct GatheredPaths {
        CowVector<VideoMediaOverlay> list;
        std::vector<QString> paths;
    };
    std::vector<GatheredPaths> gatheredPaths;
};

} // namespace morvane
