/*
 * Validates, evaluates, cuts and stores speed effects. An effect acts on [start, end), while its
 * ramps are laid out on an envelope of their own, so clipped can shorten the interval and leave
 * the shape of the curve alone. effectiveRamps fits the ramps into the envelope, and
 * rateWithinInterval uses them to blend the entry or exit rate with the plateau rate.
 * rateWithinInterval makes no checks, rateAt does. from_json applies no range checks itself; those
 * are in isValid for one effect and in valid for a list.
 */
#include "speed/VideoSpeedEffect.h"

#include "platform/JsonReader.h"
#include "platform/LineBreak.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double maximumTime = 31'536'000;
// Envelope bounds of a cut effect may lie before 0 or past the time cap, within twice it.
constexpr double maximumEnvelopeTime = 63'072'000;
constexpr double minimumRate = 0.25;
constexpr double maximumRate = 16;
constexpr double maximumRamp = 3600;
constexpr std::size_t maximumExcludedIDs = 4096;
constexpr qsizetype maximumNameLength = 160;
constexpr std::size_t maximumEffects = 128;

bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

// At most 160 user-perceived characters, none of which starts with a line break (so a CR LF
// pair, one character, is refused as well).
bool isValidName(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype count = 0;
    qsizetype begin = 0;
    // Counts graphemes, not UTF-16 units, so an emoji built from several units counts once. An
    // empty name has no further boundary and passes.
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        if (++count > maximumNameLength)
            return false;
        const char32_t first = QStringView(name).mid(begin, next - begin).toUcs4().front();
        if (isLineBreak(first))
            return false;
        begin = next;
    }
    return true;
}

bool isValidEnvelopeBound(const std::optional<double>& bound) {
    // An unset bound passes. A negative one may too, since a cut can move the envelope's start
    // before 0.
    return !bound || (std::isfinite(*bound) && std::abs(*bound) <= maximumEnvelopeTime);
}

std::vector<QString> sortedTexts(const std::set<QUuid>& ids) {
    std::vector<QString> texts;
    texts.reserve(ids.size());
    for (const auto& id : ids)
        texts.push_back(Uuid::text(id));
    // Sorting the texts makes the stored order follow the text form, whatever order QUuid gives
    // the set.
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::set<QUuid> idSet(const std::vector<QUuid>& ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

QString VideoSpeedEffect::displayName() const {
    if (name)
        return *name;
    // A rate of exactly 1 takes the second label.
    return rate < 1 ? QStringLiteral("Замедление") : QStringLiteral("Ускорение");
}

VideoSpeedEffect::Ramps VideoSpeedEffect::effectiveRamps() const {
    const double span = resolvedEnvelopeEnd() - resolvedEnvelopeStart();
    const double sum = rampIn + rampOut;
    // Ramps of 3 and 5 in an envelope of 4 shrink by 4 / 8 to 1.5 and 2.5 and meet with no plateau
    // between them. Their proportion is kept.
    if (span < sum && sum > 0) {
        const double factor = span / sum;
        return {rampIn * factor, rampOut * factor};
    }
    return {rampIn, rampOut};
}

bool VideoSpeedEffect::isValid() const {
    for (double value : {start, end, rate, entryRate, exitRate, rampIn, rampOut})
        if (!std::isfinite(value))
            return false;
    if (!(start >= 0 && start < end && end <= maximumTime))
        return false;
    for (double value : {rate, entryRate, exitRate})
        if (!within(value, minimumRate, maximumRate))
            return false;
    // Ramps longer than the envelope are accepted here, because effectiveRamps shrinks them on
    // use.
    if (!within(rampIn, 0, maximumRamp) || !within(rampOut, 0, maximumRamp))
        return false;
    if (!isValidEnvelopeBound(envelopeStart) || !isValidEnvelopeBound(envelopeEnd))
        return false;
    // Compares the resolved bounds, since either optional may be unset.
    if (!(resolvedEnvelopeStart() < resolvedEnvelopeEnd()))
        return false;
    if (excludedObjectIDs.size() > maximumExcludedIDs ||
        excludedAudioTrackIDs.size() > maximumExcludedIDs)
        return false;
    return !name || isValidName(*name);
}

bool VideoSpeedEffect::intersects(double rangeStart, double rangeEnd) const {
    // Both ranges are half-open: an effect that ends where the range starts does not intersect it.
    return enabled && start < rangeEnd && rangeStart < end;
}

bool VideoSpeedEffect::isActive(double t) const {
    return enabled && isValid() && start <= t && t < end;
}

double VideoSpeedEffect::rateAt(double t) const {
    // isActive validates the whole effect on each call. VideoSpeedClock checks its list once and
    // then calls rateWithinInterval directly.
    return isActive(t) ? rateWithinInterval(t) : 1;
}

double VideoSpeedEffect::rateWithinInterval(double t) const {
    const auto [entry, exit] = effectiveRamps();
    const double envelopeFrom = resolvedEnvelopeStart();
    const double envelopeTo = resolvedEnvelopeEnd();
    // With entry rate 1, rate 4 and a linear ramp of 2 from 10, t = 11 has progress 0.5 and gives
    // 1 + 3 × 0.5 = 2.5. The test for entry > 0 also prevents a division by zero.
    if (entry > 0 && t < envelopeFrom + entry)
        return entryRate +
               (rate - entryRate) * speedCurveValue(entryCurve, (t - envelopeFrom) / entry);
    // Here progress runs from the plateau towards the exit rate, reaching it at the envelope's
    // end.
    if (exit > 0 && t > envelopeTo - exit)
        return rate +
               (exitRate - rate) * speedCurveValue(exitCurve, (t - (envelopeTo - exit)) / exit);
    return rate;
}

std::optional<VideoSpeedEffect> VideoSpeedEffect::clipped(double s, double e, double offset) const {
    if (!std::isfinite(s) || !std::isfinite(e) || !std::isfinite(offset))
        return std::nullopt;
    const double low = std::max(start, s);
    const double high = std::min(end, e);
    if (low >= high)
        return std::nullopt;
    VideoSpeedEffect copy = *this;
    // An effect and envelope from 10 to 20, cut to 12 to 15 with offset −2, becomes 10 to 13 with
    // the envelope at 8 to 18.
    copy.start = offset + low;
    copy.end = offset + high;
    // The envelope is read from this effect, not from the copy, whose start and end have already
    // changed.
    copy.envelopeStart = offset + resolvedEnvelopeStart();
    copy.envelopeEnd = offset + resolvedEnvelopeEnd();
    // The shift may push the start below 0 or a bound past its limit; such a part gives no effect.
    if (!copy.isValid())
        return std::nullopt;
    return copy;
}

bool VideoSpeedEffect::excludes(const std::optional<QUuid>& objectID,
                                const std::optional<QUuid>& audioTrackID, bool primaryAudio) const {
    if (objectID && excludedObjectIDs.contains(*objectID))
        return true;
    if (audioTrackID && excludedAudioTrackIDs.contains(*audioTrackID))
        return true;
    return primaryAudio && excludesPrimaryAudio;
}

bool VideoSpeedEffect::valid(const std::vector<VideoSpeedEffect>& effects, bool allowOverlaps) {
    if (effects.size() > maximumEffects)
        return false;
    std::set<QUuid> ids;
    // Ids must be unique over the whole list, disabled effects included.
    for (const auto& effect : effects)
        if (!ids.insert(effect.id).second)
            return false;
    // Runs before the sort, so the starts compared there are finite.
    if (!std::all_of(effects.begin(), effects.end(), [](const auto& e) { return e.isValid(); }))
        return false;
    if (allowOverlaps)
        return true;
    std::vector<const VideoSpeedEffect*> enabled;
    for (const auto& effect : effects)
        if (effect.enabled)
            enabled.push_back(&effect);
    std::stable_sort(enabled.begin(), enabled.end(),
                     [](const auto* a, const auto* b) { return a->start < b->start; });
    // After sorting, checking neighbours is enough: if each effect ends by the start of the next,
    // no two overlap. Touching effects, one ending at 5 and the next starting at 5, are accepted.
    for (std::size_t i = 1; i < enabled.size(); ++i)
        if (enabled[i - 1]->end > enabled[i]->start)
            return false;
    return true;
}

void to_json(Json& j, const VideoSpeedEffect& effect) {
    j = Json{{"id", effect.id},
             {"start", effect.start},
             {"end", effect.end},
             {"rate", effect.rate},
             {"entryRate", effect.entryRate},
             {"exitRate", effect.exitRate},
             {"rampIn", effect.rampIn},
             {"rampOut", effect.rampOut},
             {"entryCurve", effect.entryCurve},
             {"exitCurve", effect.exitCurve},
             {"enabled", effect.enabled},
             {"excludedObjectIDs", sortedTexts(effect.excludedObjectIDs)},
             {"excludedAudioTrackIDs", sortedTexts(effect.excludedAudioTrackIDs)},
             {"excludesPrimaryAudio", effect.excludesPrimaryAudio}};
    // Unset optionals are left out of the object, and from_json reads them with no default.
    if (effect.envelopeStart)
        j["envelopeStart"] = *effect.envelopeStart;
    if (effect.envelopeEnd)
        j["envelopeEnd"] = *effect.envelopeEnd;
    if (effect.name)
        j["name"] = *effect.name;
}

void from_json(const Json& j, VideoSpeedEffect& effect) {
    const ObjectReader r(j);
    // A default-constructed effect supplies the fallbacks, so only id, start and end must be
    // present.
    static const VideoSpeedEffect defaults;
    effect.id = r.required<QUuid>("id");
    effect.start = r.required<double>("start");
    effect.end = r.required<double>("end");
    effect.rate = r.optional<double>("rate", defaults.rate);
    effect.entryRate = r.optional<double>("entryRate", defaults.entryRate);
    effect.exitRate = r.optional<double>("exitRate", defaults.exitRate);
    effect.rampIn = r.optional<double>("rampIn", defaults.rampIn);
    effect.rampOut = r.optional<double>("rampOut", defaults.rampOut);
    effect.envelopeStart = r.optional<double>("envelopeStart");
    effect.envelopeEnd = r.optional<double>("envelopeEnd");
    effect.entryCurve = r.optional<VideoSpeedCurve>("entryCurve", defaults.entryCurve);
    effect.exitCurve = r.optional<VideoSpeedCurve>("exitCurve", defaults.exitCurve);
    effect.enabled = r.optional<bool>("enabled", defaults.enabled);
    effect.name = r.optional<QString>("name");
    // Read as a list and turned into a set, so repeated ids collapse into one.
    effect.excludedObjectIDs = idSet(r.optional<std::vector<QUuid>>("excludedObjectIDs", {}));
    effect.excludedAudioTrackIDs =
        idSet(r.optional<std::vector<QUuid>>("excludedAudioTrackIDs", {}));
    effect.excludesPrimaryAudio =
        r.optional<bool>("excludesPrimaryAudio", defaults.excludesPrimaryAudio);
}

} // namespace morvane
