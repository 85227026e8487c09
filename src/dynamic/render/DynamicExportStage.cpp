/*
 * Adds the dynamic overlays to a fragment export as still pictures fed into its filter graph.
 * prepare chooses the folder and adds the inputs and their labels, render writes the pictures on a
 * worker, and appendChain joins the labels to the running picture. An overlay's index in
 * plan.drawn.videoDynamics forms its labels, so that list must not change between prepare and
 * appendChain. prepare must also come before render, which looks up the folder in plan.stageFiles.
 */
#include "dynamic/render/DynamicExportStage.h"

#include "dynamic/render/VideoDynamicRenderer.h"
#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"
#include "render/FragmentPicture.h"
#include "tools/FileSystemError.h"
#include "tools/UntaggedVideoColour.h"

#include <QDir>

namespace morvane {

namespace {

const QString folderKey = QStringLiteral("dynamic.folder");

QString atlasLabel(std::size_t k) {
    return QStringLiteral("dynamic_atlas_") + QString::number(k);
}
QString plateLabel(std::size_t k) {
    return QStringLiteral("dynamic_plate_") + QString::number(k);
}
QString maskLabel(std::size_t k) {
    return QStringLiteral("dynamic_glass_mask_") + QString::number(k);
}

} // namespace

bool DynamicExportStage::applies(const FragmentExportRequest&,
                                 const FragmentExportPlan& plan) const {
    return FeatureTable::carries(plan.drawn, EffectStage::dynamic);
}

void DynamicExportStage::prepare(const FragmentExportRequest&, FragmentExportPlan& plan,
                                 ExportWorkFiles& workFiles) const {
    // The folder is entered in workFiles before it is created, so the entry exists even when
    // mkpath fails and the stage throws.
    const QString folder =
        workFiles.add(TemporaryFolder::path() + u'/' +
                      TemporaryFolder::ownedName(QStringLiteral("Morvane-dynamic-")));
    if (!QDir().mkpath(folder))
        throw FileSystemError(folder, QStringLiteral("the folder cannot be created"));
    plan.stageFiles[folderKey] = folder;
    const auto& overlays = plan.drawn.videoDynamics.vector();
    for (std::size_t k = 0; k < overlays.size(); ++k) {
        const VideoDynamicOverlay& overlay = overlays[k];
        // Only paths are needed at this point; render later writes the assets into the same
        // folder.
        const VideoDynamicRenderer::Assets files =
            VideoDynamicRenderer::assetPaths(overlay, folder);
        std::vector<std::pair<QString, QString>> inputs{{files.atlasURL, atlasLabel(k)},
                                                        {files.plateURL, plateLabel(k)}};
        // appendChain makes the same test, so a mask label is handed to the graph only if its
        // input was declared here.
        if (VideoDynamicRenderer::hasGlassPlate(overlay))
            inputs.emplace_back(*files.maskURL, maskLabel(k));
        for (const auto& [path, label] : inputs) {
            // Input 0 comes before the extra ones, so the next index is one more than the number
            // of -i options so far: with two present it is 3. It must be read before the new
            // option is appended.
            const qsizetype input = 1 + plan.extraInputs.count(QStringLiteral("-i"));
            // One picture each: the overlays that read it hold its frame (repeatlast).
            plan.extraInputs << QStringLiteral("-i") << workFiles.add(path);
            // Overlay 0 on input 1 gives [1:v]format=rgba,setpts=PTS[dynamic_atlas_0]; where rgba
            // provides an alpha channel for compositing.
            plan.inputGraph += QStringLiteral("[%1:v]format=rgba,setpts=PTS[").arg(input) + label +
                               QStringLiteral("];");
        }
    }
}

QCoro::Task<void> DynamicExportStage::render(const FragmentExportRequest& request,
                                             FragmentExportPlan& plan,
                                             CancellationTokenPtr token) const {
    const QSize size = FragmentPicture::size(request);
    // The worker gets its own copies of the list, size, folder and token, so it does not touch the
    // plan. Cancellation is checked before each overlay, not while one is being written.
    QCoro::Task<int> writing = runOnWorker(
        [overlays = plan.drawn.videoDynamics, size, folder = plan.stageFiles.at(folderKey), token] {
            for (const VideoDynamicOverlay& overlay : overlays) {
                token->checkCancellation();
                VideoDynamicRenderer::writeAssets(overlay, size.width(), size.height(), folder);
            }
            return 0;
        });
    co_await std::move(writing);
    // Catches a cancellation that arrives after the check for the last overlay.
    token->checkCancellation();
}

void DynamicExportStage::appendChain(const FragmentExportRequest& request,
                                     FragmentExportPlan& plan) const {
    const QSize size = FragmentPicture::size(request);
    std::map<QUuid, QString> atlases;
    std::map<QUuid, QString> plates;
    std::map<QUuid, QString> masks;
    const auto& overlays = plan.drawn.videoDynamics.vector();
    for (std::size_t k = 0; k < overlays.size(); ++k) {
        // The maps are keyed by id and emplace keeps the first entry, so the overlays need
        // distinct ids to get their own labels.
        atlases.emplace(overlays[k].id, atlasLabel(k));
        plates.emplace(overlays[k].id, plateLabel(k));
        if (VideoDynamicRenderer::hasGlassPlate(overlays[k]))
            masks.emplace(overlays[k].id, maskLabel(k));
    }
    // A plan that names no matrix gets the one for untagged video, chosen by the output height.
    const QString matrix = plan.pictureMatrix.isEmpty() ? UntaggedVideoColour::matrix(size.height())
                                                        : plan.pictureMatrix;
    const QString output = outputLabel(EffectStage::dynamic);
    // The semicolon separates this chain from those already in the graph. The chain reads the
    // current plan.label, which is replaced only afterwards, so that what follows takes the
    // picture with the digits on it.
    plan.graph += u';' + VideoDynamicRenderer::filterGraph(
                             plan.label, output, overlays, atlases, plates, size.width(),
                             size.height(), request.startTime, plan.fragmentEnd, masks, matrix);
    plan.label = output;
}

} // namespace morvane
