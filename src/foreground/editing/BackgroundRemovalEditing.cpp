/*
 * Decides whether inserted media with a removed background is ready to be exported, and ties the
 * feature's state into the editor. The constructor registers the busy flags, the refresh hooks and
 * the export readiness provider. The hooks refill a map of file identities by path, and the issue
 * checks compare what each removal was measured on with that map instead of reading the files. A
 * path must therefore be refreshed before it is judged: one absent from the map counts as changed.
 * Clearing the document drops the job, the published state and the gathered paths together.
 */
#include "foreground/editing/BackgroundRemovalEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/ForegroundEditing.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/render/VideoMediaBackgroundRemovalAnalysisService.h"
#include "tools/SourceIdentity.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <utility>

namespace morvane {

// Used when the masks are too short for the range but may still belong to the right file; the
// remedy is to recompute them.
QString BackgroundRemovalEditing::coverageMessage(const QString& name) {
    return QStringLiteral("Маска удаления фона «") + name +
           QStringLiteral("» не покрывает новый диапазон. Пересчитайте её в разделе «Медиа».");
}

QString BackgroundRemovalEditing::sourceMessage(const QString& name) {
    return QStringLiteral("Исходный файл «") + name +
           QStringLiteral("» изменился или недоступен. Повторите удаление фона в разделе «Медиа».");
}

// Installs the default services and registers the callbacks; `exporting` is used only here and not
// kept, unlike the other references.
BackgroundRemovalEditing::BackgroundRemovalEditing(EditorContext& editorContext,
                                                   ForegroundEditing& foreground,
                                                   VideoMediaEditing& media,
                                                   WebcamRecordingEditing& webcam,
                                                   ExportEditing& exporting)
    : backgroundRemovalSetup(&editorContext.notifications, Topic::jobs),
      isPreparingBackgroundRemoval(&editorContext.notifications, Topic::jobs, false),
      isAnalyzingBackgroundRemoval(&editorContext.notifications, Topic::jobs, false),
      backgroundRemovalNotice(&editorContext.notifications, Topic::jobs),
      backgroundRemovalSourceIdentities(&editorContext.notifications, Topic::document),
      context(editorContext), foreground(foreground), media(media), webcam(webcam) {
    // The arguments are taken by value because they must outlive the suspension: they and the
    // service live in the coroutine's frame until the analysis ends. The lambda captures nothing,
    // so nothing of this object is used from there.
    analyzeVideo = [](QString path, VideoForegroundMask mask, double from,
                      TrackingCanvasState canvas, std::function<void(double)> onProgress,
                      CancellationTokenPtr token) -> QCoro::Task<VideoForegroundMask> {
        const VideoMediaBackgroundRemovalAnalysisService service;
        co_return co_await service.analyze(std::move(path), std::move(mask), from,
                                           std::move(canvas), std::move(onProgress),
                                           std::move(token));
    };
    // Each call makes its own vision object, so calls on different workers share none through this
    // lambda.
    pictureMask = [](const QImage& image, const QRectF& box,
                     const std::optional<VideoObjectSelection>& selection,
                     const CancellationTokenPtr& token) {
        BlurMaskVision vision = VideoBlurMaskAnalysisService().vision();
        return VideoBlurMaskAnalysisService::mask(image, box, VideoBlurMode::object, selection,
                                                  vision, token);
    };

    using ActivityKind = EditorActivity::Kind;
    // The three entries ask the published state when called, so changing a flag is enough and no
    // entry has to be updated.
    context.activity.add(ActivityKind::modal, setupModal,
                         [this] { return backgroundRemovalSetup->has_value(); });
    context.activity.add(ActivityKind::job, preparingJob,
                         [this] { return isPreparingBackgroundRemoval.get(); });
    context.activity.add(ActivityKind::job, analyzingJob,
                         [this] { return isAnalyzingBackgroundRemoval.get(); });

    // Unforced refreshes: every store of the live media list, of a saved fragment's media by the
    // webcam writers, and every change of the document (the fragment list among them), once a
    // turn. Paths already known are not read again, and the map is written only when it changed.
    media.refreshBackgroundRemovalReadiness.add([this] { refreshBackgroundRemovalReadiness(); });
    EditorViewModel& editor = model();
    editor.savedFragmentMediaChanged.add([this] { refreshBackgroundRemovalReadiness(); });
    editor.fragmentSelected.add([this] { refreshBackgroundRemovalReadiness(); });
    editor.projectRead.add([this] { refreshBackgroundRemovalReadiness(); });
    context.notifications.subscribe({Topic::document}, &receiver,
                                    [this] { refreshBackgroundRemovalReadiness(); });
    // Forced, because a file replaced under the same path would otherwise keep its known identity
    // and the export would be judged by the old one.
    exporting.readinessRefreshing.add([this] { refreshBackgroundRemovalReadiness(true); });

    // The live selection and the saved fragments are judged by the same rules; the button leads to
    // the media page, the section both messages name.
    exporting.addReadinessProvider({
        .order = ExportReadinessOrder::visualMedia,
        .selectionIssue = [this] { return selectionBackgroundRemovalIssue(); },
        .fragmentIssue = [this](const ClipSegment& segment) -> std::optional<QString> {
            return backgroundRemovalIssue(segment);
        },
        .button = QStringLiteral("Перейти к медиа"),
        .page = InspectorSection::media,
    });
}

EditorViewModel& BackgroundRemovalEditing::model() const {
    return context.document;
}

// Null when the id is not in the live list. The pointer leads into the list's storage, so it must
// not be kept across a change of the list.
const VideoMediaOverlay* BackgroundRemovalEditing::selectionMedia(const QUuid& id) const {
    const CowVector<VideoMediaOverlay>& list = media.selectionVideoMedia();
    const auto found =
        std::find_if(list.begin(), list.end(),
                     [&](const VideoMediaOverlay& overlay) { return overlay.id == id; });
    return found == list.end() ? nullptr : &*found;
}

// ---------------------------------------------------------------------------------------------
// Readiness

void BackgroundRemovalEditing::refreshBackgroundRemovalReadiness(bool force) {
    // A set, so that a file used by several overlays or fragments is read once per refresh.
    std::set<QString> paths;
    // An empty entry holds the paths of an empty list: none.
    const auto gather = [&](std::size_t slot, const CowVector<VideoMediaOverlay>& list) {
        if (slot >= gatheredPaths.size())
            gatheredPaths.resize(slot + 1);
        GatheredPaths& gathered = gatheredPaths[slot];
        // Shared storage means the list is the one gathered before, so its paths still hold. List
        // and paths are replaced together and keep describing the same content.
        if (!gathered.list.sharesStorageWith(list)) {
            gathered.list = list;
            gathered.paths.clear();
            // Switched-off removals are gathered too, although the issue check skips them, so
            // their identity is already known when they are switched on.
            for (const VideoMediaOverlay& overlay : list)
                if (overlay.backgroundRemoval)
                    gathered.paths.push_back(overlay.sourcePath);
        }
        paths.insert(gathered.paths.begin(), gathered.paths.end());
    };
    // Slot 0 is the live list and fragment n has slot n + 1: three fragments use slots 0 to 3.
    gather(0, media.selectionVideoMedia());
    const CowVector<ClipSegment>& segments = model().segments.get();
    for (std::size_t index = 0; index < segments.size(); ++index)
        gather(index + 1, segments[index].videoMedia);
    // Drops the slots of fragments that no longer exist; after going from three fragments to one,
    // two slots remain.
    gatheredPaths.resize(segments.size() + 1);

    const std::map<QString, QString>& current = backgroundRemovalSourceIdentities.get();
    // Built anew, so a path no longer in use falls out and is read again if it returns.
    std::map<QString, QString> refreshed;
    for (const QString& path : paths) {
        const auto known = current.find(path);
        // An unreadable file gets an entry as well and then counts as known, so only a forced
        // refresh tries it again.
        if (!force && known != current.end())
            refreshed.emplace(path, known->second);
        else
            refreshed.emplace(
                path, TrackingReprojection::readableSourceIdentity(path).value_or(QString()));
    }
    // The map is published on the document topic, which itself triggers this refresh; writing only
    // on a difference lets that chain end after one further pass.
    if (refreshed != current)
        backgroundRemovalSourceIdentities = std::move(refreshed);
}

std::optional<QString>
BackgroundRemovalEditing::backgroundRemovalReadinessIssue(const VideoMediaOverlay& overlay,
                                                          std::optional<double> start,
                                                          std::optional<double> end) const {
    // An overlay outside the range cannot hold it up: one at 12–15 s does not matter to a fragment
    // of 0–10 s.
    if (!overlay.intersects(start.value_or(overlay.start), end.value_or(overlay.end)))
        return std::nullopt;
    // Both conditions are needed: a hidden webcam picture needs no mask, and an absent flag counts
    // as shown.
    if (overlay.webcamGroupID && overlay.webcamImageHidden.value_or(false))
        return std::nullopt;
    if (!overlay.backgroundRemoval || !overlay.backgroundRemoval->foreground.region.enabled)
        return std::nullopt;
    const VideoMediaBackgroundRemoval& removal = *overlay.backgroundRemoval;
    // Coverage is tested first, so a removal that fails both tests reports the range. The bounds
    // are passed on as given, absent ones included.
    if (!removal.covers(overlay, start, end))
        return coverageMessage(overlay.name);
    const std::optional<TrackingProjection>& projection =
        removal.foreground.region.trackingProjection;
    const std::map<QString, QString>& identities = backgroundRemovalSourceIdentities.get();
    const auto identity = identities.find(overlay.sourcePath);
    // The order guards the reads: the projection and the map entry must exist before their fields
    // are compared. The size counts as well as the identity: a removal measured at 1920 × 1080 is
    // refused for an overlay recorded as 1280 × 720, even with an equal identity.
    const bool ready = projection && projection->anchor.sourceWidth == overlay.sourceWidth &&
                       projection->anchor.sourceHeight == overlay.sourceHeight &&
                       identity != identities.end() &&
                       identity->second == projection->anchor.sourceIdentity;
    if (ready)
        return std::nullopt;
    return sourceMessage(overlay.name);
}

std::optional<QString>
BackgroundRemovalEditing::backgroundRemovalIssue(const ClipSegment& segment) const {
    // An audio-only fragment has no picture to mask, so its overlays are not examined.
    if (segment.audioOnly)
        return std::nullopt;
    // The fragment's own bounds are used, so the same overlay can be ready in one fragment and not
    // in another.
    for (const VideoMediaOverlay& overlay : segment.videoMedia)
        if (std::optional<QString> issue =
                backgroundRemovalReadinessIssue(overlay, segment.start, segment.end))
            return issue;
    return std::nullopt;
}

// The live selection is taken as a fragment, so its audio-only setting and its range count in the
// same way.
std::optional<QString> BackgroundRemovalEditing::selectionBackgroundRemovalIssue() const {
    return backgroundRemovalIssue(model().selectionSegment());
}

// ---------------------------------------------------------------------------------------------
// EditorComponent

void BackgroundRemovalEditing::clearDocument() {
    // The id changes before the cancel, so a result arriving late already belongs to an older job.
    backgroundRemovalJobID = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    backgroundRemovalSetup = std::nullopt;
    isPreparingBackgroundRemoval = false;
    isAnalyzingBackgroundRemoval = false;
    backgroundRemovalNotice = std::nullopt;
    // With the map empty, the next refresh reads the identity of each path in use, even an
    // unforced one.
    backgroundRemovalSourceIdentities = {};
    // Also lets go of the list copies held for the old document.
    gatheredPaths.clear();
}

} // namespace morvane
