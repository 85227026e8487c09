/*
 * Assembles the editor window: it takes the editing components out of the model's registry and
 * builds the views around them, from preview overlays and timeline lanes to inspector sections and
 * sheets. The constructor does the wiring once; afterwards the views act on the components they
 * were given, and the sheets follow component state through the tests passed to them. A single
 * PreviewArea is shared by the root view, the full-screen player and the transcript editor, so it
 * has to be handed back after a loan. Changes of document, selection or jobs end in refresh(),
 * which switches between the windowed and the full-screen arrangement.
 */
#include "app/MainWindow.h"

#include "app/ContentView.h"
#include "app/MediaZoomQuestion.h"
#include "app/ModelSheet.h"
#include "app/TitlebarMediaInfo.h"
#include "app/WindowLifecycleView.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioInspector.h"
#include "audio/views/VideoAudioTimelineLane.h"
#include "audioextract/editing/AudioExtractionEditing.h"
#include "audioextract/views/AudioExtractionView.h"
#include "audioreplace/editing/AudioReplacementEditing.h"
#include "audioreplace/views/AudioReplacementView.h"
#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurSelectionSheet.h"
#include "blur/views/VideoBlurInspector.h"
#include "blur/views/VideoBlurOverlay.h"
#include "blur/views/VideoBlurTimelineLane.h"
#include "controls/EditorTheme.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicInspector.h"
#include "dynamic/views/VideoDynamicPreviewOverlay.h"
#include "dynamic/views/VideoDynamicTimelineLane.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorViewModel.h"
#include "export/ExportSection.h"
#include "export/SegmentsSection.h"
#include "foreground/editing/BackgroundRemovalEditing.h"
#include "foreground/editing/ForegroundEditing.h"
#include "foreground/views/VideoForegroundControls.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "foreground/views/VideoMediaBackgroundRemovalControls.h"
#include "foreground/views/VideoMediaBackgroundRemovalEditor.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "insertion/views/BaseMediaImportView.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaImportView.h"
#include "media/views/VideoMediaInspector.h"
#include "media/views/VideoMediaPreviewOverlay.h"
#include "media/views/VideoMediaTimelineLane.h"
#include "merge/editing/VideoMergeEditing.h"
#include "merge/views/VideoMergeView.h"
#include "playback/FullScreenPlaybackView.h"
#include "playback/PreviewArea.h"
#include "playback/TransportControlsView.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/views/ManualReframeLane.h"
#include "reframe/views/SmartPanelEditor.h"
#include "reframe/views/SmartSceneLane.h"
#include "reframe/views/TrackingSetupView.h"
#include "reframe/views/VerticalFrameSection.h"
#include "reframe/views/VerticalPreviewOverlay.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "speech/views/MachineSetupView.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedInspector.h"
#include "speed/views/VideoSpeedTimelineLane.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/views/SubtitleEditorView.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "subtitles/views/SubtitlesInspector.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInspector.h"
#include "text/views/VideoTextPreviewOverlay.h"
#include "text/views/VideoTextTimelineLane.h"
#include "text/views/VideoTextTrackingEditor.h"
#include "timeline/editing/BaseMediaImportEditing.h"
#include "timeline/views/MainStripView.h"
#include "timeline/views/TimelinePanel.h"
#include "transcript/editing/TranscriptEditing.h"
#include "transcript/views/TranscriptMontageView.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "waveform/views/PrimaryTimelineWaveformStrip.h"
#include "webcam/editing/WebcamRecordingEditing.h"
#include "webcam/views/WebcamCoverageTimeline.h"
#include "webcam/views/WebcamInspector.h"
#include "webcam/views/WebcamRevealTimeline.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/VideoAutoZoomInspector.h"
#include "zoom/views/VideoAutoZoomOverlay.h"
#include "zoom/views/VideoAutoZoomTimelineLane.h"
#include "zoom/views/VideoTiltPad.h"

#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

namespace morvane {

// Builds in order of need: components, root view and preview, timeline, inspector sections, menu,
// sheets, toolbar. The model must already hold the components fetched here and must outlive the
// window, which keeps a reference to it.
MainWindow::MainWindow(EditorViewModel& model, EditorMenuBar::Actions actions, QWidget* parent)
    : QMainWindow(parent), model(model) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QStringLiteral("Тромбалка"));
    resize(1280, 850);

    // The window builds every view, and hands each the components it shows.
    const EditorComponentRegistry& built = model.componentRegistry();
    // The lambdas below capture these references. Capturing a reference with & binds the object it
    // refers to and not the local name, so the lambdas stay valid after the constructor returns,
    // for as long as the components live.
    PrimaryWaveformEditing& waveform = built.get<PrimaryWaveformEditing>();
    // Bundles the four reframing components as references, so a lambda can copy the bundle with
    // [reframe] and still reach the same objects.
    const ReframeComponents reframe{
        built.get<VerticalReframeEditing>(), built.get<VerticalTrackingEditing>(),
        built.get<SmartLayoutEditing>(), built.get<SmartPanelCropEditing>()};
    VerticalReframeEditing& vertical = reframe.vertical;
    SpeechRuntimeEditing& speech = built.get<SpeechRuntimeEditing>();
    BaseMediaImportEditing& imports = built.get<BaseMediaImportEditing>();
    SubtitleEditing& subtitles = built.get<SubtitleEditing>();
    VerticalTrackingEditing& tracking = reframe.tracking;
    SmartPanelCropEditing& crops = reframe.crops;
    TranscriptEditing& transcript = built.get<TranscriptEditing>();
    InsertionMenuEditing& insertion = built.get<InsertionMenuEditing>();

    root = new ContentView(model, insertion, this);
    setCentralWidget(root);
    // Created without a parent because it changes places: first the root view, later the
    // full-screen player or the transcript editor.
    preview = new PreviewArea(model, built.get<VideoAudioEditing>());
    root->setPreview(preview);
    // An overlay is registered as a factory: it receives the surface to use as parent and returns
    // the widget with a refresh callback. Empty braces mean no callback; of the overlays added
    // here only the subtitles pass one.
    preview->addOverlay(PreviewArea::LayerOrder::crop, [&model, reframe](QWidget* surface) {
        return PreviewArea::Layer{new VerticalPreviewOverlay(model, reframe, surface), {}};
    });
    VideoBlurEditing& blur = built.get<VideoBlurEditing>();
    preview->addOverlay(
        PreviewArea::LayerOrder::blur, [&model, &blur, &vertical](QWidget* surface) {
            return PreviewArea::Layer{new VideoBlurOverlay(model, blur, vertical, surface), {}};
        });
    VideoTextEditing& texts = built.get<VideoTextEditing>();
    preview->addOverlay(PreviewArea::LayerOrder::text, [&model, &texts,
                                                        &vertical](QWidget* surface) {
        return PreviewArea::Layer{new VideoTextPreviewOverlay(model, texts, vertical, surface), {}};
    });
    VideoMediaEditing& media = built.get<VideoMediaEditing>();
    VideoAutoZoomEditing& zooms = built.get<VideoAutoZoomEditing>();
    preview->addOverlay(
        PreviewArea::LayerOrder::media, [&model, &media, &vertical, &zooms](QWidget* surface) {
            return PreviewArea::Layer{
                new VideoMediaPreviewOverlay(model, media, vertical, zooms, surface), {}};
        });
    VideoDynamicEditing& dynamics = built.get<VideoDynamicEditing>();
    preview->addOverlay(
        PreviewArea::LayerOrder::dynamic, [&model, &dynamics, &vertical](QWidget* surface) {
            return PreviewArea::Layer{
                new VideoDynamicPreviewOverlay(model, dynamics, vertical, surface), {}};
        });
    // Kept as a pointer, which the lambda copies. Capturing it with & would refer to this local
    // variable, gone once the constructor ends.
    ForegroundEditing* cutOut = &built.get<ForegroundEditing>();
    preview->addOverlay(
        PreviewArea::LayerOrder::subtitles, [&model, &subtitles, cutOut](QWidget* surface) {
            auto* overlay = new SubtitlePreviewOverlay(model, subtitles, surface, cutOut);
            // The callback holds the bare overlay pointer, so it may run only while that overlay
            // exists.
            return PreviewArea::Layer{overlay, [overlay] { overlay->refresh(); }};
        });
    VideoAutoZoomEditing& autoZooms = built.get<VideoAutoZoomEditing>();
    preview->addOverlay(PreviewArea::LayerOrder::autoZoom,
                        [&model, &autoZooms, &vertical](QWidget* surface) {
                            return PreviewArea::Layer{
                                new VideoAutoZoomOverlay(model, autoZooms, vertical, surface), {}};
                        });
    root->setTransportBar(new TransportControlsView(model, waveform));
    auto* timeline = new TimelinePanel(model, insertion, imports);
    // The strip comes with a test that reads the component whenever it is called, so the answer
    // follows the current setting and not the one at start-up.
    timeline->setPrimaryAudioStrip(new PrimaryTimelineWaveformStrip(model, waveform),
                                   [&waveform] { return waveform.showsPrimaryWaveform.get(); });
    // The lane's own isShown() decides, which keeps the rule for showing it in the lane's class.
    timeline->setManualLane(new ManualReframeLane(model, reframe), [&model, &vertical] {
        return ManualReframeLane::isShown(model, vertical);
    });
    timeline->setSceneLane(new SmartSceneLane(model, reframe));
    timeline->addLane(VideoAudioTimelineLane::registration(model, built.get<VideoAudioEditing>()));
    timeline->addLane(VideoSpeedTimelineLane::registration(model, built.get<VideoSpeedEditing>()));
    timeline->addLane(VideoBlurTimelineLane::registration(model, blur));
    timeline->addLane(VideoAutoZoomTimelineLane::registration(model, autoZooms));
    timeline->addLane(VideoTextTimelineLane::registration(model, texts));
    WebcamRecordingEditing& webcam = built.get<WebcamRecordingEditing>();
    // The media lane is given two webcam rows, each as a factory with a height. Coverage has no
    // test of its own, while the reveals row is shown only when there is at least one reveal.
    timeline->addLane(VideoMediaTimelineLane::registration(
        model, media,
        {.coverage = {.make = [&model, &webcam](QWidget* parent) -> QWidget* {
                          return new WebcamCoverageTimeline(model, webcam, parent);
                      },
                      .height = WebcamCoverageTimeline::laneHeight},
         .reveals = {
             .make = [&model, &webcam, &media](QWidget* parent) -> QWidget* {
                 return new WebcamRevealTimeline(model, webcam, media, parent);
             },
             .height = WebcamRevealTimeline::laneHeight,
             .shown =
                 [&webcam](const EditorViewModel&) { return !webcam.webcamReveals().empty(); }}}));
    timeline->addLane(VideoDynamicTimelineLane::registration(model, dynamics));
    // The list is computed anew on each call, so the strip gets the scenes as they are at that
    // time: scenes starting at 0, 4.5 and 9 give {0, 4.5, 9}.
    timeline->strip().setSceneStarts([&vertical] {
        std::vector<double> starts;
        for (const SmartScene& scene : vertical.smartScenes())
            starts.push_back(scene.start);
        return starts;
    });
    root->setTimeline(timeline);
    // Has no preview yet; refresh() lends it the shared one when full-screen playback begins.
    fullScreenPlayer = new FullScreenPlaybackView(model);
    root->setFullScreenPlayer(fullScreenPlayer);
    auto* segments = new SegmentsSection(model);
    // Runs the command by id, so the section needs no reference to the component that replaces the
    // base.
    segments->setReplaceBaseAction([&model] { model.commands().run(u"replaceBaseWithFragments"); });
    root->addInspectorSection(InspectorSection::segments, segments);
    root->addInspectorSection(InspectorSection::vertical, new VerticalFrameSection(model, reframe));
    root->addInspectorSection(InspectorSection::blur, new VideoBlurInspector(model, blur));
    root->addInspectorSection(InspectorSection::subtitles,
                              new SubtitlesInspector(model, subtitles, speech, nullptr, cutOut));
    root->addInspectorSection(InspectorSection::audio,
                              new VideoAudioInspector(model, built.get<VideoAudioEditing>()));
    root->addInspectorSection(InspectorSection::speed,
                              new VideoSpeedInspector(model, built.get<VideoSpeedEditing>()));
    root->addInspectorSection(InspectorSection::autoZoom,
                              new VideoAutoZoomInspector(model, autoZooms));
    // The focused tilt pad steps by the arrow keys itself.
    model.commands().keepsKeys = [previous = model.commands().keepsKeys](const QObject* focus) {
        return qobject_cast<const VideoTiltPad*>(focus) || (previous && previous(focus));
    };
    ForegroundEditing& foreground = built.get<ForegroundEditing>();
    BackgroundRemovalEditing& removals = built.get<BackgroundRemovalEditing>();
    // One factory serves both the webcam and the media inspector, which get a copy each. It takes
    // the id at the time of the call, so the controls are made for one particular item.
    const auto removalControls = [&model, &removals](const QUuid& id, QWidget* parent) {
        return new VideoMediaBackgroundRemovalControls(model, removals, id, parent);
    };
    auto* mediaInspector = VideoMediaInspector::forEditor(model, media);
    WebcamInspector* webcamInspector = WebcamInspector::forEditor(model);
    webcamInspector->makeBackgroundRemovalControls = removalControls;
    mediaInspector->setWebcamSection(webcamInspector);
    mediaInspector->makeBackgroundRemovalControls = removalControls;
    // The target records what kind of item the id belongs to: media(id) here, text(id) in the text
    // inspector below. That lets the same controls class serve both.
    mediaInspector->makeForegroundControls = [&model, &foreground](const QUuid& id,
                                                                   QWidget* parent) {
        return new VideoForegroundControls(model, foreground, VideoForegroundTarget::media(id),
                                           parent);
    };
    root->addInspectorSection(InspectorSection::media, mediaInspector);
    auto* textInspector = new VideoTextInspector(model, texts);
    textInspector->makeForegroundBlock = [&model, &foreground](const QUuid& id, QWidget* parent) {
        return new VideoForegroundControls(model, foreground, VideoForegroundTarget::text(id),
                                           parent);
    };
    root->addInspectorSection(InspectorSection::text, textInspector);
    root->addInspectorSection(InspectorSection::dynamic,
                              new VideoDynamicInspector(model, built.get<VideoDynamicEditing>()));
    root->addInspectorSection(InspectorSection::exportSection, new ExportSection(model, vertical));

    // The member menuBar hides QMainWindow's function of that name, so the inherited bar has to be
    // reached by its qualified name. The actions are moved away here and must not be read
    // afterwards.
    menuBar = new EditorMenuBar(*QMainWindow::menuBar(), model, std::move(actions), this);

    // The sheets from here on share one pattern: a test for whether the sheet is wanted, a factory
    // for its content and an action for its dismissal. The test reads component state, so whatever
    // closes a sheet has to change that state; otherwise the test would still say that the sheet
    // is wanted.
    machineSetup = new ModelSheet(
        model, *this, [&speech] { return speech.showsMachineSetup.get(); },
        [&model, &speech](QWidget* parent) { return new MachineSetupView(model, speech, parent); },
        [&speech] { speech.dismissMachineSetup(); });
    // The state here is an optional session. The factory dereferences it without a check of its
    // own, so it may run only while the test holds; dereferencing an empty optional is undefined
    // behaviour.
    baseMediaImport = new ModelSheet(
        model, *this, [&imports] { return imports.baseMediaImportSession->has_value(); },
        [&model, &imports](QWidget* parent) {
            return new BaseMediaImportView(model, imports, *imports.baseMediaImportSession.get(),
                                           parent);
        },
        [&imports] { imports.dismissBaseMediaImport(); });
    subtitleEditor = new ModelSheet(
        model, *this, [&subtitles] { return subtitles.showsSubtitleEditor.get(); },
        [&model, &subtitles](QWidget* parent) {
            return new SubtitleEditorView(model, subtitles, parent);
        },
        [&subtitles] { subtitles.closeSubtitleEditor(); });
    // The flag alone is not enough: the factory dereferences trackingSetup, so the test also
    // requires that it holds a value.
    trackingSetup = new ModelSheet(
        model, *this,
        [&tracking] {
            return tracking.showsTrackingSetup.get() && tracking.trackingSetup->has_value();
        },
        [&model, reframe, &tracking](QWidget* parent) {
            return new TrackingSetupView(model, reframe, *tracking.trackingSetup.get(), parent);
        },
        [&tracking] { tracking.dismissTrackingSetup(); });
    // The editor is handed no component. It reports the chosen box, fit and zoom through the first
    // callback and giving up through the second, which makes the same call as the sheet's
    // dismissal.
    smartPanelEditor = new ModelSheet(
        model, *this, [&crops] { return crops.smartPanelEditor->has_value(); },
        [&crops](QWidget* parent) {
            return new SmartPanelEditor(
                *crops.smartPanelEditor.get(), false,
                [&crops](const SubjectBox& source, SmartFitMode fit, double zoom) {
                    crops.applySmartPanelCrop(source, fit, zoom);
                },
                [&crops] { crops.dismissSmartPanelEditor(); }, parent);
        },
        [&crops] { crops.dismissSmartPanelEditor(); });
    mediaCropEditor = new ModelSheet(
        model, *this, [&media] { return media.videoMediaCropSession->has_value(); },
        [&media](QWidget* parent) {
            // Copied by value, so that applying the crop uses the session the editor was opened
            // with, even if the component's session has been replaced or cleared in the meantime.
            // The same editor class serves the smart panels above; only the callbacks differ.
            const SmartPanelEditSession session = *media.videoMediaCropSession.get();
            return new SmartPanelEditor(
                session, false,
                [&media, session](const SubjectBox& source, SmartFitMode fit, double zoom) {
                    media.applyVideoMediaCrop(session, source, fit, zoom);
                },
                [&media] { media.dismissVideoMediaCrop(); }, parent);
        },
        [&media] { media.dismissVideoMediaCrop(); });
    mediaImport = new ModelSheet(
        model, *this, [&media] { return media.videoMediaImportSession->has_value(); },
        [&model, &media](QWidget* parent) {
            return VideoMediaImportView::forEditor(model, media, parent);
        },
        [&media] { media.dismissVideoMediaImport(); });
    // The question gets the component itself along with the pending choice, so no answer callbacks
    // are passed here.
    mediaZoomQuestion = new ModelSheet(
        model, *this, [&media] { return media.mediaZoomChoice->has_value(); },
        [&media](QWidget* parent) {
            return new MediaZoomQuestion(media, *media.mediaZoomChoice.get(), parent);
        },
        [&media] { media.dismissMediaZoomChoice(); });
    // The factory captures the window because it reads the preview and the root view when the
    // editor is built, not now. It must therefore not run once the window is gone.
    transcriptEditor = new ModelSheet(
        model, *this, [&transcript] { return transcript.showsTranscriptEditor.get(); },
        [this, &model, &transcript](QWidget* parent) {
            auto* view = new TranscriptMontageView(model, transcript, parent);
            // One preview: the window borrows it and gives it back as it goes (unless the main
            // window is going too).
            view->borrowPreview(preview, [content = QPointer<ContentView>(root),
                                          area = QPointer<PreviewArea>(preview)](QWidget*) {
                // A QPointer becomes null when its widget is destroyed. As the main window closes,
                // either of the two may go first, and then there is nothing to give back or
                // nowhere to put it.
                if (!content || !area)
                    return;
                // Same order as in refresh(): the preview gets its new place first and is
                // refreshed afterwards.
                content->setPreview(area);
                area->refresh();
            });
            return view;
        },
        [&transcript] { transcript.closeTranscriptEditor(); });
    // Wanted or not is a plain flag here. The view's close callback and the sheet's dismissal both
    // set it to false, so either way of closing turns the test false.
    AudioExtractionEditing& extraction = built.get<AudioExtractionEditing>();
    audioExtraction = new ModelSheet(
        model, *this, [&extraction] { return extraction.showsAudioExtraction.get(); },
        [&extraction](QWidget* parent) {
            return new AudioExtractionView(
                extraction.audioExtraction(),
                [&extraction] { extraction.setShowsAudioExtraction(false); }, parent);
        },
        [&extraction] { extraction.setShowsAudioExtraction(false); });
    // The view is given the merge object and a way to close, not the component. Closing from
    // inside and dismissing the sheet make the same call, so both leave the component in the same
    // state.
    VideoMergeEditing& merging = built.get<VideoMergeEditing>();
    videoMerge = new ModelSheet(
        model, *this, [&merging] { return merging.showsVideoMerge.get(); },
        [&merging](QWidget* parent) {
            return new VideoMergeView(
                merging.videoMerge, [&merging] { merging.dismissVideoMerge(); }, parent);
        },
        [&merging] { merging.dismissVideoMerge(); });
    foregroundEditor = new ModelSheet(
        model, *this, [&foreground] { return foreground.foregroundSetup->has_value(); },
        [&foreground](QWidget* parent) {
            // The copy travels with the callback, so trackForeground() gets the setup for which
            // the box was chosen, not whatever is current when the user confirms.
            const VideoForegroundSetup setup = *foreground.foregroundSetup.get();
            return new VideoForegroundEditor(
                setup,
                [&foreground, setup](const SubjectBox& box,
                                     const std::optional<VideoObjectSelection>& selection) {
                    foreground.trackForeground(box, setup, selection);
                },
                [&foreground] { foreground.cancelForeground(); }, parent);
        },
        [&foreground] { foreground.cancelForeground(); });
    backgroundRemovalEditor = new ModelSheet(
        model, *this, [&removals] { return removals.backgroundRemovalSetup->has_value(); },
        [&removals](QWidget* parent) {
            // Copied for the same reason as in the foreground editor. The callback brings the
            // frame's time as well, and the order of arguments changes on the way: the editor
            // gives box, time, selection, while the component takes box, setup, time, selection.
            const VideoMediaBackgroundRemovalSetup setup = *removals.backgroundRemovalSetup.get();
            return new VideoMediaBackgroundRemovalEditor(
                setup,
                [&removals, setup](const SubjectBox& box, double frameTime,
                                   const std::optional<VideoObjectSelection>& selection) {
                    removals.analyzeBackgroundRemoval(box, setup, frameTime, selection);
                },
                [&removals] { removals.cancelBackgroundRemoval(); }, {}, parent);
        },
        [&removals] { removals.cancelBackgroundRemoval(); });
    // Unlike the two editors above, the callback passes on the box alone. The component has to
    // know by itself which text the box belongs to, so its setup must not be dropped before the
    // box is applied.
    textTrackingEditor = new ModelSheet(
        model, *this, [&texts] { return texts.videoTextTrackingSetup->has_value(); },
        [&texts](QWidget* parent) {
            return new VideoTextTrackingEditor(
                *texts.videoTextTrackingSetup.get(),
                [&texts](const SubjectBox& box) { texts.applyVideoTextTrackingBox(box); },
                [&texts] { texts.dismissVideoTextTrackingSetup(); }, parent);
        },
        [&texts] { texts.dismissVideoTextTrackingSetup(); });
    // make() receives the component along with the setup, so only the test and the dismissal are
    // spelled out here.
    blurSelection = new ModelSheet(
        model, *this, [&blur] { return blur.blurObjectSelectionSetup->has_value(); },
        [&blur](QWidget* parent) {
            return BlurSelectionSheet::make(blur, *blur.blurObjectSelectionSetup.get(), parent);
        },
        [&blur] { blur.cancelBlurMaskAnalysis(); });
    // Works by a flag like audio extraction: the close callback and the dismissal both clear it.
    AudioReplacementEditing& replacing = built.get<AudioReplacementEditing>();
    audioReplacement = new ModelSheet(
        model, *this, [&replacing] { return replacing.showsAudioReplacement.get(); },
        [&replacing](QWidget* parent) {
            return new AudioReplacementView(
                replacing.audioReplacement(),
                [&replacing] { replacing.setShowsAudioReplacement(false); }, parent);
        },
        [&replacing] { replacing.setShowsAudioReplacement(false); });

    toolbar = addToolBar(QStringLiteral("Тромбалка"));
    toolbar->setObjectName(QStringLiteral("titlebar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // Takes the toolbar out of the main window's context menu, through which the user could
    // otherwise hide it.
    toolbar->toggleViewAction()->setVisible(false);
    // The style sheet needs the colour as text; name() gives it as #RRGGBB, without the alpha
    // channel.
    toolbar->setStyleSheet(QStringLiteral("QToolBar { background: %1; border: none; }")
                               .arg(EditorTheme::background().name()));
    // Two equally expanding spacers keep the media information centred. In a window 1280 wide, if
    // the middle takes just its minimum of 440, about 420 is left for each side.
    auto* leading = new QWidget(toolbar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* trailing = new QWidget(toolbar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titlebar = new TitlebarMediaInfo(model, toolbar);
    titlebar->setMinimumWidth(440);
    toolbar->addWidget(leading);
    toolbar->addWidget(titlebar);
    toolbar->addWidget(trailing);

    windowLifecycle = new WindowLifecycleView(model, *this);
    // Subscribed only now, when the widgets that refresh() touches exist. The direct call
    // afterwards sets the initial state without waiting for a first change.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

// Brings the window in line with the playback mode. It also runs for changes that have nothing to
// do with the mode, such as a new selection, so the preview is moved only when the mode differs
// from the one last applied.
void MainWindow::refresh() {
    const bool fullScreen = model.playback().isFullScreenPlayback;
    // One preview: the full-screen player borrows it.
    if (fullScreen != showsFullScreen) {
        // Stored before the preview moves, so a refresh() set off by the move would find no
        // difference and would not move it again.
        showsFullScreen = fullScreen;
        if (fullScreen)
            fullScreenPlayer->setPreview(preview);
        else
            root->setPreview(preview);
        // Needed after a move in either direction, since the preview now sits in another parent.
        preview->refresh();
    }
    // Full-screen playback leaves only the central widget, so the toolbar and the menu bar go
    // together. Repeating the same visibility on later calls changes nothing.
    toolbar->setVisible(!fullScreen);
    QMainWindow::menuBar()->setVisible(!fullScreen);
    // Done on each call, because a changed document can alter what the title shows while the mode
    // stays the same.
    titlebar->refresh();
}

} // namespace morvane
