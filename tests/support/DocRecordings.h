#pragma once

#include <QString>

#include <functional>
#include <vector>

// The real recordings of Debian's opencv-doc (scripts/setup installs it), and files made from
// them. A test that needs one skips itself where it is missing.
namespace morvane::test::DocRecordings {

// The path of the recording `name` ("Megamind.avi"), whether or not it is installed.
QString path(const char* name);
// Whether opencv-doc's recordings are there.
bool installed();

// Megamind.avi (MPEG-4 Part 2 with B-frames, AC-3 whose last frame is cut short) stream-copied
// into MP4, as a user remuxes a recording: joined with itself by stream copy, its parts meet
// with decoding times that the muxer repairs. Made on first use; needs installed().
QString megamindMp4();

// A recording the runs are tried on.
struct Recording {
    const char* name;
    std::function<QString()> path;
    bool hasSound;
};
// Recordings as users bring them, each of which a strict run once refused: Megamind.avi (its
// last AC-3 frame cut short), Megamind_bugy.avi (no sound; doubled key frames, reference packets
// without a presentation time), Megamind remuxed into MP4 (megamindMp4()), where opencv-doc is
// installed; and always x264's B-frames with AAC in MP4 (reorderedMp4()).
std::vector<Recording> withBFrames();

} // namespace morvane::test::DocRecordings
