#include "blur/render/BlurExportStage.h"

#include "blur/BlurRegionTitle.h"
#include "blur/render/VideoBlurRenderer.h"
#include "core/FragmentExportError.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "render/FragmentPicture.h"
#include "tools/AtomicFile.h"

#include <algorithm>

namespace morvane {

namespace {

const QString commandsKey = QStringLiteral("blur.commands");
// A stage that draws in planar RGB ends at this label; the picture goes on in YCbCr from its
// output label, where a stage drawing in the picture's own YCbCr ends.
const QString drawnLabel = QStringLiteral("blurredrgb");
const QString masksKey = QStringLiteral("blur.masks");

// The label the stage's own graph ends at, which also names its filters in the command text.
QString graphLabel(const FragmentExportRequest& request, const FragmentExportPlan& plan) {
    const QSize size = FragmentPicture::size(request);
    return VideoBlurRenderer::drawsInPicture(plan.drawn.blurRegions.vector(), size.width(),
                                             size.height(), request.startTime, plan.fragmentEnd)
               ? outputLabel(EffectStage::blur)
               : drawnLabel;
}

bool isMasked(const VideoBlurRegion& region) {
    return region.mode == VideoBlurMode::object || region.mode == VideoBlurMode::text;
}

// The graph label of a region's mask stream ("k:v" itself is no valid label).
QString maskLabel(const VideoBlurRegion& region) {
    return QStringLiteral("blur_mask_") + Uuid::label(region.id);
}

} // namespace

bool BlurExportStage::applies(const FragmentExportRequest&, const FragmentExportPlan& plan) const {
    return !plan.drawn.blurRegions.empty();
}

std::optional<FragmentExportError> BlurExportStage::refusal(const EffectRecords& records,
                                                            const EffectRecords& drawn, double,
                                                            double) const {
    const auto uncovered = std::find_if(
        drawn.blurRegions.begin(), drawn.blurRegions.end(), [](const VideoBlurRegion& region) {
            return isMasked(region) && !region.hasMaskCoverage(region.start, region.end);
        });
    if (uncovered == drawn.blurRegions.end())
        return std::nullopt;
    // A drawn region is one of the fragment's own, cut to the range: its number is its place in
    // the fragment's list, as the inspector counts.
    const auto& listed = records.blurRegions;
    const auto place =
        std::find_if(listed.begin(), listed.end(),
                     [&](const VideoBlurRegion& region) { return region.id == uncovered->id; });
    const int number = int(std::distance(listed.begin(), place)) + 1;
    return FragmentExportError(FragmentExportError::Case::blur,
                               blurRegionTitle(*uncovered, number));
}

bool BlurExportStage::needsFrameTimes(const FragmentExportRequest&,
                                      const FragmentExportPlan& plan) const {
    return std::any_of(
        plan.drawn.blurRegions.begin(), plan.drawn.blurRegions.end(),
        [](const VideoBlurRegion& region) { return region.trackingProjection.has_value(); });
}

void BlurExportStage::prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                              ExportWorkFiles& workFiles) const {
    const QSize size = FragmentPicture::size(request);
    const auto& regions = plan.drawn.blurRegions.vector();
    const QString commands = VideoBlurRenderer::cropCommands(
        regions, size.width(), size.height(), request.startTime, plan.fragmentEnd,
        graphLabel(request, plan), plan.frameStamps);
    if (!commands.isEmpty()) {
        const QString path = workFiles.add(
            TemporaryFolder::path() + u'/' +
            TemporaryFolder::ownedName(QStringLiteral("Morvane-Blur-")) + QStringLiteral(".txt"));
        AtomicFile::write(path, commands.toUtf8());
        plan.stageFiles[commandsKey] = path;
    }
    if (std::none_of(regions.begin(), regions.end(), isMasked))
        return;
    const QString folder =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-masks-")));
    plan.stageFiles[masksKey] = folder;
    for (const VideoBlurRegion& region : regions) {
        if (!isMasked(region))
            continue;
        const qsizetype input = 1 + plan.extraInputs.count(QStringLiteral("-i"));
        // Lists with "option framerate" lines are refused in safe mode.
        plan.extraInputs << QStringLiteral("-f") << QStringLiteral("concat")
                         << QStringLiteral("-safe") << QStringLiteral("0") << QStringLiteral("-i")
                         << VideoBlurRenderer::maskListPath(folder, region.id);
        plan.inputGraph +=
            QStringLiteral("[%1:v]null[").arg(input) + maskLabel(region) + QStringLiteral("];");
    }
}

QCoro::Task<void> BlurExportStage::render(const FragmentExportRequest& request,
                                          FragmentExportPlan& plan,
                                          CancellationTokenPtr token) const {
    const auto folder = plan.stageFiles.find(masksKey);
    if (folder == plan.stageFiles.end())
        co_return;
    const QSize size = FragmentPicture::size(request);
    QCoro::Task<int> writing = runOnWorker(
        [regions = plan.drawn.blurRegions, start = request.startTime, end = plan.fragmentEnd, size,
         directory = folder->second, frameTimes = plan.frameStamps, token] {
            for (const VideoBlurRegion& region : regions)
                if (isMasked(region))
                    VideoBlurRenderer::maskOverlay(region, start, end, size.width(), size.height(),
                                                   directory, frameTimes, *token);
            return 0;
        });
    co_await std::move(writing);
    token->checkCancellation();
}

void BlurExportStage::appendChain(const FragmentExportRequest& request,
                                  FragmentExportPlan& plan) const {
    const QSize size = FragmentPicture::size(request);
    std::map<QUuid, QString> maskLabels;
    for (const VideoBlurRegion& region : plan.drawn.blurRegions)
        if (isMasked(region))
            maskLabels.emplace(region.id, maskLabel(region));
    const auto commands = plan.stageFiles.find(commandsKey);
    const QString label = graphLabel(request, plan);
    // The blur counts its times from the fragment's start on the clock the layout left.
    const QString text = plan.timestamped(VideoBlurRenderer::filterGraph(
        plan.label, label, plan.drawn.blurRegions.vector(), size.width(), size.height(),
        request.startTime, plan.fragmentEnd,
        commands != plan.stageFiles.end() ? std::optional(commands->second) : std::nullopt,
        maskLabels));
    if (text.isEmpty())
        throw FragmentExportError(FragmentExportError::Case::blur);
    const QString output = outputLabel(EffectStage::blur);
    plan.graph += u';' + text;
    // From planar RGB back to YCbCr in the matrix the picture was read with (left alone, ffmpeg
    // would convert with BT.601), at full chroma resolution until the encoder's own conversion.
    if (label != output)
        plan.graph += QStringLiteral(";[") + label + QStringLiteral("]scale=out_color_matrix=") +
                      plan.pictureMatrix + QStringLiteral(":out_range=tv,format=yuv444p[") +
                      output + u']';
    plan.label = output;
}

} // namespace morvane
