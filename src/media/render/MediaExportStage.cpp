/*
 * Adds the media overlays to an export's filter graph in three steps that must run in order. First
 * prepare() fixes the input numbers and file paths, then render() writes the files at those paths
 * on a worker, and appendChain() joins the drawing to the graph. The steps share no members: what
 * one leaves for the next is kept in the plan's stageFiles under the keys below. The input plan
 * itself is not kept but worked out again in each step from the same request and plan, so the
 * stored folder and first input number must not change in between.
 */
#include "media/render/MediaExportStage.h"

#include "foreground/render/VideoForegroundRenderer.h"
#include "media/VideoMediaSmartLayout.h"
#include "media/render/VideoMediaExport.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "reframe/VerticalReframe.h"
#include "render/FragmentPicture.h"
#include "tools/FileSystemError.h"
#include "tools/UntaggedVideoColour.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace morvane {

namespace {

// Both entries are written by prepare() and read back by inputs().
const QString folderKey = QStringLiteral("media.folder");
const QString firstInputKey = QStringLiteral("media.firstInput");
// The picture as it comes to the stage; it goes on in YCbCr from "mediaed".
const QString inputLabel = QStringLiteral("mediainput");

const std::vector<VideoMediaOverlay>& overlaysOf(const FragmentExportPlan& plan) {
    return plan.drawn.videoMedia.vector();
}

// The plan of a smart layout, whose webcam panels the pieces are projected into.
std::optional<VerticalReframe> smartPlan(const FragmentExportRequest& request) {
    const auto& plan = request.verticalReframe;
    if (plan && !VideoMediaSmartLayout::linkedGroups(plan).empty())
        return plan;
    return std::nullopt;
}

bool subjectInFront(const VideoMediaOverlay& overlay) {
    return overlay.foreground && overlay.foreground->region.enabled;
}

// The overlays of the fragment that show in the range, before any projection.
std::vector<VideoMediaOverlay> visible(const FragmentExportRequest& request,
                                       const FragmentExportPlan& plan) {
    return VideoMediaExport::visibleOverlays(overlaysOf(plan), request.startTime, plan.fragmentEnd,
                                             plan.frameStamps);
}

// The presence of this key in stageFiles also marks an overlay as having a subject mask; render()
// and appendChain() test for it instead of judging the overlay again.
QString maskListKey(const VideoMediaOverlay& overlay) {
    return QStringLiteral("media.mask.") + Uuid::text(overlay.id);
}

// Names the graph output that prepare() defines and appendChain() hands to the drawing, so both
// must build it here.
QString maskLabel(const VideoMediaOverlay& overlay) {
    return QStringLiteral("media_foreground_") + Uuid::label(overlay.id);
}

// The matrix of the picture the layers are laid over.
QString pictureMatrix(const FragmentExportRequest& request, const FragmentExportPlan& plan) {
    return plan.pictureMatrix.isEmpty()
               ? UntaggedVideoColour::matrix(FragmentPicture::size(request).height())
               : plan.pictureMatrix;
}

// The key under which render() notes a video file whose pictures are read in the picture's
// matrix.
QString inMatrixKey(const QString& path) {
    return QStringLiteral("media.inMatrix.") + path;
}

// Needs the folder and first input number in plan.stageFiles, so prepare() stores them before its
// own call. Every call has to see the same values, or the labels in the graph would no longer
// match the inputs on the command line.
VideoMediaExport::InputPlan inputs(const FragmentExportRequest& request,
                                   const FragmentExportPlan& plan) {
    const QSize size = FragmentPicture::size(request);
    return VideoMediaExport::planInputs(overlaysOf(plan), request.startTime, plan.fragmentEnd,
                                        plan.stageFiles.at(firstInputKey).toInt(),
                                        plan.stageFiles.at(folderKey), plan.frameStamps,
                                        size.width(), size.height(), smartPlan(request));
}

} // namespace

bool MediaExportStage::applies(const FragmentExportRequest&, const FragmentExportPlan& plan) const {
    return FeatureTable::carries(plan.drawn, EffectStage::media);
}

// Visibility is judged without frame stamps here, because the answer decides whether they are
// needed at all.
bool MediaExportStage::needsFrameTimes(const FragmentExportRequest& request,
                                       const FragmentExportPlan& plan) const {
    const std::vector<VideoMediaOverlay> shown = VideoMediaExport::visibleOverlays(
        overlaysOf(plan), request.startTime, plan.fragmentEnd, std::nullopt);
    return std::any_of(shown.begin(), shown.end(), [](const VideoMediaOverlay& overlay) {
        return overlay.webcamGroupID ||
               (overlay.backgroundRemoval &&
                overlay.backgroundRemoval->foreground.region.enabled) ||
               subjectInFront(overlay);
    });
}

void MediaExportStage::prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                               ExportWorkFiles& workFiles) const {
    const QString folder =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-media-")));
    // Stored ahead of the call to inputs(), which reads both entries.
    plan.stageFiles[folderKey] = folder;
    // Inputs are numbered from 0, and 0 is not among the extra ones. With two "-i" already in
    // extraInputs, the first media input is number 3. The number is stored because the count grows
    // as soon as this stage adds its own inputs, and later calls could not derive it again.
    plan.stageFiles[firstInputKey] =
        QString::number(1 + plan.extraInputs.count(QStringLiteral("-i")));
    // Every refusal comes from the planner, before the folder or any file exists.
    const VideoMediaExport::InputPlan planned = inputs(request, plan);
    if (!QDir().mkpath(folder))
        throw FileSystemError(folder, QStringLiteral("the folder cannot be created"));
    // The paths are registered before anything is written to them, so a render that stops halfway
    // leaves no file the export does not know of.
    for (const VideoMediaExport::PictureFile& picture : planned.pictures)
        workFiles.add(picture.path);
    for (const VideoMediaExport::MaskFile& mask : planned.masks)
        workFiles.add(mask.folder);
    // Must come before the mask loop, which counts the "-i" entries to number its own inputs.
    plan.extraInputs << planned.prepared.arguments;

    // The subject masks of occluded overlays, each a list played in output time.
    for (const VideoMediaOverlay& overlay : visible(request, plan)) {
        if (!subjectInFront(overlay))
            continue;
        // A folder per overlay id keeps the mask sequences of several overlays apart.
        const QString directory = workFiles.add(
            QDir(folder).filePath(QStringLiteral("foreground-") + Uuid::text(overlay.id)));
        // Only the path of the list is settled here; render() fills the folder later and finds it
        // again from this path.
        const QString list = VideoForegroundRenderer::maskListPath(*overlay.foreground, directory);
        plan.stageFiles[maskListKey(overlay)] = list;
        // Counted anew on each turn, since each mask adds one "-i": with four present the first
        // mask is input 5 and the next is 6.
        const qsizetype input = 1 + plan.extraInputs.count(QStringLiteral("-i"));
        // The concat demuxer plays the files named in the list one after another, and "-safe 0"
        // lets it accept absolute paths. Options apply to the "-i" that follows them, so the order
        // matters.
        plan.extraInputs << QStringLiteral("-f") << QStringLiteral("concat")
                         << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i")
                         << list;
        // Leaves the timestamps as they are and reduces the mask to one gray channel. The closing
        // semicolon lets further chains follow directly.
        plan.inputGraph += QStringLiteral("[%1:v]setpts=PTS,format=gray[").arg(input) +
                           maskLabel(overlay) + QStringLiteral("];");
    }
}

// The request and the plan are held by reference across the suspension, so the caller must keep
// both alive until the task ends. The worker gets copies of what it needs and does not touch the
// plan, which is changed only after the wait.
QCoro::Task<void> MediaExportStage::render(const FragmentExportRequest& request,
                                           FragmentExportPlan& plan,
                                           CancellationTokenPtr token) const {
    const QSize size = FragmentPicture::size(request);
    std::vector<std::pair<VideoForegroundMask, QString>> subjects;
    for (const VideoMediaOverlay& overlay : visible(request, plan))
        if (const auto list = plan.stageFiles.find(maskListKey(overlay));
            list != plan.stageFiles.end())
            subjects.emplace_back(*overlay.foreground, list->second);
    QCoro::Task<std::set<QString>> writing =
        runOnWorker([planned = inputs(request, plan), subjects, size, start = request.startTime,
                     end = plan.fragmentEnd, frameTimes = plan.frameStamps,
                     shown = visible(request, plan), matrix = pictureMatrix(request, plan), token] {
            VideoMediaExport::writeFiles(planned, *token);
            for (const auto& [foreground, list] : subjects) {
                // Asked before each mask, so a cancelled export does not start on the next
                // sequence.
                token->checkCancellation();
                VideoForegroundRenderer::maskOverlay(foreground, start, end, size.width(),
                                                     size.height(), QFileInfo(list).path(),
                                                     frameTimes, *token);
            }
            // Each file once: the pieces of a webcam recording share theirs.
            std::set<QString> asked;
            std::set<QString> inMatrix;
            // The insertion succeeds only for a path not met before, and the && then skips the
            // check for repeats. Three pieces of one recording lead to a single readInMatrix call,
            // made with the first of them.
            for (const VideoMediaOverlay& overlay : shown)
                if (asked.insert(overlay.sourcePath).second &&
                    VideoMediaExport::readInMatrix(overlay, matrix))
                    inMatrix.insert(overlay.sourcePath);
            return inMatrix;
        });
    const std::set<QString> inMatrix = co_await std::move(writing);
    // Checked before the notes are stored, so a run cancelled by now leaves the plan's entries as
    // they were.
    token->checkCancellation();
    for (const QString& path : inMatrix)
        plan.stageFiles[inMatrixKey(path)] = path;
}

void MediaExportStage::appendChain(const FragmentExportRequest& request,
                                   FragmentExportPlan& plan) const {
    const QSize size = FragmentPicture::size(request);
    const VideoMediaExport::Prepared prepared = inputs(request, plan).prepared;
    VideoMediaExport::Labels subjects;
    for (const VideoMediaOverlay& overlay : visible(request, plan))
        if (plan.stageFiles.contains(maskListKey(overlay)))
            subjects.emplace(overlay.id, maskLabel(overlay));
    const VideoMediaExport::Prepared::Projection projection =
        prepared.foregroundProjection(subjects);
    // The planner's own list is drawn when it made one, otherwise the fragment's overlays as they
    // stand.
    const std::vector<VideoMediaOverlay> drawn = prepared.renderMedia.value_or(overlaysOf(plan));
    const QString matrix = pictureMatrix(request, plan);
    // Gathers the paths render() noted, limited to the files that are drawn.
    std::set<QString> inMatrix;
    for (const VideoMediaOverlay& overlay : drawn)
        if (const auto noted = plan.stageFiles.find(inMatrixKey(overlay.sourcePath));
            noted != plan.stageFiles.end())
            inMatrix.insert(noted->second);
    const QString output = outputLabel(EffectStage::media);
    // Drawn in RGB over the picture as it was read, and back to YCbCr in the matrix the picture
    // was read with: on the layers' parts alone when they can be bounded, so that the rest of
    // the frame is left as it was read.
    const QString stage = VideoMediaExport::filterGraph(
        inputLabel, output, drawn, prepared.mediaLabels, size.width(), size.height(),
        request.startTime, plan.fragmentEnd, projection.labels, plan.frameStamps,
        prepared.revealMaskLabel, prepared.sliceSources, matrix, inMatrix);
    // Separates this stage from the chains already in the graph.
    plan.graph += u';';
    if (!prepared.prefixGraph.isEmpty())
        plan.graph += prepared.prefixGraph + u';';
    // The null filter passes the picture through unchanged and only renames it: a current label of
    // "x" gives "[x]null[mediainput];". The drawing can thus read one fixed label whatever stage
    // came before.
    plan.graph += projection.prefix + u'[' + plan.label + QStringLiteral("]null[") + inputLabel +
                  QStringLiteral("];") + stage;
    // Replaced last, because the line above still needs the label of the previous stage.
    plan.label = output;
}

} // namespace morvane
