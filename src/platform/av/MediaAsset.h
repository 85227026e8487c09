#pragma once

#include "platform/av/MediaTrack.h"
#include "platform/av/PacketIndex.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct AVFormatContext;

namespace morvane {
struct FileFacts;
}

namespace morvane::av {

class PayloadSkippingInput;
class RefusedPictureSize;

// An opened media file: its tracks and properties. Opening reads the container's header and
// stream information only; the packet index of a video track is read on first use.
class MediaAsset {
public:
    // Throws MediaError(cannotOpen) when the file cannot be opened as media. The facts of a file
    // are read once per identity (path, device, inode, size, modification time): opening the
    // same version again probes nothing.
    static MediaAsset open(const QString& path);
    // open() for a file the caller opened and probed (`refused` having watched that): described
    // from `opened` and remembered for the next open() of this version of the file. Throws
    // MediaError(pictureTooLarge).
    static MediaAsset open(const QString& path, const AVFormatContext& opened,
                           const RefusedPictureSize& refused);

    const QString& path() const { return file; }
    const std::vector<MediaTrack>& tracks() const { return allTracks; }
    std::vector<MediaTrack> tracks(MediaType type) const;
    const MediaTrack* track(int id) const;
    // The first video track (the one the readers use by default).
    const MediaTrack* firstVideoTrack() const;
    const MediaTrack* firstAudioTrack() const;

    // The length of the media in seconds as the header gives it: from the media's start (the
    // container's start, where every time of the engine counts from) to the end of the longest
    // track. A file whose tracks start at 10 s and last 3 s lasts 3 s.
    double duration() const { return end; }
    // Where the media's start lies on the file's own timestamps, in seconds: 10 for that file.
    double fileStart() const { return origin; }
    // Whether the container's timestamps may restart or jump (MPEG transport and program
    // streams): a seek by time searches them and may land a group of pictures past its target.
    bool timestampsJump() const { return jumps; }
    // The end of what the file holds: duration() or, where reading the packets found them
    // reaching further, the end of the last one; when the packets stop short of duration() by
    // more than a frame (a download cut off), where the first of its sound and picture streams
    // breaks off. Reads the packet index of the first video track. Throws MediaError,
    // CancelledError.
    double readableEnd(const CancellationTokenPtr& token = {}) const;
    // readableEnd() found without the packet index where the file allows (see PacketIndexReader::
    // readableEndAtHand), from `input`, opened on this file; none where only the index tells it.
    // Throws MediaError, CancelledError.
    std::optional<double> readableEndAtHand(const PayloadSkippingInput& input,
                                            const CancellationTokenPtr& token = {}) const;

    // The packet index of a video track. Throws MediaError, CancelledError.
    std::shared_ptr<const PacketIndex> packetIndex(int trackId,
                                                   const CancellationTokenPtr& token = {}) const;

    // The facts of a file opened by StreamDecoder::openInput, `refused` having watched that
    // opening: what open() gives, taken from the opened input without reading the file again.
    // Throws MediaError(pictureTooLarge).
    static MediaAsset describe(const QString& path, const AVFormatContext& format,
                               const RefusedPictureSize& refused);

    // The one mapping from a container's streams to our track ids: the streams' own ids where
    // the container gives every stream a distinct positive one, else index + 1. AVI numbers its
    // streams from 0, so its video would otherwise share its id with the first sound.
    static std::vector<int> trackIds(const std::vector<int>& streamIds);

private:
    // Reads the container's header and stream information.
    static MediaAsset read(const QString& path);
    static void remember(const FileFacts& facts, const MediaAsset& asset);
    // readableEnd() from what the packets of the first video track tell.
    double readableEnd(const PacketIndex::ReadableEnd& readable, const MediaTrack& video) const;

    QString file;
    std::vector<MediaTrack> allTracks;
    double origin = 0;
    double end = 0;
    bool jumps = false;
};

} // namespace morvane::av
