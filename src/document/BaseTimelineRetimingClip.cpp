#include "document/BaseTimelineRetimingClip.h"

#include "audio/VideoAudioDuckingTimeline.h"
#include "document/FeatureTable.h"
#include "timeline/BaseTimelineRetimingPieces.h"
#include "timeline/ClockIdentity.h"
#include "tracking/BaseTimelineRetimingBlur.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace morvane::BaseTimelineRetiming {

namespace {

using IdMap = std::map<QUuid, QUuid>;

QString clockOf(const BaseTimeline& timeline) {
    return TrackingReprojection::clockIdentity(timeline, timeline.sourceDuration);
}

// Makes record ids unique against one set of claimed ids and re-points the references between
// records of one fragment: blur targets, added-clip side chains, the primary ducking's side
// chains and speed-effect exclusions.
class IdentityPass {
public:
    // `claimsNewIds`: new ids join the claimed set too (de-duplicating a list of fragments).
    // `referencesAll`: references follow every renamed record, not only clips and overlays.
    IdentityPass(std::set<QUuid>& claimed, bool claimsNewIds, bool referencesAll)
        : claimed(claimed), claimsNewIds(claimsNewIds), referencesAll(referencesAll) {}

    void run(ClipSegment& clip) {
        forEach(clip.audioClips,
                [](VideoAudioClip& audio) { audio.trackID = audio.logicalTrackID(); });
        forEach(clip.videoMedia,
                [](VideoMediaOverlay& media) { media.audioTrackID = media.logicalAudioTrackID(); });
        std::vector<const FeatureTableEntry*> early;
        for (const FeatureTableEntry* entry : FeatureTable::all())
            if (entry->claimOrder() > 0)
                early.push_back(entry);
        std::stable_sort(early.begin(), early.end(), [](const auto* a, const auto* b) {
            return a->claimOrder() < b->claimOrder();
        });
        for (const FeatureTableEntry* entry : early)
            claimIds(*entry, clip);
        const IdMap& followed = referencesAll ? ids : references;
        clip.blurRegions = retargetBlur(clip.blurRegions, followed);
        forEach(clip.audioClips, [&](VideoAudioClip& audio) {
            auto& source = audio.ducking.source;
            if (!source || source->kind != VideoAudioDuckingSource::Kind::audioClip)
                return;
            if (const auto found = followed.find(source->id); found != followed.end())
                source = VideoAudioDuckingSource::audioClip(found->second);
        });
        clip.primaryAudioDucking =
            VideoAudioDuckingTimeline::remappingLegacySources(clip.primaryAudioDucking, followed);
        for (const FeatureTableEntry* entry : FeatureTable::all())
            if (entry->claimOrder() == 0)
                claimIds(*entry, clip);
        forEach(clip.speedEffects, [&](VideoSpeedEffect& effect) {
            std::set<QUuid> excluded;
            for (const QUuid& member : effect.excludedObjectIDs) {
                const auto found = ids.find(member);
                excluded.insert(found == ids.end() ? member : found->second);
            }
            effect.excludedObjectIDs = std::move(excluded);
        });
    }

private:
    QUuid claim(const QUuid& id) {
        QUuid result = id;
        if (!claimed.insert(id).second) {
            result = QUuid::createUuid();
            if (claimsNewIds)
                claimed.insert(result);
        }
        ids[id] = result;
        return result;
    }

    // Claims the ids of the entry's records; a record whose sound a ducking listens to is
    // followed by its references.
    void claimIds(const FeatureTableEntry& entry, ClipSegment& clip) {
        entry.claimIds(clip, [&](const QUuid& id) {
            const QUuid claimedId = claim(id);
            if (entry.listenedTo())
                references[id] = claimedId;
            return claimedId;
        });
    }

    // Changes every record of a list, leaving an empty list as it is.
    template <class T, class Change> static void forEach(CowVector<T>& records, Change&& change) {
        if (!records.empty())
            for (T& record : records.mutate())
                change(record);
    }

    std::set<QUuid>& claimed;
    bool claimsNewIds;
    bool referencesAll;
    // Old id → id after claiming, of every record claimed here; of added clips and overlays.
    IdMap ids;
    IdMap references;
};

// Every record list of `clip` carried through the piece's own edit.
void retimeRecords(ClipSegment& piece, const ClipSegment& clip, const BaseTimelineEdit& edit) {
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->retimes())
            entry->retime(piece, clip, edit);
}

} // namespace

std::vector<ClipSegment> clip(const ClipSegment& clip, const BaseTimelineEdit& edit) {
    const std::vector<BaseTimelineTimeMap> pieces = mappedPieces(edit, clip.start, clip.end);
    if (pieces.size() == 1) {
        const BaseTimelineTimeMap& only = pieces.front();
        if (only.offset() == 0 && only.oldStart == clip.start && only.oldEnd == clip.end &&
            clockOf(edit.before) == clockOf(edit.after))
            return {clip};
    }
    std::set<QUuid> claimed;
    std::vector<ClipSegment> result;
    result.reserve(pieces.size());
    for (const BaseTimelineTimeMap& piece : pieces) {
        ClipSegment copy = clip;
        copy.id = result.empty() ? clip.id : QUuid::createUuid();
        copy.start = piece.newStart;
        copy.end = piece.newEnd;
        retimeRecords(copy, clip, pieceEdit(edit, piece));
        IdentityPass(claimed, false, false).run(copy);
        result.push_back(std::move(copy));
    }
    return result;
}

std::optional<ClipSegment> selection(const ClipSegment& selection, const BaseTimelineEdit& edit) {
    const std::vector<ClipSegment> pieces = clip(selection, edit);
    if (pieces.empty())
        return std::nullopt;
    ClipSegment result = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const ClipSegment& piece = pieces[i];
        result.start = std::min(result.start, piece.start);
        result.end = std::max(result.end, piece.end);
        for (const FeatureTableEntry* entry : FeatureTable::all())
            if (entry->retimes() && entry->isList())
                entry->append(result, piece);
    }
    // A single record (the 9:16 plan, subtitles, the primary ducking) is carried whole.
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->retimes() && !entry->isList())
            entry->retime(result, selection, edit);
    return result;
}

std::vector<ClipSegment> uniqueAudioReferenceOccurrences(std::span<const ClipSegment> clips) {
    std::set<QUuid> claimed;
    std::vector<ClipSegment> result(clips.begin(), clips.end());
    for (ClipSegment& clip : result)
        IdentityPass(claimed, true, true).run(clip);
    return result;
}

} // namespace morvane::BaseTimelineRetiming
