/*
 * Turns a stretch of video into scenes with proposed panels. analyze() checks the request, opens
 * an observer and fills one SmartSceneRun, which the cut detector works on first and the
 * completion step afterwards. The static functions are the rules for that work and keep no state:
 * some compare two frames, some pick the priority person and the box that stands for them, others
 * build panels or recut scenes and tracked paths. Boxes are in fractions of the frame, times in
 * seconds. Uncertain cases fall back to showing the whole frame with a note that asks for a manual
 * check.
 */
#include "reframe/SmartSceneAnalyzer.h"

#include "core/MorvaneError.h"
#include "reframe/BakedWebcamObservation.h"
#include "reframe/SceneBoxes.h"
#include "reframe/SceneCompletion.h"
#include "reframe/SceneCutDetector.h"
#include "reframe/SmartSceneRun.h"

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

using SceneBoxes::area;
using SceneBoxes::intersectionArea;

// Includes the closing whole-frame scene: at most 119 ordinary slices, then one scene for all the
// time that remains.
constexpr std::size_t maximumBakedScenes = 120;

// Sets no subject and no tracked samples; proposal() adds the subject to the panels that show a
// person.
SmartPanel plainPanel(QUuid id, const QString& title, const SubjectBox& source,
                      const SubjectBox& destination, SmartFitMode fit) {
    SmartPanel panel;
    panel.id = id;
    panel.title = title;
    panel.source = source;
    panel.destination = destination;
    panel.fit = fit;
    panel.zoom = 1;
    return panel;
}

SmartPanel fallbackPanel(QUuid id) {
    return plainPanel(id, QStringLiteral("Весь кадр"), SceneBoxes::wholeFrame,
                      SceneBoxes::wholeFrame, SmartFitMode::fit);
}

// Reusing the first initial panel's id lets the main panel keep its identity from scene to scene;
// a new id is made when there are no initial panels.
QUuid firstIdOr(const std::vector<SmartPanel>& initial) {
    return initial.empty() ? QUuid::createUuid() : initial.front().id;
}

SmartSceneProposal fallbackProposal(const QString& reason) {
    return {{fallbackPanel(QUuid::createUuid())},
            reason + QStringLiteral(" Кадр вписан целиком; выберите области вручную. "
                                    "Автоматическое предложение требует проверки.")};
}

// The box grown by `dx` of its width on each side and `dy` of its height at top and bottom,
// brought into the frame.
SubjectBox widened(const SubjectBox& box, double dx, double dy) {
    // A box of width 0.2 at x 0.05 grown by dx 0.5 becomes 0.4 wide at x -0.05, and bounded() then
    // slides it to x 0. Near an edge the box therefore keeps its grown size but is no longer
    // centred on the original.
    return SmartSceneAnalyzer::bounded({box.x - dx * box.width, box.y - dy * box.height,
                                        box.width * (1 + 2 * dx), box.height * (1 + 2 * dy)});
}

// The sample a path passes at time t.
ReframeSample sampleAt(const std::vector<ReframeSample>& samples, double t) {
    // A stored sample within a microsecond of t is returned whole, with its own time, confidence
    // and incoming centre. The list must be non-empty and in time order, or the index arithmetic
    // below fails.
    for (const ReframeSample& sample : samples)
        if (std::abs(sample.time - t) <= 0.000001)
            return sample;
    const auto after = std::find_if(samples.begin(), samples.end(),
                                    [t](const ReframeSample& s) { return s.time > t; });
    const std::size_t j =
        after == samples.end() ? samples.size() - 1 : std::size_t(after - samples.begin());
    const ReframeSample& next = samples[j];
    const ReframeSample& previous = samples[j == 0 ? 0 : j - 1];
    // An unconfident previous sample holds its position until the next one instead of gliding
    // towards it. The time comparison also prevents a division by zero when both are the same
    // sample.
    const double f = previous.time < next.time && previous.confident
                         ? (t - previous.time) / (next.time - previous.time)
                         : 0;
    // The path heads for the next sample's incoming centre when there is one, not for its own
    // centre. With x 0.4 at 1 s and a next sample at 2 s with incoming x 0.6 and own x 0.9, the
    // result at 1.5 s is 0.5.
    const ReframeSample::Center target =
        next.incomingCenter.value_or(ReframeSample::Center{next.centerX, next.centerY});
    return ReframeSample{t, previous.centerX + f * (target.x - previous.centerX),
                         previous.centerY + f * (target.y - previous.centerY), previous.confident,
                         std::nullopt};
}

} // namespace

SmartSceneAnalyzer::SmartSceneAnalyzer(OpenObserver openObserver, TrackMany trackMany)
    : openObserver(std::move(openObserver)), trackMany(std::move(trackMany)) {}

// The steps depend on their order: arguments are checked before the file is opened, the sample
// times need the observer's frame rate, and the first frame needs both those times and the
// reference region.
SmartLayout SmartSceneAnalyzer::analyze(const Request& request, const Progress& onProgress,
                                        const CancellationTokenPtr& token) const {
    if (!acceptsArguments(request))
        throw MorvaneError(MorvaneError::Case::invalidRange);
    checkCancellation(token);
    const std::unique_ptr<SceneObserver> observer =
        openObserver(request.url, request.start, request.end, token);
    const double duration = observer->duration();
    // The finite check is needed because a comparison with NaN is false and would let an unknown
    // duration through.
    if (!std::isfinite(duration) || request.end > duration + durationTolerance)
        throw MorvaneError(MorvaneError::Case::invalidRange);

    SmartSceneRun run{request, onProgress, token};
    run.rate = analysisFrameRate(observer->nominalFrameRate());
    run.samples = sampleTimes(request.start, request.end, run.rate);
    run.initialPanels = request.initial.panelsAt(request.start);
    std::optional<SubjectBox> referenceRegion;
    // The first panel in force at the start supplies the reference person; without panels the
    // observer gets no region.
    if (!run.initialPanels.empty())
        referenceRegion =
            SmartSceneAnalyzer::referenceRegion(run.initialPanels.front(), request.start);
    checkCancellation(token);
    SceneFrame first = observer->begin(run.samples, referenceRegion, token);
    run.mayReplaceInitial = BakedWebcamLayout::canReplaceInitial(run.initialPanels);
    // Copies what it needs from the first frame now, because that frame is moved into the detector
    // below.
    run.cameraObservations.push_back({first.time, first.bakedLayout, first.facelessLayouts});
    run.sceneStart = request.start;
    run.scenePanels = run.initialPanels;
    run.sceneNote = QStringLiteral("Исходная композиция. Проверьте границу перехода.");

    // The detector must finish before the completion is built, since both work on the same run.
    SceneCutDetector(run, *observer, std::move(first)).run();
    return SceneCompletion(run, trackMany).run();
}

// Infinite and NaN times fail the finite checks, so the differences after them are meaningful. The
// longest stretch, 31,536,000 s, equals 365 days.
bool SmartSceneAnalyzer::acceptsArguments(const Request& r) {
    return std::isfinite(r.start) && std::isfinite(r.end) && r.start >= 0 && r.start < r.end &&
           r.end - r.start <= maximumStretch && r.sourceWidth >= 18 && r.sourceWidth <= 32768 &&
           r.sourceHeight >= 32 && r.sourceHeight <= 32768 && r.initial.isValid();
}

// Unknown, zero and negative rates become 30; others are held to 10…240, so 5 gives 10 and 1000
// gives 240.
double SmartSceneAnalyzer::analysisFrameRate(double nominalRate) {
    if (!std::isfinite(nominalRate) || !(nominalRate > 0))
        return 30;
    return nominalRate < 10 ? 10 : std::min(nominalRate, 240.0);
}

std::vector<double> SmartSceneAnalyzer::sampleTimes(double start, double end, double rate) {
    // Stays half a frame before the end, but at most 0.01 s. At 30 frames per second half a frame
    // is 0.0167 s, so 0.01 applies; at 240 it is about 0.002 s.
    const double last = std::max(start, end - std::min(0.5 / rate, 0.01));
    // Dividing by 1198 leaves room for the first and last samples within the limit of 1,200. A 60
    // s stretch uses the 0.5 s minimum, and 3600 s gives a step of about 3 s. For 0…2 s at 30
    // frames per second the times are 0, 0.5, 1, 1.5 and 1.99.
    const double step = std::max((end - start) / double(maximumSamples - 2), minimumSampleStep);
    std::vector<double> times{start};
    for (double t = start + step; t < last; t += step)
        times.push_back(t);
    // A very short stretch keeps its single sample at the start instead of gaining a near
    // duplicate.
    if (start + 0.001 < last)
        times.push_back(last);
    return times;
}

// Needs two kinds of evidence. Movement within a shot can raise the position-by-position
// difference while the spread of values stays similar, and a slight brightness shift can move
// values to another bin with hardly any mean difference. Frames whose signatures are empty or
// differ in length never count as a cut.
bool SmartSceneAnalyzer::visualCut(const SceneFrame& a, const SceneFrame& b) {
    if (a.signature.size() != b.signature.size() || a.signature.empty())
        return false;
    const std::size_t n = a.signature.size();
    double sum = 0;
    std::array<double, 24> histogramA{};
    std::array<double, 24> histogramB{};
    for (std::size_t i = 0; i < n; ++i) {
        sum += std::abs(int(a.signature[i]) - int(b.signature[i]));
        // Values are interleaved in threes, and each of the three series gets eight bins of 32
        // levels. Value 70 at index 4 goes to bin 1 * 8 + 2 = 10.
        histogramA[(i % 3) * 8 + a.signature[i] / 32] += 1;
        histogramB[(i % 3) * 8 + b.signature[i] / 32] += 1;
    }
    const double mean = sum / double(n) / 255;
    double histogram = 0;
    for (std::size_t bin = 0; bin < histogramA.size(); ++bin)
        histogram += std::abs(histogramA[bin] - histogramB[bin]);
    // Each histogram adds up to n, so the absolute differences reach at most 2n; dividing by n and
    // halving brings the result to 0…1.
    histogram = histogram / double(n) * 0.5;
    return mean > cutMeanDifference && histogram > cutHistogramDifference;
}

// Returning 0 for signatures that can't be compared means changed() sees no movement and ignores a
// new arrangement there.
double SmartSceneAnalyzer::pictureDifference(const SceneFrame& a, const SceneFrame& b) {
    if (a.signature.size() != b.signature.size() || a.signature.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.signature.size(); ++i)
        sum += std::abs(int(a.signature[i]) - int(b.signature[i]));
    return sum / double(a.signature.size()) / 255;
}

// Pairs each box of the first list with the nearest unused box of the second. The pairing is
// greedy, so the order of the first list can affect it. Equal sizes guarantee that a partner is
// left for each box.
bool SmartSceneAnalyzer::layoutChanged(const std::vector<SubjectBox>& a,
                                       const std::vector<SubjectBox>& b) {
    if (a.size() != b.size())
        return true;
    std::vector<SubjectBox> remaining = b;
    for (const SubjectBox& box : a) {
        const auto distance = [&](const SubjectBox& other) {
            return std::hypot(SceneBoxes::centerX(box) - SceneBoxes::centerX(other),
                              SceneBoxes::centerY(box) - SceneBoxes::centerY(other));
        };
        const auto nearest = std::min_element(
            remaining.begin(), remaining.end(),
            [&](const SubjectBox& x, const SubjectBox& y) { return distance(x) < distance(y); });
        // Copied before the erase, which invalidates the iterator.
        const SubjectBox partner = *nearest;
        remaining.erase(nearest);
        const double larger = std::max(area(box), area(partner));
        const double smaller = std::min(area(box), area(partner));
        // Limits are exclusive. A box that grows from 0.2 × 0.2 to 0.4 × 0.4 has four times the
        // area and counts as changed even if its centre stays put. The small floor avoids division
        // by zero.
        if (distance(partner) > arrangementShift ||
            larger / std::max(smaller, 0.000001) > arrangementAreaRatio)
            return true;
    }
    return false;
}

bool SmartSceneAnalyzer::changed(const SceneFrame& a, const SceneFrame& b) {
    return visualCut(a, b) || (pictureDifference(a, b) > arrangementPictureDifference &&
                               layoutChanged(a.peopleBoxes(), b.peopleBoxes()));
}

// Judges the best distance first and its lead second. With a best of 0.30 the runner-up must be at
// least 0.04 further: 0.33 is ambiguous, 0.36 is a match. As the best is at most 0.35, the share
// yields at most 0.035 and the floor of 0.04 decides the lead.
SmartPriorityMatch
SmartSceneAnalyzer::priorityMatch(const std::vector<std::optional<double>>& distances,
                                  bool hasReference) {
    using Kind = SmartPriorityMatch::Kind;
    if (!hasReference)
        return SmartPriorityMatch::of(Kind::unavailable);
    std::vector<std::pair<std::size_t, double>> entries;
    // Unusable distances are dropped, but each entry keeps its original position, because the
    // returned index must refer to the caller's list of people.
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (distances[i] && std::isfinite(*distances[i]) && *distances[i] >= 0)
            entries.emplace_back(i, *distances[i]);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return x.second < y.second; });
    if (entries.empty() || entries.front().second > priorityDistance)
        return SmartPriorityMatch::of(Kind::missing);
    const double best = entries.front().second;
    if (entries.size() > 1 &&
        entries[1].second - best < std::max(ambiguityShare * best, ambiguityFloor))
        return SmartPriorityMatch::of(Kind::ambiguous);
    return SmartPriorityMatch::matched(entries.front().first);
}

// An absent distance list means there is no reference, while an empty one means a reference with
// nobody to compare, which gives missing.
SmartPriorityMatch SmartSceneAnalyzer::priority(const SceneFrame& frame) {
    if (!frame.referenceDistances)
        return priorityMatch({}, false);
    return priorityMatch(*frame.referenceDistances, true);
}

// The size is settled first because the position limits depend on it. A box at x 0.9 with width
// 0.3 keeps its width and moves to x 0.7; one wider than the frame becomes 1 wide at x 0.
SubjectBox SmartSceneAnalyzer::bounded(const SubjectBox& rect) {
    const double width = std::min(std::max(rect.width, minimumBoxSide), 1.0);
    const double height = std::min(std::max(rect.height, minimumBoxSide), 1.0);
    return {std::min(std::max(rect.x, 0.0), 1 - width), std::min(std::max(rect.y, 0.0), 1 - height),
            width, height};
}

// Without a subject the panel's crop is shifted by the tracking offset. A subject without samples
// is returned as it stands, not bounded.
SubjectBox SmartSceneAnalyzer::referenceRegion(const SmartPanel& panel, double at) {
    const ReframeSample::Center offset = panel.trackingOffset(at, false);
    if (!panel.subject) {
        const SubjectBox& s = panel.source;
        return bounded({s.x + offset.x, s.y + offset.y, s.width, s.height});
    }
    const SubjectBox& subject = *panel.subject;
    if (panel.samples.empty())
        return subject;
    const ReframeSample::Center anchor = panel.framingAnchor.value_or(
        ReframeSample::Center{SceneBoxes::centerX(subject), SceneBoxes::centerY(subject)});
    // Keeps the subject's size but places its centre at the anchor plus the offset: anchor x 0.5
    // with offset 0.1 puts the centre at 0.6, wherever the subject was first marked. Without an
    // anchor the subject simply moves by the offset.
    return bounded({subject.x + offset.x + anchor.x - SceneBoxes::centerX(subject),
                    subject.y + offset.y + anchor.y - SceneBoxes::centerY(subject), subject.width,
                    subject.height});
}

// The overlap is measured against the person's area, so a person much larger than the region does
// not qualify even when they cover it completely. Of equally large people the first wins.
SubjectBox SmartSceneAnalyzer::referenceBox(const std::vector<SubjectBox>& people,
                                            const SubjectBox& region) {
    std::optional<SubjectBox> chosen;
    for (const SubjectBox& person : people) {
        const double inside = intersectionArea(person, region);
        if (inside > 0 && inside / std::max(area(person), 0.000001) > faceInPerson &&
            (!chosen || area(person) > area(*chosen)))
            chosen = person;
    }
    return chosen.value_or(region);
}

// Here the overlap is divided by the face's area, so a small face inside a large person box
// qualifies.
SubjectBox SmartSceneAnalyzer::comparisonBox(const SubjectBox& person,
                                             const std::vector<SubjectBox>& faces) {
    std::optional<SubjectBox> chosen;
    for (const SubjectBox& face : faces)
        if (intersectionArea(face, person) / std::max(area(face), 0.000001) > faceInPerson &&
            (!chosen || area(face) > area(*chosen)))
            chosen = face;
    return chosen.value_or(person);
}

// Falls back to the whole frame unless one person is clearly matched. One small person gets a
// camera-over-content layout; otherwise the people found share the canvas, the matched one first.
SmartSceneProposal SmartSceneAnalyzer::proposal(const std::vector<SubjectBox>& people,
                                                const std::vector<SubjectBox>& rectangles,
                                                const SmartPriorityMatch& priority,
                                                const std::vector<SmartPanel>& initial,
                                                double time) {
    using Kind = SmartPriorityMatch::Kind;
    if (people.empty())
        return fallbackProposal(QStringLiteral("Люди в новой сцене не найдены."));
    if (priority.kind == Kind::ambiguous)
        return fallbackProposal(QStringLiteral("Несколько героев похожи на приоритетного."));
    // The index check protects the lookup below from a match that doesn't belong to this list of
    // people.
    if (priority.kind != Kind::matched || priority.index >= people.size())
        return fallbackProposal(
            QStringLiteral("Приоритетный герой не сопоставлен достаточно уверенно."));

    std::vector<SubjectBox> order{people[priority.index]};
    for (std::size_t i = 0; i < people.size(); ++i)
        if (i != priority.index)
            order.push_back(people[i]);
    const SubjectBox& hero = order.front();
    const QUuid heroId = firstIdOr(initial);
    const QString heroTitle =
        initial.empty() ? QStringLiteral("Приоритетный герой") : initial.front().title;

    // A lone person under 18% of the frame is handled as a small camera picture beside other
    // content: 0.3 × 0.5 = 0.15 qualifies, 0.4 × 0.5 = 0.2 does not.
    if (order.size() == 1 && area(hero) < 0.18) {
        const double heroArea = std::max(area(hero), 0.000001);
        std::optional<SubjectBox> window;
        // Takes the smallest rectangle that holds over 85% of the person, leaving out those that
        // cover 45% of the frame or more.
        for (const SubjectBox& r : rectangles)
            if (area(r) < 0.45 && intersectionArea(r, hero) / heroArea > 0.85 &&
                (!window || area(r) < area(*window)))
                window = r;
        // With no such rectangle, the crop is the person's box at twice the width and 1.7 times
        // the height.
        const SubjectBox heroSource = window.value_or(widened(hero, 0.5, 0.35));
        const double sourceArea = std::max(area(heroSource), 0.000001);
        std::optional<SubjectBox> content;
        for (const SubjectBox& r : rectangles) {
            const double overlap = intersectionArea(r, heroSource);
            // The overlap must be small against both areas. A camera window of 0.04 lying wholly
            // inside a rectangle of 0.6 covers under a tenth of the rectangle, but all of itself,
            // so the rectangle is refused. The largest remaining one wins.
            if (area(r) > 0.18 && overlap < 0.1 * sourceArea &&
                overlap < 0.1 * std::max(area(r), 0.000001) &&
                (!content || area(r) > area(*content)))
                content = r;
        }
        SmartPanel heroPanel =
            plainPanel(heroId, heroTitle, heroSource, {0, 0, 1, 0.35}, SmartFitMode::fit);
        // Only the hero's panel gets a subject; the content panel keeps a fixed crop.
        heroPanel.subject = hero;
        heroPanel.subjectTime = time;
        const SmartPanel contentPanel = plainPanel(
            QUuid::createUuid(), QStringLiteral("Основной контент"),
            content.value_or(SceneBoxes::wholeFrame), {0, 0.35, 1, 0.65}, SmartFitMode::fit);
        return {{heroPanel, contentPanel},
                QStringLiteral("Предложено: герой сверху, контент снизу. Сходство внешнего вида "
                               "не подтверждает личность. ") +
                    (content ? QStringLiteral("Проверьте найденные границы контента. ")
                             : QStringLiteral("Границы контента не определены; снизу сохранён "
                                              "весь исходный кадр. ")) +
                    QStringLiteral("Проверьте композицию.")};
    }

    std::vector<SmartPanel> panels;
    // The hero is first in the order, so the limit of six panels can drop other people but not the
    // hero.
    for (std::size_t k = 0; k < std::min(order.size(), maximumPeoplePanels); ++k) {
        SmartPanel panel =
            plainPanel(k == 0 ? heroId : QUuid::createUuid(),
                       k == 0 ? heroTitle : QStringLiteral("Герой ") + QString::number(k + 1),
                       widened(order[k], 0.35, 0.15), SceneBoxes::wholeFrame, SmartFitMode::fill);
        panel.subject = order[k];
        panel.subjectTime = time;
        panels.push_back(std::move(panel));
    }
    return {SmartLayout::arranged(std::move(panels), std::nullopt, std::nullopt).panels,
            QStringLiteral("Композиция перестроена по найденным людям. Приоритет предложен по "
                           "сходству внешнего вида; это не подтверждение личности. Проверьте "
                           "порядок и области.")};
}

// Pools the limits of scenes and runs as cut points and builds a new scene between each two
// neighbours. Once there is a run, scenes after the preserved first one contribute only their
// limits: their panels and notes are replaced by a run's proposal or the whole frame.
std::vector<SmartScene> SmartSceneAnalyzer::applyingBakedRuns(
    const std::vector<BakedWebcamRun>& runs, const std::vector<SmartScene>& scenes,
    const std::vector<SmartPanel>& initial, bool preserveFirst, double start, double end) {
    if (runs.empty() || scenes.empty())
        return scenes;
    const double keep = preserveFirst ? scenes.front().end : start;
    std::vector<SmartSceneProposal> proposals;
    // One proposal per run, at the same index, so that slices of one run share the same panels.
    for (const BakedWebcamRun& run : runs)
        proposals.push_back(run.layout.proposal(initial));
    const SmartPanel fallback = fallbackPanel(firstIdOr(initial));

    std::vector<double> candidates{start, end};
    for (const SmartScene& scene : scenes) {
        candidates.push_back(scene.start);
        candidates.push_back(scene.end);
    }
    for (const BakedWebcamRun& run : runs) {
        candidates.push_back(run.start);
        candidates.push_back(run.end);
    }
    std::vector<double> sorted;
    // Drops cut points inside the preserved first scene, so it stays in one piece. If it ends at
    // 10 s, a run limit at 4 s is ignored while the start itself remains.
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(sorted),
                 [&](double t) { return t >= keep || t == start; });
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> points;
    // Skips points less than a microsecond after the last kept one, which avoids empty scenes
    // where a scene and a run share a limit.
    for (const double t : sorted)
        if (t >= start && t <= end && (points.empty() || t - points.back() >= 0.000001))
            points.push_back(t);

    std::vector<SmartScene> result;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double m = points[i];
        const double l = points[i + 1];
        // Checked before a slice is added, so the last permitted scene stretches to the end and no
        // time is left uncovered.
        if (result.size() == maximumBakedScenes - 1) {
            SmartScene last;
            last.start = m;
            last.end = end;
            last.panels = {fallback};
            last.needsReview = true;
            last.note = QStringLiteral("Достигнут предел автоматических сцен; оставшийся участок "
                                       "вписан целиком и требует проверки.");
            result.push_back(std::move(last));
            break;
        }
        // Run limits inside the stretch are cut points too, so the middle of a slice tells which
        // run it belongs to without depending on tiny differences at its edges. Where runs
        // overlap, the first in the list wins.
        const double c = m + (l - m) * 0.5;
        SmartScene scene;
        scene.start = m;
        scene.end = l;
        scene.needsReview = true;
        const auto covering = std::find_if(runs.begin(), runs.end(), [c](const BakedWebcamRun& r) {
            return r.start <= c && c < r.end;
        });
        if (c < keep) {
            scene.panels = scenes.front().panels;
            scene.note = scenes.front().note;
        } else if (covering != runs.end()) {
            const SmartSceneProposal& chosen = proposals[std::size_t(covering - runs.begin())];
            scene.panels = chosen.panels;
            scene.note = chosen.note;
        } else {
            scene.panels = {fallback};
            scene.note =
                QStringLiteral("Переход или неподтверждённые границы встроенной камеры: "
                               "сохранён весь исходный кадр. Проверьте раскладку вручную.");
        }
        result.push_back(std::move(scene));
    }
    return result;
}

// Needs samples in time order. A path sampled at 0, 1 and 2 s and cut to 0.5…1.5 s gives samples
// at 0.5, 1 and 1.5 s, the outer two interpolated.
std::vector<ReframeSample> SmartSceneAnalyzer::clipped(const std::vector<ReframeSample>& samples,
                                                       double start, double end) {
    if (samples.empty() || start < samples.front().time || end > samples.back().time)
        return {};
    std::vector<ReframeSample> result{sampleAt(samples, start)};
    // Both comparisons are strict because the end samples are added separately and would otherwise
    // appear twice.
    for (const ReframeSample& sample : samples)
        if (sample.time > start && sample.time < end)
            result.push_back(sample);
    result.push_back(sampleAt(samples, end));
    return result;
}

} // namespace morvane
