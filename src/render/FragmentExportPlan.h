#pragma once

#include "document/FeatureTable.h"
#include "render/FragmentExportRequest.h"
#include "tools/TrackingFrameStamp.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace morvane {

// The values one fragment export derives from its request once and passes from stage to
// stage.
struct FragmentExportPlan {
    double fragmentEnd = 0;
    double sourceStart = 0;
    // The primary soundtrack's ducking acts inside the fragment.
    bool primaryDuckingActive = false;
    // The sound is mixed by the added-audio route instead of copied from the source; no picture
    // stage is prepared then (the route renders the picture through a plain export of its own).
    bool addedAudio = false;
    // What the stages draw of the effect records in the fragment (FeatureTable::drawnIn): the
    // subtitles only when burned in with a cue there; all empty for an audio-only export.
    EffectRecords drawn;
    bool subtitlesNeedFrameTimes = false;
    // The graph keeps the source timestamps instead of starting them at zero.
    bool keepsSourceTimestamps = false;
    std::optional<std::vector<TrackingFrameStamp>> frameStamps;

    // The layout stage's filter without labels: the even-size pad or the vertical crop chain,
    // with the effect canvas fit appended.
    QString layoutFilter;
    // The crop script's path, named before it is written.
    QString cropScriptPath;
    // The graph of a stacked or smart layout, ending in "[stacked]".
    QString layoutGraph;
    // Graph chains of the inputs that stages add (each ending with ";"), then the stage chains.
    QString inputGraph;
    QString graph;
    // The label the last stage wrote; empty while no labelled stage has been started.
    QString label;
    // The inputs that stages add after the source (input 0), in input order.
    QStringList extraInputs;
    // Work files a stage named while preparing, kept for its later steps under its own keys.
    std::map<QString, QString> stageFiles;
    // The subtitle layer's work folder, and where its pictures lie on the frame once drawn.
    QString captionsFolder;
    QPoint captionsOrigin;
    // Extra encoder options of the layout (the BT.709 tags of a stacked or smart layout).
    QStringList colourOptions;
    // The YCbCr matrix of the picture the layers are laid over ("bt601" or "bt709"): the
    // source's, read as the preview reads it, or BT.709 once a stacked or smart layout drew it.
    QString pictureMatrix;

    // `graph` with its clock as the plan keeps it: every "setpts=PTS-STARTPTS" becomes
    // "setpts=PTS" when the plan keeps the source timestamps.
    QString timestamped(QString graph) const {
        if (keepsSourceTimestamps)
            graph.replace(QStringLiteral("setpts=PTS-STARTPTS"), QStringLiteral("setpts=PTS"));
        return graph;
    }
    // Burned-in subtitles with a cue in the fragment.
    bool hasCaptions() const { return FeatureTable::carries(drawn, EffectStage::subtitles); }
    // Whether a stage between the layout and the subtitles draws on the picture.
    bool hasEffects() const {
        return std::any_of(
            effectStageOrder.begin(), effectStageOrder.end(), [&](EffectStage stage) {
                return stage != EffectStage::layout && stage != EffectStage::subtitles &&
                       FeatureTable::carries(drawn, stage);
            });
    }
};

} // namespace morvane
