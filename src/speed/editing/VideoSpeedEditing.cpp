#include "speed/editing/VideoSpeedEditing.h"

#include "core/InspectorSection.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorContext.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "timeline/editing/BaseTrackEditing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

using SelectionKind = TimelineSelection::Kind;

constexpr std::size_t maximumEffects = 128;
constexpr double newEffectLength = 5;

const auto& speedEntry() {
    return FeatureTable::entry<VideoSpeedEffect>();
}

bool contains(const VideoSpeedEffect& effect, double t) {
    return effect.start <= t && t < effect.end;
}

} // namespace

VideoSpeedEditing::VideoSpeedEditing(EditorContext& context)
    : isAdjustingSpeed(&context.notifications, Topic::selection, false), context(context) {
    context.activity.add(EditorActivity::Kind::gesture, QStringLiteral("isAdjustingSpeed"),
                         [this] { return isAdjustingSpeed.get(); },
                         {.blocksUpdate = true, .unsettlesPreview = false});
    context.activity.addAdjustmentEnd([this] { endSpeedAdjustment(); });
    context.activity.setSelectionEnd(SelectionKind::speed, [this] { endSpeedAdjustment(); });
    EditorViewModel& editor = model();
    // Every store of the list, by a command or by a whole-selection load, marks the document
    // dirty when the list changed.
    editor.selectionValueStored.add([this](std::string_view key, const EffectRecords& previous) {
        if (key == speedEntry().key && speedEntry().fragment(previous) != selectionSpeedEffects())
            model().markDirty();
    });
    editor.inspectorSectionChanged.add([this] {
        if (model().activeInspectorKey != InspectorSection::speed)
            endSpeedAdjustment();
    });
    editor.baseTrack().setRemoval(SelectionKind::speed, [this](const QUuid& id) {
        removeSpeedEffect(id);
        return true;
    });
}

EditorViewModel& VideoSpeedEditing::model() const {
    return context.document;
}

// ---------------------------------------------------------------------------------------------
// Derived state

const CowVector<VideoSpeedEffect>& VideoSpeedEditing::selectionSpeedEffects() const {
    return model().selectionValue(speedEntry());
}

const VideoSpeedClock& VideoSpeedEditing::speedClock() const {
    const double duration = model().duration();
    const CowVector<VideoSpeedEffect>& effects = selectionSpeedEffects();
    // The list compares its shared storage first: an unchanged list costs one pointer test.
    if (!clockCache || clockCache->duration != duration || clockCache->effects != effects)
        clockCache.emplace(duration, effects, VideoSpeedClock(duration, effects.vector()));
    return clockCache->clock;
}

double VideoSpeedEditing::selectedOutputDuration() const {
    const EditorViewModel& editor = model();
    const VideoSpeedClock::Interval range =
        speedClock().outputRange(editor.inPoint, editor.outPoint);
    return range.end - range.start;
}

std::optional<QUuid> VideoSpeedEditing::selectedSpeedEffectID() const {
    return model().selectedTimelineID(SelectionKind::speed);
}

void VideoSpeedEditing::setSelectedSpeedEffectID(std::optional<QUuid> id) {
    model().setSelectedTimelineID(id, SelectionKind::speed);
}

std::optional<VideoSpeedEffect> VideoSpeedEditing::selectedSpeedEffect() const {
    const std::optional<QUuid> id = selectedSpeedEffectID();
    if (!id)
        return std::nullopt;
    if (const VideoSpeedEffect* effect = find(*id))
        return *effect;
    return std::nullopt;
}

const VideoSpeedEffect* VideoSpeedEditing::find(const QUuid& id) const {
    const CowVector<VideoSpeedEffect>& list = selectionSpeedEffects();
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const VideoSpeedEffect& effect) { return effect.id == id; });
    return found == list.end() ? nullptr : &*found;
}

void VideoSpeedEditing::store(CowVector<VideoSpeedEffect> list) {
    model().storeSelectionValue(speedEntry(), std::move(list));
}

// ---------------------------------------------------------------------------------------------
// Commands

void VideoSpeedEditing::addSpeedEffect(std::optional<double> at, double rate) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !editor.sourceURL->has_value() || !(editor.duration() > 0) ||
        selectionSpeedEffects().size() >= maximumEffects)
        return;
    editor.finishTimelineAdjustments(true);
    const double in = editor.inPoint;
    const double latest = std::max(in, editor.outPoint - editor.frameDuration());
    const double t = std::min(std::max(in, at.value_or(editor.currentTime.get())), latest);

    const CowVector<VideoSpeedEffect>& list = selectionSpeedEffects();
    double next = editor.outPoint;
    for (const VideoSpeedEffect& effect : list)
        if (effect.enabled && effect.start > t)
            next = std::min(next, effect.start);
    // Where an enabled effect already runs, that one is selected: a disabled effect under it
    // is not what the user meant.
    const auto covering = std::find_if(list.begin(), list.end(), [&](const VideoSpeedEffect& e) {
        return e.enabled && contains(e, t);
    });
    if (covering != list.end()) {
        selectSpeedEffect(covering->id);
        return;
    }

    VideoSpeedEffect effect;
    effect.start = t;
    effect.end = std::min(t + newEffectLength, next);
    effect.rate = rate;
    if (!effect.isValid())
        return;
    editor.recordEdit();
    CowVector<VideoSpeedEffect> changed = list;
    changed.push_back(effect);
    store(std::move(changed));
    setSelectedSpeedEffectID(effect.id);
    editor.showInspectorSection(InspectorSection::speed);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

void VideoSpeedEditing::selectSpeedEffect(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    endSpeedAdjustment();
    setSelectedSpeedEffectID(id);
    editor.showInspectorSection(InspectorSection::speed);
    const VideoSpeedEffect* effect = find(id);
    if (!effect->isActive(editor.currentTime))
        editor.transport().scrub(effect->start);
}

void VideoSpeedEditing::updateSpeedEffect(const VideoSpeedEffect& effect) {
    EditorViewModel& editor = model();
    const VideoSpeedEffect* stored = find(effect.id);
    if (editor.isBusy() || !effect.isValid() || !stored || *stored == effect)
        return;
    CowVector<VideoSpeedEffect> changed = selectionSpeedEffects();
    std::vector<VideoSpeedEffect>& items = changed.mutate();
    *std::find_if(items.begin(), items.end(),
                  [&](const VideoSpeedEffect& each) { return each.id == effect.id; }) = effect;
    if (!VideoSpeedEffect::valid(items, false))
        return;
    const bool gesture = isAdjustingSpeed;
    if (!gesture) {
        editor.finishTimelineAdjustments(true);
        editor.recordEdit();
    }
    store(std::move(changed));
    setSelectedSpeedEffectID(effect.id);
    editor.syncSelectedSegment();
    // During a gesture the preview is rebuilt once, when it ends.
    if (!gesture)
        editor.transport().prepareVideoAudioPreview();
}

void VideoSpeedEditing::retimeSpeedEffect(const QUuid& id, double a, double b) {
    const VideoSpeedEffect* found = find(id);
    if (!found || !std::isfinite(a) || !std::isfinite(b))
        return;
    VideoSpeedEffect effect = *found;
    double previousEnd = 0;
    double nextStart = model().duration();
    for (const VideoSpeedEffect& other : selectionSpeedEffects()) {
        if (other.id == id || !other.enabled)
            continue;
        if (other.end <= effect.start)
            previousEnd = std::max(previousEnd, other.end);
        if (other.start >= effect.end)
            nextStart = std::min(nextStart, other.start);
    }
    const double frame = model().frameDuration();
    const double length = effect.duration();
    if (std::abs((b - a) - length) < 1e-6) {
        // A move keeps the length and stops against the neighbours; a gap shorter than the
        // effect takes it at its left edge, shortened by the right neighbour.
        const double d = std::max(length, frame);
        const double start =
            std::min(std::max(previousEnd, nextStart - d), std::max(a, previousEnd));
        effect.start = start;
        effect.end = std::min(start + d, nextStart);
    } else {
        const double start = std::max(previousEnd, std::min(effect.end - frame, a));
        effect.start = start;
        effect.end = std::min(std::max(b, start + frame), nextStart);
    }
    effect.envelopeStart.reset();
    effect.envelopeEnd.reset();
    updateSpeedEffect(effect);
}

void VideoSpeedEditing::removeSpeedEffect(const QUuid& id) {
    EditorViewModel& editor = model();
    if (editor.isBusy() || !find(id))
        return;
    endSpeedAdjustment();
    editor.recordEdit();
    CowVector<VideoSpeedEffect> changed = selectionSpeedEffects();
    std::erase_if(changed.mutate(), [&](const VideoSpeedEffect& each) { return each.id == id; });
    store(std::move(changed));
    if (selectedSpeedEffectID() == id)
        setSelectedSpeedEffectID(std::nullopt);
    editor.syncSelectedSegment();
    editor.transport().prepareVideoAudioPreview();
}

void VideoSpeedEditing::beginSpeedAdjustment() {
    EditorViewModel& editor = model();
    if (editor.isBusy() || isAdjustingSpeed)
        return;
    editor.finishTimelineAdjustments(true);
    Adjustment opened{.baseline = selectionSpeedEffects()};
    opened.recorded = editor.recordEdit();
    adjustment = std::move(opened);
    isAdjustingSpeed = true;
    editor.transport().pauseTransport(false);
}

void VideoSpeedEditing::endSpeedAdjustment() {
    if (!isAdjustingSpeed)
        return;
    EditorViewModel& editor = model();
    isAdjustingSpeed = false;
    std::optional<Adjustment> closed = std::exchange(adjustment, std::nullopt);
    // A gesture that changed nothing takes back exactly the step it recorded, and only that.
    if (closed && closed->baseline == selectionSpeedEffects())
        editor.retractEdit(std::move(closed->recorded));
    editor.syncSelectedSegment();
    if (!editor.suppressesIntermediateTimelinePreview())
        editor.transport().prepareVideoAudioPreview();
}

// ---------------------------------------------------------------------------------------------
// Document life

void VideoSpeedEditing::clearDocument() {
    adjustment.reset();
    isAdjustingSpeed = false;
    clockCache.reset();
}

QStringList VideoSpeedEditing::checkInvariants() const {
    QStringList broken;
    if (!VideoSpeedEffect::valid(selectionSpeedEffects().vector(), false))
        broken << QStringLiteral("the selection's speed effects are valid and do not overlap");
    if (isAdjustingSpeed.get() != adjustment.has_value())
        broken << QStringLiteral("a speed gesture keeps its baseline while it is open");
    return broken;
}

} // namespace morvane
