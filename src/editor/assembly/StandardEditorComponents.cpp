#include "editor/assembly/StandardEditorComponents.h"

#include "audio/editing/VideoAudioEditing.h"
#include "editor/EditorContext.h"
#include "export/editing/ExportEditing.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "timeline/editing/BaseMediaImportEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "transcript/editing/TranscriptEditing.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "zoom/editing/AutoZoomEditing.h"

namespace morvane {

std::vector<EditorComponentFactory> standardEditorComponents() {
    return {
        [](EditorContext& context) { return std::make_unique<PlaybackEditing>(context); },
        [](EditorContext& context) { return std::make_unique<ExportEditing>(context); },
        [](EditorContext& context) { return std::make_unique<SpeechRuntimeEditing>(context); },
        [](EditorContext& context) { return std::make_unique<SubtitleEditing>(context); },
        [](EditorContext& context) { return std::make_unique<BaseTrackEditing>(context); },
        [](EditorContext& context) { return std::make_unique<TimelineAnalysisEditing>(context); },
        [](EditorContext& context) { return std::make_unique<BaseMediaImportEditing>(context); },
        [](EditorContext& context) { return std::make_unique<InsertionMenuEditing>(context); },
        [](EditorContext& context) { return std::make_unique<VerticalReframeEditing>(context); },
        [](EditorContext& context) { return std::make_unique<VerticalTrackingEditing>(context); },
        [](EditorContext& context) { return std::make_unique<SmartLayoutEditing>(context); },
        [](EditorContext& context) { return std::make_unique<SmartPanelCropEditing>(context); },
        [](EditorContext& context) { return std::make_unique<PrimaryWaveformEditing>(context); },
        [](EditorContext& context) { return std::make_unique<VideoAudioEditing>(context); },
        [](EditorContext& context) { return std::make_unique<TranscriptEditing>(context); },
        [](EditorContext& context) { return std::make_unique<AutoZoomEditing>(context); },
    };
}

} // namespace morvane
