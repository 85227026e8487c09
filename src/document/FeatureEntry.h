#pragma once

#include "core/EffectStage.h"
#include "core/FragmentExportError.h"
#include "core/InspectorSection.h"
#include "core/MediaInfo.h"
#include "document/EditorProject.h"
#include "document/FeatureSlot.h"
#include "document/ProjectFeatureState.h"
#include "speed/VideoSpeedRenderContext.h"
#include "timeline/BaseTimelineEdit.h"

#include <QUuid>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace morvane {

// What a feature's value is made of: a list of records, or one record that may be missing.
template <class Value> struct FeatureValue;
template <class T> struct FeatureValue<CowVector<T>> {
    using Record = T;
    // A project file may leave the list out, which is not the same as an empty list.
    using InProject = std::optional<CowVector<T>>;
    static constexpr bool isList = true;
};
template <class T> struct FeatureValue<std::optional<T>> {
    using Record = T;
    using InProject = std::optional<T>;
    static constexpr bool isList = false;
};
template <class T> struct FeatureValue<CowOptional<T>> {
    using Record = T;
    using InProject = CowOptional<T>;
    static constexpr bool isList = false;
};

// Where a project file finds the records' `sourcePath` again when the file has moved.
enum class FeaturePaths {
    none,
    // The inserted media's map, taken whether or not a file is there.
    media,
    // The added audio's map, taken only where a file is there.
    audio,
    // The inserted media's map, the relative path taken as written.
    recording,
};

// When an export refuses a feature's records that are not valid: never, only where the export
// draws pictures, or always.
enum class FeatureExportCheck {
    never,
    withPictures,
    always,
};

// The bounds that the records of an opened project are checked against.
struct FeatureLoadBounds {
    // The range the records belong to: a fragment's, or IN–OUT for the live selection.
    double start = 0;
    double end = 0;
    // The latest time the document reaches, and the slack of one frame past it.
    double limit = 0;
    double frameTolerance = 0;
    const std::optional<MediaInfo>* mediaInfo = nullptr;
};

// What an entry that leaves a trait out gets.
namespace FeatureDefaults {

// A record shows or sounds where its own start…end meets the range.
template <class Record> bool intersects(const Record& record, double start, double end) {
    if constexpr (requires { record.intersects(start, end); })
        return record.intersects(start, end);
    else
        return false;
}

// The list's own rule (`T::valid`) over all its records, or the one record's `isValid`.
template <class Value> bool valid(const Value& value) {
    if constexpr (FeatureValue<Value>::isList) {
        using Record = typename FeatureValue<Value>::Record;
        if constexpr (requires { Record::valid(value.vector()); })
            return Record::valid(value.vector());
        else
            return true;
    } else {
        if constexpr (requires { value->isValid(); })
            return !value || value->isValid();
        else
            return true;
    }
}

// Every record ends within the frame past the latest time the document reaches.
template <class Value> bool endsInFrame(const Value& value, const FeatureLoadBounds& b) {
    const double bound = b.limit + b.frameTolerance;
    if constexpr (FeatureValue<Value>::isList) {
        for (const auto& record : value)
            if (!(record.end <= bound))
                return false;
        return true;
    } else {
        if constexpr (requires { value->end; })
            return !value || value->end <= bound;
        else
            return true;
    }
}

// The latest end of the value's records; 0 for none, or for records without an end.
template <class Value> double latestEnd(const Value& value) {
    double latest = 0;
    if constexpr (FeatureValue<Value>::isList) {
        using Record = typename FeatureValue<Value>::Record;
        if constexpr (requires(const Record& record) { record.end; })
            for (const Record& record : value)
                latest = std::max(latest, record.end);
    } else {
        if constexpr (requires { value->end; })
            if (value)
                latest = value->end;
    }
    return latest;
}

// An export keeps a list's records that meet its range, whole, and a single record whole.
template <class Value>
std::optional<typename FeatureValue<Value>::Record>
kept(const typename FeatureValue<Value>::Record& record, double start, double end) {
    if constexpr (FeatureValue<Value>::isList)
        return intersects(record, start, end) ? std::optional(record) : std::nullopt;
    else
        return record;
}

} // namespace FeatureDefaults

// The records whose sound a ducking of the fragment listens to, which an export keeps wherever
// they lie.
struct FeatureSidechains {
    std::set<QUuid> ids;
    std::set<QUuid> tracks;
    // The primary soundtrack keys a ducking, so every sound inside it is needed.
    bool primarySoundtrack = false;
};

// One feature's record list (or single record) with everything that the document, the export
// and the preview need to know about it. A table line names only what differs from the
// defaults below; code that treats every feature alike folds over the table (FeatureTable)
// instead of naming the features.
template <class Value> struct FeatureEntry {
    using Record = typename FeatureValue<Value>::Record;
    using InProject = typename FeatureValue<Value>::InProject;

    // The member's key in a fragment's and in the project's JSON.
    const char* key;
    // Where the live selection, a fragment and a project file hold the records; `fragment` is
    // empty for a feature that only the project holds.
    FeatureSlot<ProjectFeatureState, Value> live;
    FeatureSlot<EffectRecords, Value> fragment;
    FeatureSlot<EditorProject, InProject> project;

    // Whether a record shows or sounds inside start…end. A feature that does not act inside a
    // time range acts on the whole fragment wherever its record lies (start and end unused).
    bool actsInRange = true;
    bool (*actsIn)(const Record& record, double start,
                   double end) = FeatureDefaults::intersects<Record>;
    // Whether a record inside start…end makes a join render the fragment rather than copy it
    // (null: never).
    bool (*rendersIn)(const Record& record, double start, double end) = actsIn;
    // The record cut to start…end, none when nothing of it is left; null where cutting this
    // feature's records is not built.
    std::optional<Record> (*clipped)(const Record& record, double start, double end) = nullptr;
    // What an export of start…end keeps of a record (none: nothing).
    std::optional<Record> (*kept)(const Record& record, double start,
                                  double end) = FeatureDefaults::kept<Value>;
    // The id and the track by which a ducking listens to the record's sound; null for a feature
    // whose records no ducking listens to. Whether that sound plays inside the primary
    // soundtrack.
    std::pair<QUuid, QUuid> (*sidechain)(const Record& record) = nullptr;
    bool inPrimarySoundtrack = false;
    // The records carried through an edit of the main track; null where re-timing this
    // feature's records is not built.
    Value (*retimed)(const Value& value, const BaseTimelineEdit& edit) = nullptr;
    // An edit of the main track that cuts the records into more pieces than this, summed over
    // a list, is refused (lists only).
    std::int64_t maximumPieces = 128;
    // When the pass that makes the record ids of fragments unique claims this list's ids:
    // before the references between records are followed, in ascending order (1, 2, …), or
    // after them (0), in the table's order.
    int claimOrder = 0;
    // Whether the main track grows with black to the end of the live selection's records when
    // they reach past it.
    bool extendsTrack = true;

    // Whether the records are valid, wherever they come from: an opened project, a fragment
    // to export, a re-timed fragment (null: always).
    bool (*valid)(const Value& value) = FeatureDefaults::valid<Value>;
    // When the fragment export and the join refuse records that are not valid.
    FeatureExportCheck checkedOnFragmentExport = FeatureExportCheck::withPictures;
    FeatureExportCheck checkedOnJoin = FeatureExportCheck::withPictures;
    // The part of the records whose validity the fragment export checks (null: all of them).
    Value (*checkedOfFragment)(const Value& value) = nullptr;
    // Whether a cut of the main track is refused when it leaves the records invalid.
    bool checkedAfterCut = true;
    // Whether the valid records of an opened project lie within its bounds (null: always).
    bool (*loads)(const Value& value,
                  const FeatureLoadBounds& bounds) = FeatureDefaults::endsInFrame<Value>;
    // The validity needs no facts of the source and is checked before the source is opened.
    bool validBeforeSource = false;
    FeaturePaths paths = FeaturePaths::none;
    // A record as one of the timed overlay objects that a speed effect may keep at normal speed
    // (its id, group key, start and the rank of its list in the order ids are looked up in);
    // null for a feature whose records have no time of their own.
    VideoSpeedRenderContext::TimedObject (*timedObject)(const Record& record) = nullptr;

    // The feature changes the fragment's sound (and counts for an audio-only export).
    bool audible = false;
    // What the fragment export draws of a record inside start…end (none: nothing); null for a
    // feature that no picture stage draws.
    std::optional<Record> (*drawn)(const Record& record, double start, double end) = nullptr;
    // The stage that draws it, in the export's graph and as a layer of the preview; the refusal
    // while that stage is not in this build; the inspector section where it is edited (its icon
    // marks an export that it fixes the mode of), and the section where its refusal is fixed.
    std::optional<EffectStage> stage = std::nullopt;
    std::optional<FragmentExportError::Case> refusal = std::nullopt;
    std::optional<InspectorSection> section = std::nullopt;
    std::optional<InspectorSection> refusalPage = std::nullopt;
};

} // namespace morvane
