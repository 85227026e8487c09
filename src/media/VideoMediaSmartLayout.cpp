/*
 * Turns a separately recorded webcam into panels of a smart layout, and turns those panels back
 * into overlay geometry for drawing and export. sceneLayout cuts a range into scenes and marks the
 * webcam group as managed. linkedGroups later finds that group in a plan, and projected uses the
 * answer to place a webcam piece in its panel, hide it or leave it alone. exportProjection cuts
 * the pieces at the bounds of the plan and calls projected once for each part. The functions work
 * on copies and keep no state between calls.
 */
#include "media/VideoMediaSmartLayout.h"

#include "media/VideoMediaError.h"
#include "platform/Uuid.h"
#include "platform/crypto/Digest.h"
#include "reframe/VerticalReframe.h"

#include <QUuid>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace morvane::VideoMediaSmartLayout {

namespace {

// The title is also a key: isMain in sceneLayout recognises the main panel by this exact text.
// With a changed string the panels of existing layouts would no longer match, and a new panel
// would take their place.
const QString mainTitle = QStringLiteral("Основной контент");
const QString cameraTitle = QStringLiteral("Вебкамера");
const QString hiddenNote = QStringLiteral("Без изображения камеры: основной контент. ");
const QString cameraNote =
    QStringLiteral("Отдельная синхронизированная вебкамера и основной контент. ");
// A run of n cuts bounds n - 1 scenes, so one cut more than the scene limit is allowed.
constexpr std::size_t maximumCutCount = SmartLayout::maximumSceneCount + 1;

using PanelTest = std::function<bool(const SmartPanel&)>;

// The first panel that passes, in the layout's own panels and then its scenes' panels.
std::optional<SmartPanel> findPanel(const SmartLayout& layout, const PanelTest& test) {
    for (const SmartPanel& panel : layout.panels)
        if (test(panel))
            return panel;
    if (layout.scenes)
        for (const SmartScene& scene : *layout.scenes)
            for (const SmartPanel& panel : scene.panels)
                if (test(panel))
                    return panel;
    return std::nullopt;
}

// Each call gives a new id, so a caller that wants several scenes to share a panel makes it once
// and copies it.
SmartPanel newPanel(const QString& title, SubjectBox source, SubjectBox destination) {
    SmartPanel panel;
    panel.id = QUuid::createUuid();
    panel.title = title;
    panel.source = source;
    panel.destination = destination;
    panel.fit = SmartFitMode::fit;
    return panel;
}

// One unit in the last place of a positive finite x.
double ulp(double x) {
    // frexp writes x as m · 2^exponent with m in 0.5…1, so the last of the 52 fraction bits is
    // worth 2^(exponent - 53). For x = 1 the exponent is 1 and the result 2^-52; for x = 100 it is
    // 7 and the result 2^-46.
    int exponent = 0;
    std::frexp(x, &exponent);
    return std::ldexp(1.0, exponent - 1 - 52);
}

} // namespace

SmartLayout sceneLayout(const SmartLayout& layout, const std::vector<VideoMediaOverlay>& media,
                        double start, double end, const std::optional<SmartLayout>& cameraLayout) {
    // The pieces decide whether there is anything to lay out and which group leads. The visible
    // list may also hold overlays outside the range; their bounds are dropped when the candidates
    // are filtered.
    std::vector<const VideoMediaOverlay*> pieces;
    std::vector<const VideoMediaOverlay*> visible;
    for (const VideoMediaOverlay& overlay : media) {
        if (!overlay.webcamGroupID)
            continue;
        if (overlay.intersects(start, end))
            pieces.push_back(&overlay);
        if (overlay.webcamImageHidden != true && overlay.enabled)
            visible.push_back(&overlay);
    }
    if (pieces.empty())
        return layout;
    const QUuid group = *pieces.front()->webcamGroupID;

    const PanelTest isCamera = [&](const SmartPanel& panel) {
        return panel.webcamGroupID == group;
    };
    const PanelTest isMain = [](const SmartPanel& panel) {
        return !panel.webcamGroupID && panel.title == mainTitle;
    };
    // A panel set up in the camera layout wins over one of the same group in `layout`. If neither
    // has one, a new panel takes the first piece's crop and the top 35 % of the canvas.
    std::optional<SmartPanel> camera =
        cameraLayout ? findPanel(*cameraLayout, isCamera) : std::nullopt;
    if (!camera)
        camera = findPanel(layout, isCamera);
    if (!camera) {
        camera = newPanel(cameraTitle, pieces.front()->sourceCrop.value_or(SubjectBox{0, 0, 1, 1}),
                          {0, 0, 1, 0.35});
        camera->webcamGroupID = group;
    }
    // Made once before the loop: stretches whose old scene lacks a main panel copy this one and so
    // share its id.
    const SmartPanel main =
        findPanel(layout, isMain).value_or(newPanel(mainTitle, {0, 0, 1, 1}, {0, 0, 1, 1}));

    // Both ends are candidates themselves, so the scenes cover the range without a gap at either
    // side.
    std::vector<double> candidates{start, end};
    if (layout.scenes) {
        for (const SmartScene& scene : *layout.scenes)
            candidates.insert(candidates.end(), {scene.start, scene.end});
    } else {
        candidates.insert(candidates.end(), {start, end});
    }
    for (const VideoMediaOverlay* piece : visible) {
        candidates.insert(candidates.end(), {piece->start, piece->end});
        if (piece->webcamReveals)
            for (const WebcamReveal& reveal : *piece->webcamReveals)
                candidates.insert(candidates.end(), {reveal.start, reveal.end});
    }
    // Times that differ only by rounding must count as one cut, or scenes a few bits long would
    // appear. Near 100 s the eight units come to about 1.1e-13 s. The quarter of the range takes
    // over for an extremely short range, so that start and end are not merged.
    const double tolerance =
        std::min((end - start) * 0.25, 8 * ulp(std::max({std::abs(start), std::abs(end), 1.0})));
    std::vector<double> snapped;
    for (double time : candidates) {
        // Snapping gives the first and last cut exactly the values of start and end. It comes
        // before the range test, so a time that lies outside by a rounding error is kept as the
        // bound instead of being dropped.
        if (std::abs(time - start) <= tolerance)
            time = start;
        else if (std::abs(time - end) <= tolerance)
            time = end;
        if (std::isfinite(time) && start <= time && time <= end)
            snapped.push_back(time);
    }
    std::sort(snapped.begin(), snapped.end());
    std::vector<double> cuts;
    // Each time is compared with the last cut that was kept. When start equals end a single cut is
    // left, and the loop below makes no scene.
    for (const double time : snapped)
        if (cuts.empty() || std::abs(time - cuts.back()) > tolerance)
            cuts.push_back(time);
    if (cuts.size() > maximumCutCount)
        return layout;

    std::vector<SmartScene> scenes;
    for (std::size_t index = 0; index + 1 < cuts.size(); ++index) {
        const double from = cuts[index];
        const double to = cuts[index + 1];
        // Visible pieces, their reveals and the old scenes begin and end at cuts, so the middle
        // answers for the whole stretch and stays clear of the bounds, where two scenes meet.
        const double middle = from + (to - from) * 0.5;
        const bool hidden = std::none_of(visible.begin(), visible.end(), [&](const auto* piece) {
            return piece->isActive(middle);
        });
        const SmartScene* old = layout.sceneAt(middle);
        // Looks in the old scene alone. A panel adjusted for that scene keeps its crop and zoom in
        // the new one; just its destination is rewritten below.
        const auto inScene = [&](const PanelTest& test) -> std::optional<SmartPanel> {
            if (old)
                for (const SmartPanel& panel : old->panels)
                    if (test(panel))
                        return panel;
            return std::nullopt;
        };
        SmartPanel ownMain = inScene(isMain).value_or(main);
        const QString oldNote = old ? old->note : QString();
        SmartScene scene;
        scene.id = QUuid::createUuid();
        scene.start = from;
        scene.end = to;
        scene.needsReview = true;
        if (hidden) {
            ownMain.destination = {0, 0, 1, 1};
            scene.panels = {ownMain};
            scene.note = hiddenNote + oldNote;
        } else {
            SmartPanel ownCamera = inScene(isCamera).value_or(*camera);
            // The clamp leaves each band at least a fifth of the canvas. A camera at y = 0.6 with
            // height 0.9 gets 0.8: it takes 0.2…1 and the main content 0…0.2. One at y = 0 with
            // height 0.35 takes 0…0.35 and the main content the rest.
            const double height = std::clamp(ownCamera.destination.height, 0.2, 0.8);
            if (ownCamera.destination.y < 0.5) {
                ownCamera.destination = {0, 0, 1, height};
                ownMain.destination = {0, height, 1, 1 - height};
            } else {
                ownCamera.destination = {0, 1 - height, 1, height};
                ownMain.destination = {0, 0, 1, 1 - height};
            }
            scene.panels = {ownCamera, ownMain};
            scene.note = cameraNote + oldNote;
        }
        scenes.push_back(std::move(scene));
    }
    SmartLayout result;
    // The layout's own panels repeat those of the first scene; when no scene was made they stay as
    // they were.
    result.panels = scenes.empty() ? layout.panels : scenes.front().panels;
    result.scenes = std::move(scenes);
    // A scene that hides the camera has no panel of the group. This mark lets linkedGroups report
    // the group there too, so that projected hides the piece instead of returning it unchanged.
    result.managedWebcamGroups = std::vector<QUuid>{group};
    return result;
}

std::set<QUuid> linkedGroups(const std::optional<VerticalReframe>& plan) {
    std::set<QUuid> groups;
    if (!plan)
        return groups;
    // Timed plans take the place of the plan's own layout: once they are present, its stacked
    // layout is not searched.
    if (plan->timelinePlans) {
        for (const TimedVerticalReframe& piece : *plan->timelinePlans)
            groups.merge(linkedGroups(piece.plan));
        return groups;
    }
    if (!plan->stackedLayout || !plan->stackedLayout->smart)
        return groups;
    const SmartLayout& layout = *plan->stackedLayout->smart;
    const auto add = [&](const std::vector<SmartPanel>& panels) {
        for (const SmartPanel& panel : panels)
            if (panel.webcamGroupID)
                groups.insert(*panel.webcamGroupID);
    };
    add(layout.panels);
    if (layout.scenes)
        for (const SmartScene& scene : *layout.scenes)
            add(scene.panels);
    if (layout.managedWebcamGroups)
        groups.insert(layout.managedWebcamGroups->begin(), layout.managedWebcamGroups->end());
    return groups;
}

VideoMediaOverlay projected(const VideoMediaOverlay& overlay,
                            const std::optional<VerticalReframe>& plan, double at,
                            std::int64_t width, std::int64_t height) {
    // The span is half-open, so at the plan's end time the overlay already comes back as it was.
    // The negated form sends a NaN time or bound the same way.
    if (!plan || !(plan->start <= at && at < plan->end) || !overlay.webcamGroupID)
        return overlay;
    // The group is looked up in the plan resolved for this time, not in the whole plan, so a link
    // found only elsewhere in the montage does not affect the overlay here.
    const std::optional<VerticalReframe> resolved = plan->resolved(at);
    if (!resolved || !linkedGroups(resolved).contains(*overlay.webcamGroupID))
        return overlay;
    const SmartPanel* shown = nullptr;
    if (resolved->stackedLayout && resolved->stackedLayout->smart)
        for (const SmartPanel& panel : resolved->stackedLayout->smart->panelsAt(at))
            if (panel.webcamGroupID == overlay.webcamGroupID) {
                shown = &panel;
                break;
            }
    VideoMediaOverlay result = overlay;
    if (!shown) {
        result.webcamImageHidden = true;
        return result;
    }
    SmartPanel working = *shown;
    // An unset flag counts as following. The piece's zoom and the panel's zoom multiply and are
    // held in 1…4: 1.5 and 2 give 3, while 2 and 3 give 4 instead of 6. A panel that does not
    // follow keeps its own source and zoom.
    if (shown->followsWebcamCrop.value_or(true)) {
        working.source = overlay.sourceCrop.value_or(SubjectBox{0, 0, 1, 1});
        working.zoom = std::clamp(overlay.sourceZoom * shown->zoom, 1.0, 4.0);
    }
    const QRectF crop =
        working.geometry(overlay.sourceWidth, overlay.sourceHeight, resolved->outputWidth, at)
            .sourceRect;
    // The panel's destination is a fraction of this viewport, which may be smaller than the
    // canvas.
    const SubjectBox viewport = overlay.canvasViewport.value_or(SubjectBox{0, 0, 1, 1});
    const SubjectBox& block = shown->destination;
    result.sourceCrop = SubjectBox{
        crop.x() / double(overlay.sourceWidth), crop.y() / double(overlay.sourceHeight),
        crop.width() / double(overlay.sourceWidth), crop.height() / double(overlay.sourceHeight)};
    result.fit = shown->fit;
    // The crop above already contains the zoom; any other value here would apply it a second time.
    result.sourceZoom = 1;
    result.mode = VideoMediaMode::pip;
    result.viewport.reset();
    // The block becomes a pip placement. On a 1080 × 1920 canvas with viewport {0, 0.1, 1, 0.8}
    // and block {0, 0, 1, 0.35}, centerY is 0.1 + 0.8 · 0.175 = 0.24, the width is 1 and the
    // aspect ratio 1080 / 537.6, about 2.01.
    result.centerX = viewport.x + viewport.width * (block.x + block.width / 2);
    result.centerY = viewport.y + viewport.height * (block.y + block.height / 2);
    result.width = viewport.width * block.width;
    result.aspectRatioOverride = (viewport.width * block.width * double(width)) /
                                 (viewport.height * block.height * double(height));
    result.cornerRadius = 0;
    result.shadow = 0;
    return result;
}

namespace {

// The plan's own bounds, then those of its timed plans (with theirs) or of its scenes; neither
// sorted nor free of repeats.
void appendBoundaries(const std::optional<VerticalReframe>& plan, std::vector<double>& times);

std::vector<double> boundaries(const std::optional<VerticalReframe>& plan) {
    std::vector<double> times;
    appendBoundaries(plan, times);
    return times;
}

void appendBoundaries(const std::optional<VerticalReframe>& plan, std::vector<double>& times) {
    if (!plan)
        return;
    times.push_back(plan->start);
    times.push_back(plan->end);
    // Keeps the rule of linkedGroups, timed plans before the plan's own scenes, so that the cuts
    // belong to the same layouts that are searched for groups.
    if (plan->timelinePlans) {
        for (const TimedVerticalReframe& piece : *plan->timelinePlans) {
            times.push_back(piece.start);
            times.push_back(piece.end);
            appendBoundaries(piece.plan, times);
        }
        return;
    }
    if (plan->stackedLayout && plan->stackedLayout->smart && plan->stackedLayout->smart->scenes)
        for (const SmartScene& scene : *plan->stackedLayout->smart->scenes) {
            times.push_back(scene.start);
            times.push_back(scene.end);
        }
}

} // namespace

QUuid variantID(const QUuid& id, double start, double end) {
    // The bit pattern keeps the bounds exact, where rounded text could give two close parts one
    // id. 1.0, for example, enters as 4607182418800017408. Only bit-identical bounds lead to the
    // same id again.
    const QString text = Uuid::text(id) + u':' + QString::number(std::bit_cast<quint64>(start)) +
                         u':' + QString::number(std::bit_cast<quint64>(end));
    // The digest arrives as hex text: its 64 digits become 32 bytes, of which an id takes half.
    return QUuid::fromRfc4122(
        QByteArray::fromHex(Digest::sha256(text.toUtf8()).toLatin1()).first(16));
}

ExportProjection exportProjection(const std::vector<VideoMediaOverlay>& overlays,
                                  const std::optional<VerticalReframe>& plan, double start,
                                  double end, std::int64_t width, std::int64_t height) {
    const std::set<QUuid> groups = linkedGroups(plan);
    if (groups.empty())
        return {overlays, {}};
    const std::vector<double> bounds = boundaries(plan);
    ExportProjection result;
    for (const VideoMediaOverlay& overlay : overlays) {
        // Overlays without a linked group, and linked ones outside the range, pass through with
        // their own ids and get no entry in originalIDs.
        if (!overlay.webcamGroupID || !groups.contains(*overlay.webcamGroupID) ||
            !overlay.intersects(start, end)) {
            result.overlays.push_back(overlay);
            continue;
        }
        // A piece at 2…10 in an export of 0…8 gives lo = 2 and hi = 8. With a scene bound at 5 the
        // cuts are 2, 5 and 8, and the parts 2…5 and 5…8 are projected at 3.5 and 6.5.
        const double lo = std::max(start, overlay.start);
        const double hi = std::min(overlay.end, end);
        std::vector<double> cuts{lo, hi};
        for (const double time : bounds)
            if (lo < time && time < hi)
                cuts.push_back(time);
        std::sort(cuts.begin(), cuts.end());
        // A bound repeats where one scene ends and the next begins; left in, it would ask for a
        // part of zero length.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            const double c = cuts[k];
            const double next = cuts[k + 1];
            const std::optional<VideoMediaOverlay> piece = overlay.trimmed(c, next);
            if (!piece)
                continue;
            VideoMediaOverlay part = projected(*piece, plan, c + (next - c) * 0.5, width, height);
            // projected copies the piece's id, so the part's own id has to be set after it, and
            // before the part is moved into the list.
            part.id = variantID(overlay.id, c, next);
            result.originalIDs[part.id] = overlay.id;
            result.overlays.push_back(std::move(part));
        }
    }
    // The check covers the complete list, including the overlays that passed through uncut.
    if (!VideoMediaOverlay::valid(result.overlays))
        throw VideoMediaError(VideoMediaError::Case::invalidGeometry);
    return result;
}

} // namespace morvane::VideoMediaSmartLayout
