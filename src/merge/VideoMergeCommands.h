#pragma once

#include "merge/MergeSource.h"
#include "merge/VideoMergePlan.h"

#include <QString>
#include <QStringList>

namespace morvane {

// The ffmpeg command lines of a join and the names of its work files, as data: a part's first
// step (a stream copy or a re-encode of one source) and the join of the parts by stream copy.
namespace VideoMergeCommands {

// "part-<i>.<extension>": Matroska whenever the part carries PCM (re-encoding or levelling),
// else the joined file's container.
QString partName(const VideoMergePlan& plan, std::size_t position);

// "raw-<i>.<extension>", the first step's output while levelling: Matroska when re-encoding;
// a stream copy keeps the source's container when ffmpeg can write a file of the source's
// extension, else (no extension, ".dat", a Cyrillic one) it is Matroska too.
QString rawName(const VideoMergePlan& plan, const MergeSource& source, std::size_t position);

// The re-encode's picture chain for a source of `duration` seconds: square pixels, fitted
// inside the plan's frame with even sides, centred on it, at the plan's constant rate from
// time 0, the last frame repeated for up to `duration` seconds.
QString compatibleFilter(const VideoMergePlan& plan, double duration);

// The first step of `source`'s part, written to `output`: its video and chosen sound copied, or
// re-encoded to H.264 and 48 kHz stereo float PCM (silence for a source without sound when
// another has some) cut to the source's length in the plan.
QStringList part(const VideoMergePlan& plan, const MergeSource& source, const QString& output);

// The join of the parts listed in `list` into `result`, by stream copy; PCM parts get their
// sound encoded to AAC here, once.
QStringList join(const VideoMergePlan& plan, const QString& list, const QString& result);

} // namespace VideoMergeCommands

} // namespace morvane
