#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// One stretch of the replaced sound: which source plays over [start, end] of video time, and
// from where in it.
struct AudioReplacementPiece {
    // The recording (AudioReplacementFile::id) that plays here; none for the video's own sound.
    std::optional<QUuid> sourceID;
    double start = 0;
    double end = 0;
    // The source time that plays at `start`: recording time for a recording, video time (equal
    // to `start`) for the video's own sound.
    double sourceOffset = 0;

    bool operator==(const AudioReplacementPiece&) const = default;

    // end − start, not clamped.
    double duration() const;
    // The source's upper-case UUID text (or "original"), ":", start, ":", end, the numbers in
    // their shortest texts that read back.
    QString id() const;
};

} // namespace morvane
