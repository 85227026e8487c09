/*
 * Answers questions about a fragment or the live selection by folding over one list of type-erased
 * entries, so nothing here but the plan checks knows a record type. The list is built on first use
 * from the typed table lines, and entries added at run time follow them. The folds read that same
 * list through `all()`, so an entry must not be added or removed from inside a fold: that would
 * invalidate the iterators it walks with.
 */
#include "document/FeatureTable.h"

#include "document/ClipSegment.h"
#include "document/FeatureEntryModel.h"
#include "reframe/VerticalReframe.h"

#include <algorithm>

namespace morvane {

namespace {

std::vector<const FeatureTableEntry*> tableEntries() {
    // The models are static because the result holds only their addresses; a local tuple would
    // leave those dangling on return.
    static const auto models =
        std::apply([](const auto&... entry) { return std::tuple{FeatureEntryModel(entry)...}; },
                   FeatureTable::entries);
    std::vector<const FeatureTableEntry*> result;
    std::apply([&](const auto&... model) { (result.push_back(&model), ...); }, models);
    return result;
}

std::vector<const FeatureTableEntry*>& registered() {
    static std::vector<const FeatureTableEntry*> entries = tableEntries();
    return entries;
}

} // namespace

std::optional<VerticalReframe> FeatureTable::keptPlan(const VerticalReframe& plan, double, double) {
    return plan;
}

bool FeatureTable::validPlan(const CowOptional<VerticalReframe>& plan) {
    // A missing plan is valid; only one that is present is asked.
    return !plan || plan->isValid();
}

bool FeatureTable::planLoads(const CowOptional<VerticalReframe>& plan,
                             const FeatureLoadBounds& bounds) {
    // Dereferenced even when there is no plan, so `bounds.mediaInfo` must point to an optional,
    // which may itself be empty.
    const std::optional<MediaInfo>& info = *bounds.mediaInfo;
    // With a limit of 10 and a tolerance of 0.04, a plan ending at 10.03 passes this test and one
    // ending at 10.05 fails. A plan without media info fails too, and `info` is tested before its
    // size is read.
    return !plan || (plan->end <= bounds.limit + bounds.frameTolerance && info &&
                     plan->sourceWidth == info->width && plan->sourceHeight == info->height &&
                     plan->covers(bounds.start, bounds.end));
}

const std::vector<const FeatureTableEntry*>& FeatureTable::all() {
    return registered();
}

void FeatureTable::add(const FeatureTableEntry& entry) {
    registered().push_back(&entry);
}

void FeatureTable::remove(const FeatureTableEntry& entry) {
    // Matches by address, not by key: pass the object that was added. One not in the list changes
    // nothing.
    std::erase(registered(), &entry);
}

void FeatureTable::writeInto(EditorProject& project, const ProjectFeatureState& features) {
    for (const FeatureTableEntry* entry : all())
        entry->save(project, features);
}

bool FeatureTable::actsOnExport(const FeatureTableEntry& entry, const ClipSegment& segment,
                                double start, double end) {
    // In a sound-only fragment a text is passed over even if it lies in the range, while a ducking
    // there still counts.
    return (entry.audible() || !segment.audioOnly) && entry.actsIn(segment, start, end);
}

const FeatureTableEntry* FeatureTable::firstActingOnExport(const ClipSegment& segment) {
    const auto found =
        std::find_if(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
            return actsOnExport(*entry, segment, segment.start, segment.end);
        });
    return found == all().end() ? nullptr : *found;
}

bool FeatureTable::anyActsOnExport(const ClipSegment& segment) {
    return firstActingOnExport(segment) != nullptr;
}

bool FeatureTable::soundsIn(const EffectRecords& records, double start, double end) {
    return std::any_of(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
        return entry->audible() && entry->actsIn(records, start, end);
    });
}

EffectRecords FeatureTable::drawnIn(const EffectRecords& records, double start, double end) {
    EffectRecords drawn;
    for (const FeatureTableEntry* entry : all())
        entry->drawInto(drawn, records, start, end);
    return drawn;
}

bool FeatureTable::carries(const EffectRecords& drawn, EffectStage stage) {
    return std::any_of(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
        // An entry without a stage never equals one, so its records are not counted.
        return entry->stage() == stage && entry->holds(drawn);
    });
}

bool FeatureTable::validForExport(const EffectRecords& records, bool join,
                                  FeatureExportCheck when) {
    return std::all_of(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
        // Entries checked at another time pass unexamined, so true speaks only for those checked
        // `when`.
        return entry->checkedOnExport(join) != when || entry->validForExport(records, join);
    });
}

void FeatureTable::keepForExport(EffectRecords& records, double start, double end,
                                 const FeatureSidechains& needed, bool trimsSingle) {
    for (const FeatureTableEntry* entry : all())
        entry->keepForExport(records, start, end, needed, trimsSingle);
}

bool FeatureTable::rendersIn(const ClipSegment& segment) {
    return std::any_of(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
        // Unlike `actsOnExport`, this does not look at `audioOnly`.
        return entry->rendersIn(segment, segment.start, segment.end);
    });
}

bool FeatureTable::drawsAny(const EffectRecords& drawn) {
    return std::any_of(all().begin(), all().end(), [&](const FeatureTableEntry* entry) {
        return entry->stage() && entry->holds(drawn);
    });
}

void FeatureTable::forEachFile(const EffectRecords& records,
                               const std::function<void(FeaturePaths, const QString&)>& visit) {
    for (const FeatureTableEntry* entry : all())
        entry->forEachFile(records, visit);
}

std::optional<FragmentExportError::Case> FeatureTable::refusalOf(EffectStage stage) {
    // An entry of the stage that has no refusal is skipped, so a later one may still supply it.
    for (const FeatureTableEntry* entry : all())
        if (entry->stage() == stage && entry->refusal())
            return entry->refusal();
    return std::nullopt;
}

} // namespace morvane
