/*
 * Puts the editor together from a list of factories, each of which builds one component, enters it
 * in the registry and hands over its ownership. The order of the list is part of the design: a
 * component that needs another while it is built must come after it, and one that needs a later
 * component gets a function that looks it up when called. The helpers above the list connect areas
 * that otherwise stay apart, giving the tracking canvas the media renderer's placement and the
 * export its fragment and joined exports with speed changes and effects.
 */
#include "editor/assembly/StandardEditorComponents.h"

#include "audio/editing/VideoAudioClipWaveforms.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audioextract/editing/AudioExtractionEditing.h"
#include "audioreplace/editing/AudioReplacementEditing.h"
#include "blur/editing/VideoBlurEditing.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardExportStages.h"
#include "editor/assembly/StandardPreviewLayers.h"
#include "export/editing/ExportEditing.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/editing/ForegroundEditing.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "media/ForegroundBaseLayouts.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/render/VideoMediaRenderer.h"
#include "merge/editing/VideoMergeEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/render/VideoSpeedExport.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "timeline/editing/BaseMediaImportEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "tracking/editing/TrackedGeometryEditing.h"
#include "transcript/editing/TranscriptEditing.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "waveform/editing/TimelineWaveformDetailLoading.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

namespace morvane {

namespace {

// The tracking canvas moves the main picture for block media overlays as the media preview does:
// each base layout is the block placement of a 1 × 1 picture overlay.
QImage drawnBaseLayouts(QImage laid, std::span<const VideoForegroundBaseLayout> layouts,
                        double time) {
    // One overlay per layout, in the same order, so the placement itself is left to the media
    // renderer and is not computed a second time here.
    std::vector<VideoMediaOverlay> overlays;
    overlays.reserve(layouts.size());
    for (const VideoForegroundBaseLayout& layout : layouts)
        overlays.push_back(ForegroundBaseLayouts::overlay(layout));
    return VideoMediaRenderer::baseImage(std::move(laid), overlays, time, {});
}

// Passes the effect renderers of the model's playback to the overload that takes them, so that the
// export draws with the same renderers as playback.
VideoSpeedExport::Renderers fragmentRenderers(const EditorViewModel& model) {
    return fragmentRenderers(model.playback().effectRenderers());
}

// The retimed material is prepared from the source file itself, not from the preview's proxy;
// the speed preview's own files stay while the export prunes the shared cache.
VideoSpeedPreparation::Request exportRequest(EditorViewModel& model, ClipSegment fragment,
                                             const QString& source) {
    // The speed component is looked up at the time of the export, long after all factories have
    // run. The path goes through fromLocalFile because parsing it as a URL would cut a name such
    // as "take #2.mp4" at the number sign.
    return model.componentRegistry().get<VideoSpeedEditing>().speedRequest(
        std::move(fragment), QUrl::fromLocalFile(source));
}

std::vector<QUrl> speedPreviewFiles(EditorViewModel& model) {
    return model.componentRegistry().get<VideoSpeedEditing>().preparedSpeedCacheURLs();
}

// Both functions capture nothing and get the model with each call, so they can be set before the
// speed component exists. The tool paths and the preview's files are likewise read when an export
// starts, not when the editor is built.
ExportEditing::NativeEffectsExport nativeEffectsExport() {
    ExportEditing::NativeEffectsExport exporter;
    exporter.fragment = [](EditorViewModel& model, ClipSegment fragment, QString source,
                           QString output, std::function<void(double)> onProgress,
                           CancellationTokenPtr token) {
        // The fragment and the output path are moved on, while the source is only read to make the
        // request.
        return VideoSpeedExport::exportFragment(
            exportRequest(model, std::move(fragment), source), std::move(output),
            model.tools->ffmpeg.value_or(QString()), model.tools->ffprobe.value_or(QString()),
            std::nullopt, speedPreviewFiles(model), fragmentRenderers(model), std::move(onProgress),
            std::move(token));
    };
    exporter.joined = [](EditorViewModel& model, JoinedExportPlan plan, QString source,
                         QString output, std::function<void(double)> onProgress,
                         CancellationTokenPtr token) {
        // A joined export needs one request per segment, kept in the order of the plan. The
        // segments are moved out of the plan here; its size and audio setting are separate members
        // and are still read below.
        std::vector<VideoSpeedPreparation::Request> requests;
        for (ClipSegment& fragment : plan.segments)
            requests.push_back(exportRequest(model, std::move(fragment), source));
        return VideoSpeedExport::exportJoined(
            std::move(requests), std::move(output), int(plan.width), int(plan.height),
            model.tools->ffmpeg.value_or(QString()), model.tools->ffprobe.value_or(QString()),
            plan.normalizeAudio, speedPreviewFiles(model), fragmentRenderers(model),
            std::move(onProgress), std::move(token));
    };
    return exporter;
}

} // namespace

// In the factory<...> entries the first type is the component to build, and each further type
// stands earlier in the list. Keep that when moving or adding an entry: VideoMediaEditing, for
// example, names the reframe, zoom, blur and audio components and so follows all four, and
// WebcamRecordingEditing names VideoMediaEditing and follows it in turn.
std::vector<EditorComponentFactory> standardEditorComponents() {
    using Registry = EditorComponentRegistry;
    // Set as soon as the list is made, before any factory runs, and for the canvas class as a
    // whole rather than for one editor. A further call just sets the same function again.
    VideoTrackingCanvas::setBaseLayoutDrawing(drawnBaseLayouts);
    return {
        [](EditorContext& context, Registry& registry) {
            auto playback = std::make_unique<PlaybackEditing>(context);
            // The preview layers are in place before the component is entered, so whoever gets it
            // from the registry finds its renderers complete.
            registerStandardPreviewLayers(playback->effectRenderers());
            registry.add<PlaybackEditing>(*playback);
            // The same object is entered a second time under its transport type, so that other
            // components can ask for the transport without knowing the playback component.
            registry.add<EditorTransport>(*playback);
            // The registry holds on to the object by the reference given above. Moving the pointer
            // passes on ownership but leaves the object where it is, so that reference stays good
            // as long as the returned component lives.
            return std::unique_ptr<EditorComponent>(std::move(playback));
        },
        [](EditorContext& context, Registry& registry) {
            auto exporting = std::make_unique<ExportEditing>(context, standardExportStages(),
                                                             standardMediaAudio());
            // Set before the component is entered, so the blur, text and foreground components
            // further down get an export that already has these functions.
            exporting->setNativeEffectsExport(nativeEffectsExport());
            registry.add<ExportEditing>(*exporting);
            return std::unique_ptr<EditorComponent>(std::move(exporting));
        },
        // The first window component: its close rules come before every other window's.
        Registry::factory<VideoMergeEditing>(),
        [](EditorContext& context, Registry& registry) {
            // The subtitles are built further down the list, so they cannot be fetched yet; the
            // function finds them when it is called. It holds the registry by reference, so the
            // registry must outlive the component.
            auto extraction = std::make_unique<AudioExtractionEditing>(
                context,
                [&registry]() -> SubtitleEditing& { return registry.get<SubtitleEditing>(); });
            registry.add<AudioExtractionEditing>(*extraction);
            return std::unique_ptr<EditorComponent>(std::move(extraction));
        },
        [](EditorContext& context, Registry& registry) {
            // The added audio also comes later in the list and is therefore passed as a lookup
            // too. It must not be called from the constructor, when the audio is not yet
            // registered.
            auto replacement = std::make_unique<AudioReplacementEditing>(
                context,
                [&registry]() -> VideoAudioEditing& { return registry.get<VideoAudioEditing>(); });
            registry.add<AudioReplacementEditing>(*replacement);
            return std::unique_ptr<EditorComponent>(std::move(replacement));
        },
        Registry::factory<SpeechRuntimeEditing>(),
        [](EditorContext& context, Registry& registry) {
            // The speed effects are built later; the SRT export reads their clock only once both
            // are.
            auto subtitles =
                std::make_unique<SubtitleEditing>(context, registry.get<SpeechRuntimeEditing>(),
                                                  [&registry]() -> const VideoSpeedEditing& {
                                                      // This lookup runs at each call. The speech runtime
                                                      // passed before it is fetched at once, while this
                                                      // factory runs, so its entry has to stay above this
                                                      // one.
                                                      return registry.get<VideoSpeedEditing>();
                                                  });
            registry.add<SubtitleEditing>(*subtitles);
            return std::unique_ptr<EditorComponent>(std::move(subtitles));
        },
        Registry::factory<BaseTrackEditing>(),
        Registry::factory<TimelineAnalysisEditing>(),
        Registry::factory<BaseMediaImportEditing>(),
        Registry::factory<InsertionMenuEditing>(),
        Registry::factory<VerticalReframeEditing>(),
        Registry::factory<VerticalTrackingEditing, VerticalReframeEditing>(),
        Registry::factory<SmartLayoutEditing, VerticalReframeEditing, VerticalTrackingEditing>(),
        Registry::factory<SmartPanelCropEditing, VerticalReframeEditing, SmartLayoutEditing>(),
        [](EditorContext& context, Registry& registry) {
            // The added audio is built after the waveform, which reads it only once both are.
            auto waveform = std::make_unique<PrimaryWaveformEditing>(
                context,
                [&registry]() -> VideoAudioEditing& { return registry.get<VideoAudioEditing>(); });
            registry.add<PrimaryWaveformEditing>(*waveform);
            return std::unique_ptr<EditorComponent>(std::move(waveform));
        },
        [](EditorContext& context, Registry& registry) {
            // The clips' zoomed waveforms are read by the tile reader of the timeline's detail.
            auto audio = std::make_unique<VideoAudioEditing>(context);
            // The loader is set before the component is entered, so no other component can meet
            // the clip waveforms without it.
            audio->clipWaveforms().loadDetail =
                [](VideoAudioPCMSource source, std::int64_t retainedStart, std::int64_t retainedEnd,
                   TimelineWaveformDetail::Window window, CancellationTokenPtr token) {
                    // Only passes the request on, the range and window unchanged. The lambda
                    // captures nothing, so it depends on neither the context nor the registry.
                    return TimelineWaveformDetailLoading::load(
                        std::move(source), retainedStart, retainedEnd, window, std::move(token));
                };
            registry.add<VideoAudioEditing>(*audio);
            return std::unique_ptr<EditorComponent>(std::move(audio));
        },
        Registry::factory<TranscriptEditing, SubtitleEditing>(),
        Registry::factory<VideoAutoZoomEditing, VerticalReframeEditing>(),
        Registry::factory<VideoBlurEditing, VerticalReframeEditing, ExportEditing>(),
        Registry::factory<VideoDynamicEditing>(),
        Registry::factory<VideoTextEditing, ExportEditing>(),
        Registry::factory<VideoSpeedEditing, VideoAudioEditing>(),
        Registry::factory<VideoMediaEditing, VerticalReframeEditing, VideoAutoZoomEditing,
                          VideoBlurEditing, VideoAudioEditing>(),
        Registry::factory<WebcamRecordingEditing, VideoMediaEditing, VideoAudioEditing>(),
        Registry::factory<ForegroundEditing, VideoTextEditing, VideoMediaEditing, SubtitleEditing,
                          VideoBlurEditing, VideoAutoZoomEditing, ExportEditing>(),
        Registry::factory<BackgroundRemovalEditing, ForegroundEditing, VideoMediaEditing,
                          WebcamRecordingEditing, ExportEditing>(),
        Registry::factory<TrackedGeometryEditing, VerticalReframeEditing, VideoTextEditing,
                          VideoBlurEditing, ForegroundEditing>(),
    };
}

} // namespace morvane
