/*
 * Validates a layout of panels and timed scenes, finds the panels for a given time, distributes
 * panels over the frame and writes the FFmpeg filter text that stacks them. Scene lookups rely on
 * the time order that isValid enforces. The text builders use the top-level panels and ignore the
 * scenes, so the panels of one scene have to be placed there before calling them. cropCommands and
 * filterGraph number panels by the same index, which must stay in step.
 */
#include "reframe/SmartLayout.h"

#include "platform/FilterGraphText.h"
#include "platform/JsonReader.h"

#include <QSet>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The same limits appear as clamps in resolvedTopFraction and arranged; change them together.
bool isValidFraction(double value) {
    return std::isfinite(value) && value >= 0.2 && value <= 0.8;
}

double overlapArea(const SubjectBox& a, const SubjectBox& b) {
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Each extent is tested by itself, since two negative ones would multiply to a positive area.
    if (!(width > 0) || !(height > 0))
        return 0;
    return width * height;
}

bool isAnchorRenderable(const std::optional<ReframeSample::Center>& anchor) {
    return !anchor || (std::isfinite(anchor->x) && std::isfinite(anchor->y) &&
                       std::fabs(anchor->x) <= SmartPanel::maximumAnchorMagnitude &&
                       std::fabs(anchor->y) <= SmartPanel::maximumAnchorMagnitude);
}

// Whether one panel's samples span [start, end] within a millisecond at either end; a panel
// without samples does not need tracking.
bool isTracked(const SmartPanel& panel, double start, double end) {
    if (panel.samples.empty())
        return true;
    return panel.samples.front().time <= start + 0.001 && panel.samples.back().time >= end - 0.001;
}

} // namespace

SmartLayout SmartLayout::make(std::vector<SmartPanel> panels,
                              std::optional<std::vector<SmartScene>> scenes,
                              std::optional<bool> primaryOnTop, std::optional<double> topFraction,
                              std::optional<std::vector<QUuid>> managedWebcamGroups) {
    // An empty panel list would fail isValid, so the first scene lends its panels. They are copied
    // here, before scenes is moved from below.
    if (panels.empty() && scenes && !scenes->empty())
        panels = scenes->front().panels;
    return SmartLayout{std::move(panels), std::move(scenes), primaryOnTop, topFraction,
                       std::move(managedWebcamGroups)};
}

bool SmartLayout::isValidPanelList(const std::vector<SmartPanel>& panels) {
    if (panels.empty() || panels.size() > maximumPanelCount)
        return false;
    QSet<QUuid> ids;
    for (const SmartPanel& panel : panels) {
        if (ids.contains(panel.id) || !panel.isValid())
            return false;
        ids.insert(panel.id);
    }
    // Panels that share an edge computed from fractions such as 1/3 may overlap by a rounding
    // sliver, so an area up to 1e-8 is accepted. The size check above keeps this pairwise loop
    // short.
    for (std::size_t i = 0; i < panels.size(); ++i)
        for (std::size_t k = i + 1; k < panels.size(); ++k)
            if (overlapArea(panels[i].destination, panels[k].destination) > 1e-8)
                return false;
    return true;
}

// Looser than isValidPanelList: repeated ids and overlapping destinations pass, because only the
// geometry of each panel by itself is tested.
bool SmartLayout::isRenderablePanelList(const std::vector<SmartPanel>& panels) {
    if (panels.empty() || panels.size() > maximumPanelCount)
        return false;
    return std::all_of(panels.begin(), panels.end(), [](const SmartPanel& panel) {
        return panel.source.isValid() && panel.destination.isValid() && std::isfinite(panel.zoom) &&
               panel.zoom >= 1 && panel.zoom <= 4 && isAnchorRenderable(panel.framingAnchor);
    });
}

bool SmartLayout::isValid() const {
    if (!isValidPanelList(panels))
        return false;
    if (topFraction && !isValidFraction(*topFraction))
        return false;
    if (managedWebcamGroups) {
        if (managedWebcamGroups->size() > maximumManagedWebcamGroupCount)
            return false;
        // The set drops duplicates, so a smaller size means a group id was repeated.
        const QSet<QUuid> distinct(managedWebcamGroups->begin(), managedWebcamGroups->end());
        if (static_cast<std::size_t>(distinct.size()) != managedWebcamGroups->size())
            return false;
    }
    // Samples of the top-level panels and of the scenes go into one total. A first scene whose
    // panels were copied to the top level by make therefore counts twice.
    std::size_t sampleCount = 0;
    for (const SmartPanel& panel : panels)
        sampleCount += panel.samples.size();
    if (scenes) {
        if (scenes->empty() || scenes->size() > maximumSceneCount)
            return false;
        QSet<QUuid> ids;
        for (std::size_t i = 0; i < scenes->size(); ++i) {
            const SmartScene& scene = (*scenes)[i];
            if (ids.contains(scene.id) || !scene.isValid())
                return false;
            ids.insert(scene.id);
            // Neighbouring scenes must meet within 1e-6 s, with neither a gap nor an overlap. The
            // negated comparison also refuses a difference that is not a number.
            if (i > 0 && !(std::fabs((*scenes)[i - 1].end - scene.start) <= 1e-6))
                return false;
            for (const SmartPanel& panel : scene.panels)
                sampleCount += panel.samples.size();
        }
    }
    return sampleCount <= maximumTotalSampleCount;
}

bool SmartLayout::hasRenderableGeometry() const {
    return isRenderablePanelList(panels);
}

bool SmartLayout::hasRenderableGeometry(double at) const {
    return isRenderablePanelList(panelsAt(at));
}

bool SmartLayout::resolvedPrimaryOnTop() const {
    if (primaryOnTop)
        return *primaryOnTop;
    if (panels.empty())
        return true;
    // The first panel is the primary one; without an explicit setting its own position decides.
    return panels.front().destination.y <= 1e-6;
}

double SmartLayout::resolvedTopFraction() const {
    if (topFraction)
        return *topFraction;
    if (panels.size() < 2)
        return 0.5;
    const SubjectBox& first = panels.front().destination;
    const bool onTop = primaryOnTop ? *primaryOnTop : first.y <= 1e-6;
    // The fraction describes the upper band, whichever panel is in it: a first panel at y 0.4 with
    // height 0.6 lies below, so the result is 1 - 0.6 = 0.4.
    return std::clamp(onTop ? first.height : 1 - first.height, 0.2, 0.8);
}

const SmartScene* SmartLayout::sceneAt(double at) const {
    if (!std::isfinite(at) || !scenes || scenes->empty())
        return nullptr;
    const std::vector<SmartScene>& list = *scenes;
    if (at < list.front().start || at > list.back().end)
        return nullptr;
    // Scenes are half open except the last, which also owns its end. With scenes 0–5 and 5–9, time
    // 5 belongs to the second and so does time 9.
    if (at == list.back().end)
        return &list.back();
    // Binary search for the number of scenes starting at or before the time. For scenes 0–5 and
    // 5–9 at time 5, mid is 1, lo becomes 2, and list[lo - 1] is the second scene.
    std::size_t lo = 0;
    std::size_t hi = list.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (at >= list[mid].start)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    const SmartScene& found = list[lo - 1];
    // A time inside a tiny gap between two scenes belongs to neither, and panelsAt then falls back
    // to the top-level panels.
    return at < found.end ? &found : nullptr;
}

// The reference points into this layout, so it must not outlive the layout or a change of its
// panels or scenes.
const std::vector<SmartPanel>& SmartLayout::panelsAt(double at) const {
    const SmartScene* found = sceneAt(at);
    return found ? found->panels : panels;
}

bool SmartLayout::trackingCovers(double start, double end) const {
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return false;
    if (!scenes) {
        if (panels.empty())
            return false;
        return std::all_of(panels.begin(), panels.end(),
                           [&](const SmartPanel& panel) { return isTracked(panel, start, end); });
    }
    if (scenes->empty() || scenes->size() > maximumSceneCount)
        return false;
    // The end of the part covered so far moves forward scene by scene. For 2…8 with scenes 0–5 and
    // 5–9 it goes 2, 5, 8 and succeeds; a second scene starting at 5.5 leaves a gap and fails.
    // Scenes out of time order can fail in the same way.
    double covered = start;
    for (const SmartScene& scene : *scenes) {
        if (!(scene.end > start && scene.start < end))
            continue;
        const double s = std::max(start, scene.start);
        const double e = std::min(scene.end, end);
        if (s > covered + 1e-6 || scene.panels.empty())
            return false;
        for (const SmartPanel& panel : scene.panels)
            if (!isTracked(panel, s, e))
                return false;
        covered = std::max(covered, e);
    }
    return covered >= end - 1e-6;
}

SmartLayout SmartLayout::arranged(std::vector<SmartPanel> panels, std::optional<bool> primaryOnTop,
                                  std::optional<double> topFraction) {
    // Surplus panels are dropped from the end, so the primary one in front survives.
    if (panels.size() > maximumPanelCount)
        panels.resize(maximumPanelCount);
    const std::size_t n = panels.size();
    if (n == 1)
        panels.front().destination = SubjectBox{0, 0, 1, 1};
    if (n >= 2) {
        // Default height of the primary band. Six panels form three rows of two, so a third makes
        // the rows equal.
        const double primaryDefault = n == 3 ? 0.6 : n == 6 ? 1.0 / 3 : 0.5;
        std::optional<double> given;
        // A fraction that is not finite is ignored in favour of the default; a finite one is
        // pulled into 0.2…0.8.
        if (topFraction && std::isfinite(*topFraction))
            given = std::clamp(*topFraction, 0.2, 0.8);
        double primaryY, primaryHeight, restY, restHeight;
        if (primaryOnTop.value_or(true)) {
            primaryY = 0;
            primaryHeight = given.value_or(primaryDefault);
            restY = primaryHeight;
            restHeight = 1 - primaryHeight;
        } else if (given) {
            // The given fraction is the upper band's height, which here holds the other panels:
            // 0.3 puts them at 0…0.3 and the primary at 0.3…1. Without a fraction the default
            // stays with the primary, so three panels give it 0.4…1.
            restY = 0;
            restHeight = *given;
            primaryY = *given;
            primaryHeight = 1 - *given;
        } else {
            primaryY = 1 - primaryDefault;
            primaryHeight = primaryDefault;
            restY = 0;
            restHeight = 1 - primaryDefault;
        }
        // With four or six panels the first two share the primary band side by side; otherwise the
        // first has it alone.
        const std::size_t k = n == 4 || n == 6 ? 2 : 1;
        for (std::size_t i = 0; i < k; ++i)
            panels[i].destination =
                SubjectBox::fromRect(QRectF(static_cast<double>(i) / static_cast<double>(k),
                                            primaryY, 1 / static_cast<double>(k), primaryHeight));
        const std::size_t m = n - k;
        const std::size_t columns = std::min<std::size_t>(m, 2);
        // Rounded up, so an odd remainder still gets a row: five panels leave m = 4, hence two
        // columns and two rows.
        const std::size_t rows = (m + columns - 1) / columns;
        const double c = static_cast<double>(columns);
        const double r = static_cast<double>(rows);
        // j % columns picks the column and the integer division j / columns the row. With six
        // panels, the primary on top and no fraction, j = 3 lands at x 0.5, y 1/3 + 2/3 * 1/2 =
        // 2/3, with size 0.5 × 1/3.
        for (std::size_t j = 0; j < m; ++j)
            panels[k + j].destination = SubjectBox::fromRect(QRectF(
                static_cast<double>(j % columns) / c,
                restY + restHeight * static_cast<double>(j / columns) / r, 1 / c, restHeight / r));
    }
    // The settings are kept as requested, not clamped, while scenes and managed webcam groups are
    // left out; a caller that needs those takes only the panels.
    return SmartLayout{std::move(panels), std::nullopt, primaryOnTop, topFraction, std::nullopt};
}

std::string SmartLayout::cropCommands(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                      std::int64_t outputWidth, double start, double end) const {
    std::string script;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        // Webcam group panels have no crop filter in filterGraph. They are passed over without
        // renumbering the rest, so index i still matches crop@smart{i}.
        if (panels[i].webcamGroupID)
            continue;
        const std::string lines = panels[i].cropCommands(static_cast<std::int64_t>(i), sourceWidth,
                                                         sourceHeight, outputWidth, start, end);
        if (lines.empty())
            continue;
        if (!script.empty())
            script += '\n';
        script += lines;
    }
    return script;
}

// Needs at least one panel, because the last panel writes the [stacked] output label that ends the
// graph.
std::string SmartLayout::filterGraph(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                     std::int64_t outputWidth, std::int64_t videoStreamIndex,
                                     double start,
                                     const std::optional<QString>& commandPath) const {
    const auto pixels = [](double value) { return static_cast<std::int64_t>(value); };
    // Shifts the timestamps so that the stream begins at 0.
    std::string graph = fmt::format("[0:{}]setpts=PTS-STARTPTS", videoStreamIndex);
    if (commandPath)
        graph +=
            fmt::format(",sendcmd=f={}", FilterGraphText::optionValue(*commandPath).toStdString());
    // One branch for the canvas and one per panel: three panels give split=4.
    graph += fmt::format(",split={}[smartcanvas]", panels.size() + 1);
    for (std::size_t i = 0; i < panels.size(); ++i)
        graph += fmt::format("[smartsource{}]", i);
    // The canvas is the video itself, scaled to 9:16 and painted black, so it keeps the video's
    // frame timing. A width of 1080 gives a height of 1080 * 16 / 9 = 1920.
    graph += fmt::format(";[smartcanvas]scale={}:{}:out_color_matrix=bt709,setsar=1,drawbox="
                         "color=black:t=fill[smartbase0];",
                         outputWidth, outputWidth * 16 / 9);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const SmartPanel& panel = panels[i];
        if (panel.webcamGroupID) {
            // FFmpeg wants each split output connected, so the unused branch ends in nullsink, and
            // null hands the canvas on unchanged to keep the smartbase chain unbroken.
            graph += fmt::format("[smartsource{0}]nullsink;[smartbase{0}]null[", i);
        } else {
            // The crop is the one at start; later movement has to come through the command file.
            // The overlay position is evaluated once, because of eval=init.
            const SmartPanelGeometry g =
                panel.geometry(sourceWidth, sourceHeight, outputWidth, start);
            graph += fmt::format(
                "[smartsource{0}]crop@smart{0}={1}:{2}:{3}:{4}:exact=1,scale={5}:{6}:flags=lanczos:"
                "out_color_matrix=bt709,setsar=1[smartimage{0}];[smartbase{0}][smartimage{0}]"
                "overlay=x={7}:y={8}:eval=init:shortest=1[",
                i, pixels(g.sourceRect.width()), pixels(g.sourceRect.height()),
                pixels(g.sourceRect.x()), pixels(g.sourceRect.y()), pixels(g.imageRect.width()),
                pixels(g.imageRect.height()), pixels(g.imageRect.x()), pixels(g.imageRect.y()));
        }
        // Closes the label opened by either branch above. With two panels the first ends in
        // smartbase1, which the second takes as its input, and the second ends in stacked.
        graph +=
            i + 1 == panels.size() ? std::string("stacked]") : fmt::format("smartbase{}];", i + 1);
    }
    return graph;
}

void to_json(Json& j, const SmartLayout& layout) {
    j = Json{{"panels", layout.panels}};
    // Absent options are left out rather than written as null, while an empty but present scene
    // list is still written.
    if (layout.scenes)
        j["scenes"] = *layout.scenes;
    if (layout.primaryOnTop)
        j["primaryOnTop"] = *layout.primaryOnTop;
    if (layout.topFraction)
        j["topFraction"] = *layout.topFraction;
    if (layout.managedWebcamGroups)
        j["managedWebcamGroups"] = *layout.managedWebcamGroups;
}

void from_json(const Json& j, SmartLayout& layout) {
    // Only panels is mandatory. Neither make nor isValid runs here, so an empty panel list is not
    // filled from the first scene and the limits remain unchecked.
    const ObjectReader r(j);
    layout.panels = r.required<std::vector<SmartPanel>>("panels");
    layout.scenes = r.optional<std::vector<SmartScene>>("scenes");
    layout.primaryOnTop = r.optional<bool>("primaryOnTop");
    layout.topFraction = r.optional<double>("topFraction");
    layout.managedWebcamGroups = r.optional<std::vector<QUuid>>("managedWebcamGroups");
}

} // namespace morvane
