#pragma once

#include "platform/av/EdgePackets.h"

#include <QByteArray>

#include <optional>

namespace morvane {

// Where a cut ends, as the cut was made. ffmpeg ends a stream copy at the first packet whose
// decoding time reaches the end (so frames reordered behind it may show a little later), and an
// encode at the first frame whose presentation time reaches it.
enum class PacketEnd { decoding, presentation };

// How far a file reaches, read from its packets: from the first picture (the key frame a copy
// starts on; the first sound without a picture) to the end of the last audio or video packet.
// Cover pictures, subtitles and data streams take no part.
struct MediaExtent {
    double start = 0;
    double end = 0;
    // The longest picture packet (one frame), or the longest sound packet without a picture.
    double frame = 0;
    // The longest time one picture is shown: the step from a picture's presentation time to the
    // next one's. An encode that keeps a variable frame rate's timestamps gives its packets the
    // duration of the stream's nominal rate, far shorter than the frames a phone held.
    double shown = 0;
    // How long before the first picture the earliest sound begins (0 when none does), counted
    // from the file's time 0 at the earliest: sound before it is an encoder's priming, which the
    // file does not play.
    double soundLead = 0;

    double length() const { return end - start; }

    // Whether the length is `expected` within `tolerance` frames, a frame being the longer of
    // `frame` and `shown` (and a millisecond of rounding).
    bool lasts(double expected, double tolerance = 1) const;

    // The length nearest to `expected` that the file's streams together give it: a picture may
    // begin after the sound, as a camera's often does, so the file lasts from its first picture
    // or from up to `soundLead` before it.
    double lengthNear(double expected) const;
    // lasts() for lengthNear(): whether the streams together last `expected`. A file that ends
    // early is short whenever its streams begin.
    bool lastsTogether(double expected, double tolerance = 1) const;

    // The packets at a file's ends. The steps between pictures count only where a run holds
    // every picture around them: in a run that others follow, up to its latest decoding time;
    // in a later run, from its first decoding time and the longest reordering delay on. No
    // value when the file has no audio or video packet.
    static std::optional<MediaExtent> fromEdgePackets(const av::EdgePackets& packets,
                                                      PacketEnd end);

    // ffprobe's CSV listing of "packet=stream_index,pts_time,dts_time,duration_time" followed by
    // "stream=index,codec_type" with "stream_disposition=attached_pic", read as one run of
    // packets.
    static std::optional<MediaExtent> fromPacketListing(const QByteArray& csv, PacketEnd end);
};

} // namespace morvane
