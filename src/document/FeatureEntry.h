#pragma once

#include "core/EffectStage.h"
#include "core/FragmentExportError.h"
#include "core/InspectorSection.h"
#include "core/MediaInfo.h"
#include "document/EditorProject.h"
#include "document/ProjectFeatureState.h"
#include "timeline/BaseTimelineEdit.h"

#include <optional>

namespace morvane {

// What a feature's value is made of: a list of records, or one record that may be missing.
template <class Value> struct FeatureValue;
template <class T> struct FeatureValue<CowVector<T>> {
    using Record = T;
    // A project file may leave the list out, which is not the same as an empty list.
    using InProject = std::optional<CowVector<T>>;
};
template <class T> struct FeatureValue<std::optional<T>> {
    using Record = T;
    using InProject = std::optional<T>;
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

// One feature's record list (or single record) with everything that the document, the export
// and the preview need to know about it. The entries of FeatureTable are of this type; code that
// treats every feature alike folds over them instead of naming the features.
template <class Value> struct FeatureEntry {
    using Record = typename FeatureValue<Value>::Record;
    using InProject = typename FeatureValue<Value>::InProject;

    // The member's key in a fragment's and in the project's JSON.
    const char* key;
    // Where the live selection, a fragment and a project file hold the records; `fragment` is
    // null for a feature that only the project holds.
    Value ProjectFeatureState::*live;
    Value EffectRecords::*fragment;
    InProject EditorProject::*project;

    // Whether a record shows or sounds inside start…end. A feature that does not act inside a
    // time range acts on the whole fragment wherever its record lies (start and end unused).
    bool actsInRange;
    bool (*actsIn)(const Record& record, double start, double end);
    // The record cut to start…end, none when nothing of it is left; null where cutting this
    // feature's records is not built.
    std::optional<Record> (*clipped)(const Record& record, double start, double end);
    // The records carried through an edit of the main track; null where re-timing this
    // feature's records is not built.
    Value (*retimed)(const Value& value, const BaseTimelineEdit& edit);

    // Whether the records of an opened project are valid and end within the bounds; the check
    // that needs no facts of the source, made before the source is opened (null: none).
    bool (*loads)(const Value& value, const FeatureLoadBounds& bounds);
    bool (*validBeforeSource)(const Value& value);
    FeaturePaths paths;

    // The feature changes the fragment's sound (and counts for an audio-only export).
    bool audible;
    // What the fragment export draws of a record inside start…end (none: nothing); null for a
    // feature that no picture stage draws.
    std::optional<Record> (*drawn)(const Record& record, double start, double end);
    // The stage that draws it, in the export's graph and as a layer of the preview; the refusal
    // while that stage is not in this build; the inspector section where it is edited (its icon
    // marks an export that it fixes the mode of), and the section where its refusal is fixed.
    std::optional<EffectStage> stage;
    std::optional<FragmentExportError::Case> refusal;
    std::optional<InspectorSection> section;
    std::optional<InspectorSection> refusalPage;
};

} // namespace morvane
