#pragma once

#include <QString>
#include <QStringList>

namespace morvane::StagedPrefixes {

// The fixed beginnings of the hidden names that files get while they are written beside their
// destination (or into a cache folder) and before they are moved into place. Each is followed by
// a new upper-case UUID, a full stop and the extension. Kept together so that no two kinds of
// staged file can be confused and a clean-up can tell them apart from the user's files.
inline const QString exportOutput = QStringLiteral(".Morvane-");
inline const QString baseTimelineOutput = QStringLiteral(".Morvane-base-");
inline const QString speedOutput = QStringLiteral(".Morvane-speed-");
// A join of fragments exported on their speed clocks.
inline const QString speedJoinOutput = QStringLiteral(".Morvane-speed-join-");
inline const QString audioOutput = QStringLiteral(".Morvane-audio-");
inline const QString baseReference = QStringLiteral(".base-reference-");
// The analysis copy of an edited main track, beside its cache entry.
inline const QString baseAnalysis = QStringLiteral(".base-analysis-");
inline const QString rawAudio = QStringLiteral(".raw-");
// The ducked rendering of an added clip in the added-audio cache.
inline const QString duckedAudio = QStringLiteral(".duck-");
// The primary soundtrack (screencast and webcam sound) in the added-audio cache.
inline const QString primaryMix = QStringLiteral(".main-mix-");
// The decoded sound of one level analysis in the added-audio cache.
inline const QString referenceAnalysis = QStringLiteral(".reference-");
// The webcam recording's sound laid under its pieces, in the added-audio cache.
inline const QString webcamAudio = QStringLiteral(".webcam-");
// The work folder of a join beside its output: the prefix and the UUID alone, no extension.
inline const QString joinedVideos = QStringLiteral(".Тромбалка-сборка-");
// The work folder of a stitched replacement sound beside its output, named like a join's.
inline const QString audioStitch = QStringLiteral(".Morvane-AudioStitch-");

inline const QStringList all{exportOutput, baseTimelineOutput, speedOutput,       speedJoinOutput,
                             audioOutput,  baseReference,      baseAnalysis,      rawAudio,
                             duckedAudio,  primaryMix,         referenceAnalysis, webcamAudio,
                             joinedVideos, audioStitch};

} // namespace morvane::StagedPrefixes
