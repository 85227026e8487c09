/*
 * Builds the base picture of a fragment export as filter text, in two steps that share the export
 * plan. prepare() leaves either a linear chain in layoutFilter or a complete graph in layoutGraph,
 * and writes the crop commands to a work file where the layout needs them. appendChain() must run
 * after it, because it picks its branch by whether layoutGraph is empty, then joins the text to
 * plan.graph and names the resulting pad in plan.label.
 */
#include "reframe/render/LayoutExportStage.h"

#include "core/MorvaneError.h"
#include "platform/FilterGraphText.h"
#include "platform/TemporaryFolder.h"
#include "render/ExactCropCommands.h"
#include "render/FragmentPicture.h"
#include "tools/FileSystemError.h"
#include "tools/UntaggedVideoColour.h"

#include <QSaveFile>

namespace morvane {

namespace {

// Written atomically, also when empty.
void writeScript(const QString& path, const QString& text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure too. commit() comes last because only it puts the file at
    // its path, so an earlier failure leaves no partial script there.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
}

// The cast drops the fraction, so 607.9 becomes "607". The value must be finite and fit in qint64.
QString integer(double value) {
    return QString::number(static_cast<qint64>(value));
}

} // namespace

bool LayoutExportStage::applies(const FragmentExportRequest& request,
                                const FragmentExportPlan&) const {
    return !request.audioOnly;
}

bool LayoutExportStage::needsFrameTimes(const FragmentExportRequest&,
                                        const FragmentExportPlan&) const {
    // The crop follows the plan's own breakpoints; exact frame times are used when another
    // stage has them read anyway.
    return false;
}

void LayoutExportStage::prepare(const FragmentExportRequest& request, FragmentExportPlan& plan,
                                ExportWorkFiles& workFiles) const {
    // The starting value, which stands when there is no reframe. The crop branch replaces it;
    // beside a layout graph it stays set, but appendChain() then does not read it.
    plan.layoutFilter = FragmentPicture::evenSides();
    plan.pictureMatrix = UntaggedVideoColour::matrix(request.sourceHeight);
    // The path is reserved in every case, while the file appears only for a moving crop or for a
    // smart layout that has commands.
    plan.cropScriptPath = workFiles.add(
        TemporaryFolder::path() + u'/' +
        TemporaryFolder::ownedName(QStringLiteral("Morvane-Crop-")) + QStringLiteral(".txt"));
    if (const auto& reframe = request.verticalReframe) {
        if (!reframe->isValid() || !reframe->covers(request.startTime, plan.fragmentEnd))
            throw MorvaneError(MorvaneError::Case::invalidRange);
        const std::int64_t outputWidth = reframe->outputWidth;
        const std::int64_t outputHeight = reframe->outputHeight();
        if (!reframe->stackedLayout) {
            // The chain below names this file unconditionally, so it is written even when there
            // are no commands.
            writeScript(plan.cropScriptPath,
                        plan.frameStamps ? ExactCropCommands::commands(*reframe, *plan.frameStamps,
                                                                       request.duration)
                                         : QString::fromStdString(reframe->cropCommands(
                                               request.startTime, plan.fragmentEnd)));
            // The crop takes its size and first position from the fragment's start; the script
            // moves it from there.
            const QRectF rect = reframe->cropRect(request.startTime, false);
            // setpts stands before sendcmd so that the command times are compared with a clock
            // that starts at zero. setsar=1 is needed because scale keeps the display shape by
            // changing the pixel shape: a 607x1080 crop scaled to 1080x1920 would otherwise get
            // pixels of about 0.999. Both arg() calls apply to the last literal only, so a percent
            // sign in the script path is left alone.
            plan.layoutFilter =
                QStringLiteral("setpts=PTS-STARTPTS,sendcmd=f=") +
                FilterGraphText::optionValue(plan.cropScriptPath) +
                QStringLiteral(",crop@vertical=%1:%2:%3:%4:exact=1,scale=%5:%6:flags=lanczos,"
                               "setsar=1")
                    .arg(integer(rect.width()), integer(rect.height()), integer(rect.x()),
                         integer(rect.y()))
                    .arg(outputWidth)
                    .arg(outputHeight);
        } else {
            plan.colourOptions = {QStringLiteral("-colorspace"),      QStringLiteral("bt709"),
                                  QStringLiteral("-color_primaries"), QStringLiteral("bt709"),
                                  QStringLiteral("-color_trc"),       QStringLiteral("bt709")};
            // Replaces the matrix chosen from the source height, so that it agrees with the colour
            // tags set just above.
            plan.pictureMatrix = QStringLiteral("bt709");
            if (const auto& smart = reframe->stackedLayout->smart) {
                const QString script =
                    plan.frameStamps
                        ? ExactCropCommands::commands(*reframe, *plan.frameStamps, request.duration)
                        : QString::fromStdString(smart->cropCommands(
                              reframe->sourceWidth, reframe->sourceHeight, outputWidth,
                              request.startTime, plan.fragmentEnd));
                // Stays empty when no panel commands exist, and the graph is then built without a
                // script, unlike the single crop, which always refers to one.
                std::optional<QString> commandPath;
                if (!script.isEmpty()) {
                    writeScript(plan.cropScriptPath, script);
                    commandPath = plan.cropScriptPath;
                }
                plan.layoutGraph = QString::fromStdString(
                    smart->filterGraph(reframe->sourceWidth, reframe->sourceHeight, outputWidth,
                                       request.videoStreamIndex, request.startTime, commandPath));
            } else {
                plan.layoutGraph = QString::fromStdString(
                    reframe->stackedLayout->filterGraph(reframe->sourceWidth, reframe->sourceHeight,
                                                        outputWidth, request.videoStreamIndex));
            }
            plan.layoutGraph = plan.timestamped(plan.layoutGraph);
        }
    }
    // This reaches only the linear chain; a layout graph gets its own canvas fit in appendChain().
    if (const auto& canvas = request.effectsCanvas)
        plan.layoutFilter +=
            u',' + FragmentPicture::canvasFit(static_cast<std::int64_t>(canvas->width()),
                                              static_cast<std::int64_t>(canvas->height()));
    // Done last, so that the adjustment sees the whole chain including the canvas fit.
    plan.layoutFilter = plan.timestamped(plan.layoutFilter);
}

void LayoutExportStage::appendChain(const FragmentExportRequest& request,
                                    FragmentExportPlan& plan) const {
    if (!plan.layoutGraph.isEmpty()) {
        plan.graph += plan.layoutGraph;
        // The layout graph has to end in a pad of this name, since the canvas fit below reads from
        // it.
        plan.label = QStringLiteral("stacked");
        if (const auto& canvas = request.effectsCanvas) {
            plan.graph += QStringLiteral(";[stacked]") +
                          FragmentPicture::canvasFit(static_cast<std::int64_t>(canvas->width()),
                                                     static_cast<std::int64_t>(canvas->height())) +
                          QStringLiteral("[effectbase]");
            plan.label = QStringLiteral("effectbase");
        }
        return;
    }
    // With nothing to draw on top, graph and label stay as they were and the layout remains
    // available only as layoutFilter.
    if (!plan.hasEffects() && !plan.hasCaptions())
        return;
    // Stream 0 gives "[0:0]", the chain, then a closing setpts. PTS alone passes the times through
    // unchanged; PTS-STARTPTS makes the first frame zero.
    plan.graph += QStringLiteral("[0:%1]").arg(request.videoStreamIndex) + plan.layoutFilter +
                  (plan.keepsSourceTimestamps ? QStringLiteral(",setpts=PTS[base]")
                                              : QStringLiteral(",setpts=PTS-STARTPTS[base]"));
    plan.label = QStringLiteral("base");
}

} // namespace morvane
