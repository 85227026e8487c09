#pragma once

#include "document/EffectRecords.h"
#include "platform/Json.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// One fragment of the fragment list: a range of the edited timeline with its own copy of every
// effect record. Times are seconds on the display axis of the edited timeline.
struct ClipSegment : EffectRecords {
    QUuid id = QUuid::createUuid();
    QString name;
    double start = 0;
    double end = 0;
    // Export the sound only.
    bool audioOnly = false;
    // The source's own sound is muted.
    bool originalAudioMuted = false;

    bool operator==(const ClipSegment&) const = default;

    // The name's export file name is cut to this many UTF-8 bytes.
    static constexpr qsizetype maximumExportStemBytes = 180;

    // end − start; 0 when that is negative or not a number.
    double duration() const;

    // The file name without extension proposed when the fragment is exported: control and
    // format characters and "/\:" become "_", white space and full stops are trimmed from both
    // ends, the rest is cut to 180 UTF-8 bytes on whole grapheme clusters; "Фрагмент" when
    // nothing is left.
    QString exportFileStem() const;

    // The fragment must be exported through the per-frame rendering path instead of the ffmpeg
    // filter graph: some speed effect is enabled, or (unless the fragment is audio only) a blur
    // region of an inserted video acts inside the fragment.
    bool requiresNativeEffectsExport() const;
};

// "id", "name", "start" and "end" are required; the two flags read as false and the record lists
// as empty when missing, so a fragment read back is always complete. The flags and the lists are
// always written, the single-value records only when present.
void to_json(Json& j, const ClipSegment& segment);
void from_json(const Json& j, ClipSegment& segment);

} // namespace morvane
