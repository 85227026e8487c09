/*
 * Keeps the layers of the main track in step with the editor's model and turns pointer input back
 * into model calls. refresh() is the one path from model to screen: it reads everything anew,
 * converts times to x at the current width and hands each layer its share. In the other direction,
 * the constructor's callbacks carry scrubs, keyframe clicks and handle drags to the model. The
 * stacking order is separate from the geometry and is redone only when the strip's widgets or the
 * waveform's visibility change.
 */
#include "timeline/views/MainStripView.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "timeline/editing/BaseTrackEditing.h"
#include "timeline/views/BaseTimelineSpanOverlay.h"
#include "timeline/views/BoundaryHandle.h"
#include "timeline/views/KeyframeLane.h"
#include "timeline/views/MainStripLayers.h"
#include "timeline/views/SpanRenamePopover.h"
#include "timeline/views/TimelineGeometry.h"
#include "timeline/views/TimelineInputView.h"
#include "timeline/views/TimelineSpanTags.h"
#include "timeline/views/TimelineTrimGrip.h"

#include <QColor>

#include <cmath>

namespace morvane {

using TimelineGeometry::filmstripHeight;

MainStripView::MainStripView(EditorViewModel& editor, BaseMediaImportEditing& imports,
                             QWidget* parent)
    : QWidget(parent), model(editor), inputLayer(new TimelineInputView(this)),
      painted(new MainStripLayers(this)),
      overlay(new BaseTimelineSpanOverlay(editor, imports, *this)),
      keyframes(new KeyframeLane(this)),
      inBoundary(new BoundaryHandle(QStringLiteral("IN"), EditorTheme::accent(), this)),
      outBoundary(new BoundaryHandle(QStringLiteral("OUT"), QColor(255, 165, 0), this)) {
    inputLayer->setObjectName(QStringLiteral("mainStripInput"));
    inputLayer->setAccessibleName(QStringLiteral("Основная дорожка"));
    inputLayer->onScrub = [this](double fraction) { scrub(fraction); };
    overlay->focusSelection = [this] { focusSelection(); };
    keyframes->onSeek = [this](double time) { model.playback().scrubTimeline(time); };
    for (BoundaryHandle* handle : {inBoundary, outBoundary}) {
        const bool isIn = handle == inBoundary;
        // The handle calls onBegin and then onDrag(0) within the same press, so the start has to
        // be stored here before any movement is applied.
        handle->onBegin = [this, isIn] {
            TimelineInputView::endTextEntry(window());
            (isIn ? inDragStart : outDragStart) = isIn ? model.inPoint.get() : model.outPoint.get();
            model.beginBoundaryDrag();
        };
        handle->onDrag = [this, isIn](double translation) {
            const auto& start = isIn ? inDragStart : outDragStart;
            if (!start)
                return;
            // The translation is the total since the press, so it is added to the stored start and
            // not to the current point. With a duration of 120 and a width of 600, moving 50
            // points adds 10. The lower bound of 1 avoids dividing by a zero width.
            const double value = *start + model.duration() * translation / std::max(width(), 1);
            if (isIn)
                model.updateIn(value, true);
            else
                model.updateOut(value, true);
        };
        // The handle sends its final onDrag before onEnd, so the start is no longer needed; once
        // it is empty, onDrag does nothing.
        handle->onEnd = [this, isIn] {
            (isIn ? inDragStart : outDragStart).reset();
            model.endBoundaryDrag();
        };
    }
    // Widget heights are whole numbers, so 68.8 becomes 69 and the last partial row is kept.
    setFixedHeight(int(std::ceil(filmstripHeight)));
    restack();
}

bool MainStripView::showsWaveform() const {
    // audioStrip is a QPointer and turns null if the strip is deleted elsewhere; the thumbnails
    // then come back at the next refresh.
    return audioStrip && waveformShown && waveformShown();
}

void MainStripView::setShowsKeyframes(bool shows) {
    keyframesShown = shows;
    refresh();
}

void MainStripView::setPrimaryAudioStrip(QWidget* strip, std::function<bool()> showsWaveform) {
    // Passing the same strip again must not delete it, as only its predicate may be changing. A
    // null strip removes the waveform.
    if (audioStrip && audioStrip != strip)
        audioStrip->deleteLater();
    audioStrip = strip;
    waveformShown = std::move(showsWaveform);
    // Reparenting makes this view the owner, hides the strip and puts it above its siblings, so
    // both calls below are needed: restack() lowers it and refresh() shows it again if due.
    if (strip)
        strip->setParent(this);
    restack();
    refresh();
}

void MainStripView::setSceneStarts(std::function<std::vector<double>()> starts) {
    sceneStarts = std::move(starts);
    refresh();
}

void MainStripView::restack() {
    if (audioStrip)
        audioStrip->lower();
    // Each raise() puts its widget on top of all before it, so the order of these calls is the
    // order of the layers from bottom to top.
    inputLayer->raise();
    painted->raise();
    overlay->tags().raise();
    overlay->startGrip().raise();
    overlay->endGrip().raise();
    keyframes->raise();
    if (showsWaveform())
        keyframes->stackUnder(&overlay->tags());
    // The handles come last so that nothing covers them; where the two overlap, OUT lies over IN
    // and takes the pointer.
    inBoundary->raise();
    outBoundary->raise();
}

void MainStripView::resizeEvent(QResizeEvent*) {
    refresh();
}

void MainStripView::refresh() {
    const double w = width();
    const double h = filmstripHeight;
    const double d = model.duration();
    const bool waveform = showsWaveform();
    setEnabled(!model.isBusy());
    if (audioStrip) {
        audioStrip->setVisible(waveform);
        audioStrip->setGeometry(0, 0, width(), height());
    }
    inputLayer->setGeometry(0, 0, width(), height());
    painted->setGeometry(0, 0, width(), height());

    MainStripLayers::State state;
    if (!waveform)
        state.thumbnails = model.thumbnails.get();
    if (sceneStarts) {
        const std::vector<double> starts = sceneStarts();
        // Starts at 1 because the first scene gets no line: starts of 0, 10 and 25 give two lines.
        // An empty list gives none.
        for (std::size_t i = 1; i < starts.size(); ++i)
            state.sceneBoundaries.push_back(TimelineGeometry::x(starts[i], d, w));
    }
    state.inX = TimelineGeometry::x(model.inPoint, d, w);
    state.outX = TimelineGeometry::x(model.outPoint, d, w);
    // The mark needs a lossless export that includes video, finished keyframe analysis with at
    // least one keyframe, and a real start that precedes IN by more than 0.0005.
    if (!model.selectionAudioOnly && model.exportMode.get() == ExportMode::lossless &&
        !model.isAnalyzingKeyframes && !model.keyframes->empty() &&
        model.addedPrefixDuration() > 0.0005)
        state.losslessStartX = TimelineGeometry::x(model.effectiveInPoint(), d, w);
    const std::optional<QUuid> selected = model.selectedTimelineID(TimelineSelection::Kind::base);
    // With a width of 1000 and a duration of 50, a slice from 10 to 20 spans x 200 to 400. The
    // slices' time order must be kept, as the painted layer finds its first outline by binary
    // search. With nothing selected, the empty optional equals no spanID.
    if (model.baseTimeline->has_value())
        for (const BaseTimelineSlice& slice : model.baseTimeline.get()->slices())
            state.outlines.push_back({w * slice.displayStart / std::max(d, 0.001),
                                      w * slice.displayEnd / std::max(d, 0.001),
                                      selected == slice.spanID});
    // setState() compares with what is shown, so a refresh that changes nothing here causes no
    // repaint of this layer.
    painted->setState(std::move(state));

    overlay->refresh(w, waveform);
    keyframes->setVisible(keyframesShown);
    // Rounding 48.8 to 49 makes the 20 point lane end exactly at the widget's height of 69.
    keyframes->setGeometry(0, int(std::round(h - 20)), width(), 20);
    keyframes->setKeyframes(model.keyframes.get(), d);
    const double inX = TimelineGeometry::handleCentre(TimelineGeometry::x(model.inPoint, d, w), w);
    const double outX =
        TimelineGeometry::handleCentre(TimelineGeometry::x(model.outPoint, d, w), w);
    // 15 is half of handleWidth and turns the centre into a left edge, so the two must change
    // together: a centre of 200.4 gives 185.
    inBoundary->setGeometry(int(std::round(inX - 15)), 0, BoundaryHandle::handleWidth, height());
    outBoundary->setGeometry(int(std::round(outX - 15)), 0, BoundaryHandle::handleWidth, height());
    // The flag starts false, which matches the constructor's restack(), when there is no strip
    // yet.
    if (waveform != stackedForWaveform) {
        stackedForWaveform = waveform;
        restack();
    }
}

void MainStripView::scrub(double fraction) {
    model.playback().scrubTimeline(fraction * model.duration());
    // The part is looked up from the model's current time after the seek, not from the fraction,
    // so the seek has to come first. Where no part maps to that time, or there is no base
    // timeline, the selection is cleared.
    std::optional<BaseTimelineLocation> location;
    if (model.baseTimeline->has_value())
        location = model.baseTimeline.get()->mapping(model.currentTime);
    if (location) {
        model.baseTrack().selectBaseSpan(location->slice.spanID);
        focusSelection();
    } else {
        model.clearTimelineSelection();
    }
}

void MainStripView::focusSelection() {
    TimelineInputView::focusTimelineSelection(window());
}

} // namespace morvane
