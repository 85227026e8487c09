#pragma once

#include "core/EffectStage.h"
#include "core/FragmentExportError.h"
#include "core/InspectorSection.h"
#include "document/EditorProject.h"
#include "document/FeatureEntry.h"
#include "document/ProjectFeatureState.h"
#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "timeline/BaseTimelineEdit.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace morvane {

// One line of the feature table as the folds over the table see it, whatever its record type:
// each operation works on the feature's own value inside a fragment, the live selection or a
// project file. FeatureEntryModel makes one of a FeatureEntry.
class FeatureTableEntry {
public:
    // The path a stored `sourcePath` is found under again, by the rule of the feature.
    using ResolvePath = std::function<QString(FeaturePaths, const QString&)>;
    // Into how many pieces an edit cuts start…end.
    using CountPieces = std::function<std::int64_t(double start, double end)>;

    virtual ~FeatureTableEntry() = default;

    virtual const char* key() const = 0;
    // Whether a fragment holds the feature (or only the project).
    virtual bool inFragment() const = 0;
    virtual bool actsInRange() const = 0;
    virtual bool audible() const = 0;
    // Whether a ducking may listen to the records' sound.
    virtual bool listenedTo() const = 0;
    virtual FeaturePaths paths() const = 0;
    virtual std::optional<EffectStage> stage() const = 0;
    virtual std::optional<FragmentExportError::Case> refusal() const = 0;
    virtual std::optional<InspectorSection> section() const = 0;
    virtual std::optional<InspectorSection> refusalPage() const = 0;

    // A fragment's member: a list always written and read as empty when missing, a single
    // record only when present.
    virtual void writeFragment(Json& j, const EffectRecords& records) const = 0;
    virtual void readFragment(const ObjectReader& r, EffectRecords& records) const = 0;
    // The project's member, left out when the project holds none.
    virtual void writeProject(Json& j, const EditorProject& project) const = 0;
    virtual void readProject(const ObjectReader& r, EditorProject& project) const = 0;
    // The live selection's value into a project to be saved, and back from an opened one.
    virtual void save(EditorProject& project, const ProjectFeatureState& live) const = 0;
    virtual void open(ProjectFeatureState& live, const EditorProject& project,
                      const ResolvePath& resolve) const = 0;
    // A fragment's records of an opened project as they load: without rounding residue, the
    // files they refer to found again.
    virtual void restore(EffectRecords& records, const ResolvePath& resolve) const = 0;

    // The check made before the source is opened, of the live value and every fragment's.
    virtual bool validBeforeSource(const EditorProject& project) const = 0;
    // Whether the records are valid and lie within the bounds of an opened project.
    virtual bool loads(const EffectRecords& records, const FeatureLoadBounds& bounds) const = 0;
    virtual bool loadsLive(const EditorProject& project, const FeatureLoadBounds& bounds) const = 0;
    virtual bool valid(const EffectRecords& records) const = 0;
    // When the fragment export (or the join) refuses records that are not valid, and whether
    // they are valid as it checks them.
    virtual FeatureExportCheck checkedOnExport(bool join) const = 0;
    virtual bool validForExport(const EffectRecords& records, bool join) const = 0;
    virtual bool checkedAfterCut() const = 0;
    // Calls `visit` with the stored file of every record of the project (live and fragments).
    virtual void forEachSourcePath(const EditorProject& project,
                                   const std::function<void(const QString&)>& visit) const = 0;

    // Whether some record acts inside start…end (of a fragment, of a project's live value).
    virtual bool actsIn(const EffectRecords& records, double start, double end) const = 0;
    virtual bool actsInLive(const EditorProject& project, double start, double end) const = 0;
    // Whether some record inside start…end makes a join render the fragment.
    virtual bool rendersIn(const EffectRecords& records, double start, double end) const = 0;
    // Puts what the fragment export draws of the records over start…end into `drawn`.
    virtual void drawInto(EffectRecords& drawn, const EffectRecords& records, double start,
                          double end) const = 0;
    // Calls `visit` with the local file of every record of `records` that refers to one.
    virtual void
    forEachFile(const EffectRecords& records,
                const std::function<void(FeaturePaths, const QString&)>& visit) const = 0;
    // Whether `records` hold some record of the feature.
    virtual bool holds(const EffectRecords& records) const = 0;
    // How far the records reach where the main track grows with them (0: nowhere).
    virtual double extentOfTrack(const EffectRecords& records) const = 0;
    // Keeps what an export of start…end keeps of a list's records, and those a ducking listens
    // to; of a single record, what it keeps where `trimsSingle`, else the record whole.
    virtual void keepForExport(EffectRecords& records, double start, double end,
                               const FeatureSidechains& needed, bool trimsSingle) const = 0;

    // Whether an edit of the main track carries the records.
    virtual bool retimes() const = 0;
    virtual bool isList() const = 0;
    // `whole`'s records carried through `edit` into `piece`.
    virtual void retime(EffectRecords& piece, const EffectRecords& whole,
                        const BaseTimelineEdit& edit) const = 0;
    // Appends the records of `more` to those of `into` (lists only).
    virtual void append(EffectRecords& into, const EffectRecords& more) const = 0;
    // Whether the pieces that an edit cuts the records into stay within the feature's cap.
    virtual bool fitsPieces(const EffectRecords& records, const CountPieces& pieces) const = 0;
    // When the list's ids are claimed (as FeatureEntry says), and gives every record of a list
    // the id `claim` returns for its own.
    virtual int claimOrder() const = 0;
    virtual void claimIds(EffectRecords& records,
                          const std::function<QUuid(const QUuid&)>& claim) const = 0;
    // Copies the feature's value of `from` into `into`.
    virtual void copy(EffectRecords& into, const EffectRecords& from) const = 0;
};

} // namespace morvane
