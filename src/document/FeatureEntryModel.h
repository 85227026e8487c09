/*
 * Adapts one typed table line to the untyped interface, so that callers can treat every feature
 * alike. Whether the value is a list or a single record is settled at compile time, and each
 * operation then reaches the records through the entry's slot for the fragment, the live selection
 * or the project. Data flows from the project file through open and restore into the editor, and
 * through save back into it. A null trait or an empty slot mostly means that the feature takes no
 * part, and the method answers neutrally. The few methods that do not test for this rely on the
 * caller having asked inFragment() or retimes() first.
 */
#pragma once

#include "document/FeatureEntry.h"
#include "document/FeatureTableEntry.h"
#include "timeline/BaseTimelineEdit.h"

#include <type_traits>
#include <vector>

namespace morvane {

// A table line as a FeatureTableEntry: the entry's traits applied to its value wherever the
// fragment, the live selection and the project hold it.
template <class Value> class FeatureEntryModel final : public FeatureTableEntry {
public:
    using Entry = FeatureEntry<Value>;
    using Record = typename Entry::Record;
    // Used with `if constexpr`, so that the branch for the other shape of value is never
    // instantiated and need not compile for it.
    static constexpr bool list = FeatureValue<Value>::isList;

    // Copies the table line, so the model does not depend on the lifetime of the argument.
    explicit FeatureEntryModel(const Entry& entry) : entry(entry) {}

    // Gives typed access to the traits, for code that knows the feature's value type.
    const Entry& traits() const { return entry; }

    const char* key() const override { return entry.key; }
    bool inFragment() const override { return static_cast<bool>(entry.fragment); }
    bool actsInRange() const override { return entry.actsInRange; }
    bool audible() const override { return entry.audible; }
    bool listenedTo() const override { return entry.sidechain != nullptr; }
    FeaturePaths paths() const override { return entry.paths; }
    std::optional<EffectStage> stage() const override { return entry.stage; }
    std::optional<FragmentExportError::Case> refusal() const override { return entry.refusal; }
    std::optional<InspectorSection> section() const override { return entry.section; }
    std::optional<InspectorSection> refusalPage() const override { return entry.refusalPage; }

    // A fragment's list is written even when empty, a single record only when there is one. The
    // slot is not tested, so the entry must have one in the fragment.
    void writeFragment(Json& j, const EffectRecords& records) const override {
        const Value& value = entry.fragment(records);
        if constexpr (list)
            j[entry.key] = value;
        else if (value)
            j[entry.key] = *value;
    }
    // A missing list reads as an empty one and a missing record as none, replacing whatever the
    // records held.
    void readFragment(const ObjectReader& r, EffectRecords& records) const override {
        if constexpr (list)
            entry.fragment(records) = r.optional<Value>(entry.key, {});
        else
            entry.fragment(records) = r.optional<Record>(entry.key);
    }
    // Tests the stored optional, not the list inside it: a list that is present but empty is still
    // written, as an empty array.
    void writeProject(Json& j, const EditorProject& project) const override {
        if (const auto& value = entry.project(project))
            j[entry.key] = *value;
    }
    // A missing key leaves the project's member untouched, so the project passed in should be
    // freshly made.
    void readProject(const ObjectReader& r, EditorProject& project) const override {
        using Stored = typename Entry::InProject::value_type;
        if (auto value = r.optional<Stored>(entry.key))
            entry.project(project) = std::move(value);
    }
    // A live list is stored as present even when it is empty, so after a save the file holds the
    // key.
    void save(EditorProject& project, const ProjectFeatureState& live) const override {
        if (entry.project)
            entry.project(project) = entry.live(live);
    }
    // Replaces the live value in any case: a project without the feature clears what the selection
    // held before.
    void open(ProjectFeatureState& live, const EditorProject& project,
              const ResolvePath& resolve) const override {
        entry.live(live) = restored(liveValue(project), resolve);
    }
    void restore(EffectRecords& records, const ResolvePath& resolve) const override {
        if (entry.fragment)
            entry.fragment(records) = restored(entry.fragment(records), resolve);
    }

    // Also true for an entry whose validity has to wait for the source; only a feature marked for
    // the early check can fail here. The live selection is checked first, then every fragment.
    bool validBeforeSource(const EditorProject& project) const override {
        if (!entry.validBeforeSource || !entry.valid)
            return true;
        if (!entry.valid(liveValue(project)))
            return false;
        if (entry.fragment)
            for (const ClipSegment& segment : project.segments)
                if (!entry.valid(entry.fragment(segment)))
                    return false;
        return true;
    }
    bool loads(const EffectRecords& records, const FeatureLoadBounds& bounds) const override {
        return !entry.fragment || loadsValue(entry.fragment(records), bounds);
    }
    bool loadsLive(const EditorProject& project, const FeatureLoadBounds& bounds) const override {
        return loadsValue(liveValue(project), bounds);
    }
    bool valid(const EffectRecords& records) const override {
        return !entry.fragment || !entry.valid || entry.valid(entry.fragment(records));
    }
    // The answer says only when to check; validForExport does the checking.
    FeatureExportCheck checkedOnExport(bool join) const override {
        return join ? entry.checkedOnJoin : entry.checkedOnFragmentExport;
    }
    // A join checks all of the records, while a fragment export checks just the part that
    // `checkedOfFragment` picks, where the entry has one.
    bool validForExport(const EffectRecords& records, bool join) const override {
        if (!entry.fragment || !entry.valid)
            return true;
        const Value& value = entry.fragment(records);
        return entry.valid(join || !entry.checkedOfFragment ? value
                                                            : entry.checkedOfFragment(value));
    }
    bool checkedAfterCut() const override { return entry.checkedAfterCut; }
    // Visits the fragments' records first, then the live selection's. A path used by several
    // records is visited once for each of them. For records without a `sourcePath` the body
    // compiles to nothing.
    void forEachSourcePath(const EditorProject& project,
                           const std::function<void(const QString&)>& visit) const override {
        if constexpr (requires(const Record& record) { record.sourcePath; }) {
            const auto add = [&](const Record& record) { visit(record.sourcePath); };
            if (entry.fragment)
                for (const ClipSegment& segment : project.segments)
                    forEachRecord(entry.fragment(segment), add);
            forEachRecord(liveValue(project), add);
        }
    }

    bool actsIn(const EffectRecords& records, double start, double end) const override {
        return entry.fragment && actsInValue(entry.fragment(records), start, end);
    }
    bool actsInLive(const EditorProject& project, double start, double end) const override {
        return actsInValue(liveValue(project), start, end);
    }
    // A null `rendersIn` means that the feature by itself never forces a join to render the
    // fragment.
    bool rendersIn(const EffectRecords& records, double start, double end) const override {
        if (!entry.fragment || !entry.rendersIn)
            return false;
        bool found = false;
        forEachRecord(entry.fragment(records), [&](const Record& record) {
            // Once a record is found the predicate is not called again, though the walk goes on to
            // the end.
            found = found || entry.rendersIn(record, start, end);
        });
        return found;
    }
    // A feature that is drawn replaces its records in `drawn`, even with an empty list when
    // nothing lies in the range. One that is not drawn leaves them as they were, so the caller
    // decides what they start as.
    void drawInto(EffectRecords& drawn, const EffectRecords& records, double start,
                  double end) const override {
        if (!entry.fragment || !entry.drawn)
            return;
        const Value& value = entry.fragment(records);
        if constexpr (list) {
            std::vector<Record> kept;
            for (const Record& record : value)
                if (auto part = entry.drawn(record, start, end))
                    kept.push_back(std::move(*part));
            entry.fragment(drawn) = Value(std::move(kept));
        } else {
            entry.fragment(drawn) = value ? entry.drawn(*value, start, end) : std::nullopt;
        }
    }
    void
    forEachFile(const EffectRecords& records,
                const std::function<void(FeaturePaths, const QString&)>& visit) const override {
        if constexpr (requires(const Record& record) { record.sourceURL(); }) {
            if (entry.fragment)
                forEachRecord(entry.fragment(records), [&](const Record& record) {
                    // The kind of path goes along, so that the visitor can tell the features'
                    // files apart.
                    visit(entry.paths, record.sourceURL().toLocalFile());
                });
        }
    }
    bool holds(const EffectRecords& records) const override {
        if (!entry.fragment)
            return false;
        if constexpr (list)
            return !entry.fragment(records).empty();
        else
            return entry.fragment(records).has_value();
    }
    // Records ending at 4 and 7.5 give 7.5; a feature that may not lengthen the main track gives
    // 0.
    double extentOfTrack(const EffectRecords& records) const override {
        if (!entry.fragment || !entry.extendsTrack)
            return 0;
        return FeatureDefaults::latestEnd(entry.fragment(records));
    }

    // Narrows the records in place to what an export of start…end needs. Sounds that a ducking
    // listens to are taken first and uncut: with a range of 10…20, a listened-to sound at 2…5
    // stays whole without `kept` being asked. A single record is left alone unless `trimsSingle`
    // is set.
    void keepForExport(EffectRecords& records, double start, double end,
                       const FeatureSidechains& needed, bool trimsSingle) const override {
        if (!entry.fragment || !entry.kept)
            return;
        const auto listenedTo = [&](const Record& record) {
            if (!entry.sidechain)
                return false;
            const auto [id, track] = entry.sidechain(record);
            // One match is enough: the record's own id, its track, or its place in a primary
            // soundtrack that keys a ducking.
            return needed.ids.contains(id) || needed.tracks.contains(track) ||
                   (entry.inPrimarySoundtrack && needed.primarySoundtrack);
        };
        const Value& value = entry.fragment(records);
        if constexpr (list) {
            std::vector<Record> items;
            for (const Record& record : value)
                if (listenedTo(record))
                    items.push_back(record);
                else if (auto part = entry.kept(record, start, end))
                    items.push_back(std::move(*part));
            // Assigned only after the loop, because `value` refers to the very list that is
            // replaced here.
            entry.fragment(records) = Value(std::move(items));
        } else if (value && trimsSingle) {
            entry.fragment(records) = entry.kept(*value, start, end);
        }
    }

    // Must be true before retime is called, which uses both the slot and the function without
    // testing them.
    bool retimes() const override { return entry.fragment && entry.retimed; }
    bool isList() const override { return list; }
    // Reads from the whole fragment and overwrites the piece's records, so several pieces can be
    // made from one unchanged original.
    void retime(EffectRecords& piece, const EffectRecords& whole,
                const BaseTimelineEdit& edit) const override {
        entry.fragment(piece) = entry.retimed(entry.fragment(whole), edit);
    }
    // Joins lists only; a single record in `into` stays as it is.
    void append(EffectRecords& into, const EffectRecords& more) const override {
        if constexpr (list) {
            const Value& added = entry.fragment(more);
            // Returns before mutate(), so that `into` is not opened for writing when there is
            // nothing to add.
            if (added.empty())
                return;
            auto& items = entry.fragment(into).mutate();
            items.insert(items.end(), added.begin(), added.end());
        }
    }
    // The limit applies to the sum over the list, not to each record. With a maximum of 128,
    // records cut into 100 and 28 pieces still fit, and one piece more is refused. A single record
    // always fits.
    bool fitsPieces(const EffectRecords& records, const CountPieces& pieces) const override {
        if constexpr (list) {
            std::int64_t sum = 0;
            for (const Record& record : entry.fragment(records)) {
                sum += pieces(record.start, record.end);
                if (sum > entry.maximumPieces)
                    return false;
            }
        }
        return true;
    }
    int claimOrder() const override { return entry.claimOrder; }
    // Replaces each id of a list by the one that `claim` returns, in list order. Single records,
    // and records without an id, are passed over.
    void claimIds(EffectRecords& records,
                  const std::function<QUuid(const QUuid&)>& claim) const override {
        if constexpr (list && requires(Record & record) { record.id = claim(record.id); }) {
            if (entry.fragment && !entry.fragment(records).empty())
                for (Record& record : entry.fragment(records).mutate())
                    record.id = claim(record.id);
        }
    }
    void copy(EffectRecords& into, const EffectRecords& from) const override {
        if (entry.fragment)
            entry.fragment(into) = entry.fragment(from);
    }

    // A project file's value as the live selection holds it: a missing list is empty.
    Value liveValue(const EditorProject& project) const {
        if constexpr (list)
            return entry.project(project).value_or(Value{});
        else
            return entry.project(project);
    }

private:
    // Hides the shape of the value: a list's records in order, the single record, or no call at
    // all. The visitor cannot stop the walk.
    template <class Visit> static void forEachRecord(const Value& value, Visit&& visit) {
        if constexpr (list) {
            for (const Record& record : value)
                visit(record);
        } else if (value) {
            visit(*value);
        }
    }

    // The bounds are checked only on records that passed the validity check, so `loads` may rely
    // on it.
    bool loadsValue(const Value& value, const FeatureLoadBounds& bounds) const {
        return (!entry.valid || entry.valid(value)) && (!entry.loads || entry.loads(value, bounds));
    }

    bool actsInValue(const Value& value, double start, double end) const {
        if (!entry.actsIn)
            return false;
        bool found = false;
        forEachRecord(value, [&](const Record& record) {
            found = found || entry.actsIn(record, start, end);
        });
        return found;
    }

    // The records without rounding residue, the files they refer to found again.
    Value restored(const Value& value, const ResolvePath& resolve) const {
        // Works on a copy, so the project's or the fragment's own value stays unchanged until the
        // caller assigns the result.
        Value kept = value;
        if constexpr (list) {
            // Only lists are filtered; a single record is kept whatever its length. Doing this
            // before the paths are resolved spares the lookup for records that are dropped.
            if (!value.empty()) {
                std::vector<Record> items;
                for (const Record& record : value)
                    if (!BaseTimelineEdit::isRoundingResidue(record.start, record.end))
                        items.push_back(record);
                kept = Value(std::move(items));
            }
        }
        // Compiled only for records with an assignable `sourcePath`, and skipped when the entry
        // names no place to look the files up.
        if constexpr (requires(Record & record) { record.sourcePath = QString(); }) {
            if (entry.paths != FeaturePaths::none) {
                if constexpr (list) {
                    // An empty list is not opened for writing.
                    if (!kept.empty())
                        for (Record& record : kept.mutate())
                            record.sourcePath = resolve(entry.paths, record.sourcePath);
                } else if (kept) {
                    kept->sourcePath = resolve(entry.paths, kept->sourcePath);
                }
            }
        }
        return kept;
    }

    Entry entry;
};

} // namespace morvane
