#pragma once

#include "platform/av/MediaTrack.h"

#include <QImage>

namespace morvane::av {

class PayloadSkippingInput;

// The first picture of a file's video track, decoded straight from the container without the
// packet index: the first picture the decoder gives, converted as the preview converts its
// frames (at the picture's full upright size). What a player shows while the index of a long
// file is still being read; the frame-exact reading that follows shows the same frame.
class OpeningPicture {
public:
    // Read from the file `input` holds open, through a demuxer of its own (the header and the
    // first packets), so that `input` stands where it stood. Null when the track's first
    // packets give no picture. Throws MediaError.
    static QImage decode(const PayloadSkippingInput& input, const MediaTrack& track);
};

} // namespace morvane::av
