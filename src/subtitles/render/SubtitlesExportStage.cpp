/*
 * Burns subtitles into an exported fragment by drawing them as pictures and overlaying these in
 * the ffmpeg filter graph. The plan carries the state between the steps: prepare sets the folder
 * and adds the input, render draws into that folder and records the layer's corner, and
 * appendChain uses both to extend the graph. The chain therefore has to be appended after render,
 * or the overlay would take whatever corner the plan held before.
 */
#include "subtitles/render/SubtitlesExportStage.h"

#include "core/MorvaneError.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentPicture.h"
#include "subtitles/SubtitleBurnInLayer.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "tools/FileSystemError.h"
#include "tools/UntaggedVideoColour.h"

#include <QDir>

namespace morvane {

bool SubtitlesExportStage::applies(const FragmentExportRequest&,
                                   const FragmentExportPlan& plan) const {
    return plan.hasCaptions();
}

bool SubtitlesExportStage::needsFrameTimes(const FragmentExportRequest&,
                                           const FragmentExportPlan& plan) const {
    return plan.subtitlesNeedFrameTimes;
}

QSize SubtitlesExportStage::layerSize(const FragmentExportRequest& request) {
    return FragmentPicture::size(request);
}

void SubtitlesExportStage::prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                                   ExportWorkFiles& workFiles) const {
    if (!request.subtitles->isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    plan.captionsFolder =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-overlay-")));
    if (!QDir().mkpath(plan.captionsFolder))
        throw FileSystemError(plan.captionsFolder, QStringLiteral("the folder cannot be created"));
    // The path must be spelled just as in appendChain, which finds this input by searching for the
    // same string. The option -safe 0 lets the concat reader accept absolute paths.
    plan.extraInputs << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe")
                     << QStringLiteral("0") << QStringLiteral("-i")
                     << QDir(plan.captionsFolder).filePath(QStringLiteral("subtitles.ffconcat"));
}

QCoro::Task<void> SubtitlesExportStage::render(const FragmentExportRequest& request,
                                               FragmentExportPlan& plan,
                                               CancellationTokenPtr token) const {
    const QSize size = layerSize(request);
    // Stamps present in the plan are passed on only if the subtitles need them.
    const std::optional<std::vector<TrackingFrameStamp>> frameTimes =
        plan.subtitlesNeedFrameTimes ? plan.frameStamps : std::nullopt;
    QCoro::Task<SubtitleBurnInLayer::Layer> drawing = SubtitleBurnInLayer::overlay(
        *request.subtitles, request.startTime, plan.fragmentEnd, size.width(), size.height(),
        plan.captionsFolder, frameTimes, token, SubtitleTypographyRenderer::painter());
    const SubtitleBurnInLayer::Layer layer = co_await std::move(drawing);
    token->checkCancellation();
    plan.captionsOrigin = layer.region.topLeft();
}

void SubtitlesExportStage::appendChain(const FragmentExportRequest&,
                                       FragmentExportPlan& plan) const {
    // The layer's input follows those that stages before it added: its number is the count of
    // "-i" up to its list's own (the source is input 0).
    const qsizetype list = plan.extraInputs.indexOf(
        QDir(plan.captionsFolder).filePath(QStringLiteral("subtitles.ffconcat")));
    // The slice ends just before the list's path, so its own "-i" is counted: with one earlier
    // input the count is 2 and the layer is [2:v], with none it is [1:v].
    const qsizetype input = plan.extraInputs.mid(0, list).count(QStringLiteral("-i"));
    // The layer's clock is moved to start at zero, and eof_action=pass lets the video run on
    // uncovered after the last picture.
    plan.graph += QStringLiteral(";[%1:v]format=rgba,setpts=PTS-STARTPTS,").arg(input) +
                  UntaggedVideoColour::layerToVideo(plan.pictureMatrix) +
                  QStringLiteral("[text];[%1][text]overlay=%2:%3:eof_action=pass:repeatlast=1["
                                 "captioned]")
                      .arg(plan.label)
                      .arg(plan.captionsOrigin.x())
                      .arg(plan.captionsOrigin.y());
    // Set only now, because the overlay above still needed the previous label as its base.
    plan.label = QStringLiteral("captioned");
}

} // namespace morvane
