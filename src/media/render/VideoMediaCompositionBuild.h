#pragma once

#include "media/VideoMediaOverlay.h"
#include "media/render/VideoMediaPrepared.h"
#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"

#include <span>

// Building the preview composition of a fragment with media overlays. Both calls block while
// they open files and decode pictures: run them off the GUI thread.
namespace morvane::VideoMediaComposition {

// The base (the playback composition of the main track, already as long as the overlays need)
// with a track of its own for each enabled video overlay and one shared track for the pieces of
// each webcam recording, each overlay's wanted source range inserted where its material
// belongs, a sound track beside it when its file has sound there, and the pictures: each file
// decoded once and shared by its overlays (the renderer scales it to the size each is drawn
// at), the files' pictures at most 256 MiB together. Disabled overlays get nothing. Throws
// VideoMediaError (invalidGeometry, frameUnavailable, missingFile with the file's name;
// notPlayable, invalidImage and picturesTooLarge with the overlay's name) and CancelledError:
// `token` is checked before each track, each overlay and the return.
Prepared prepare(const av::Composition& base, std::span<const VideoMediaOverlay> overlays,
                 const CancellationTokenPtr& token = {});

// The base lasting at least `duration` seconds: black appended to its first video track after
// its end, or a black video track from 0 when it has none; unchanged when it has video and lasts
// that long, or falls short by at most a microsecond. Throws VideoMediaError::invalidGeometry
// unless 0 < duration ≤ 31,536,000.
av::Composition extendBase(av::Composition base, double duration);

// What a prepared composition was built from is the same in both lists: ids, files, kinds,
// source lengths and offsets, ranges and enabled flags, in order. The rest (placement, sound
// levels, styling) is drawn and mixed from the live list.
bool sameMediaPreparation(std::span<const VideoMediaOverlay> a,
                          std::span<const VideoMediaOverlay> b);

} // namespace morvane::VideoMediaComposition
