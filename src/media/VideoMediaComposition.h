#pragma once

#include "media/VideoMediaKind.h"

#include <QString>

namespace morvane::VideoMediaComposition {

// What a media file is, as the editor places it: a still picture or a video, its length and the
// size it shows at.
struct SourceInfo {
    VideoMediaKind kind = VideoMediaKind::video;
    // Seconds; 0 for a picture.
    double duration = 0;
    // The displayed size: a picture as decoded with its orientation tag applied, a video after
    // its track's rotation.
    int width = 0;
    int height = 0;

    bool operator==(const SourceInfo&) const = default;
};

// Probes the file at `path`. A file that an image reader recognises by its content is a picture
// (decoded within the picture limits of VideoMediaPictureLoader, so an unreadable or oversized
// one fails here; its size is the stored one, upright); anything else is opened by the media
// engine and must have a video track, a positive duration and a non-empty size. Blocks while it
// reads: call it off the GUI thread. Throws VideoMediaError: missingFile, invalidImage or
// notPlayable, with the file's name.
SourceInfo inspect(const QString& path);

} // namespace morvane::VideoMediaComposition
