#pragma once

#include "platform/av/AvHandles.h"

#include <cstddef>
#include <memory>

namespace morvane::av {

class PacketIndex;

// The last few pictures the preview's readers decoded for the frames they were asked for, as the
// decoder gave them (full size, unconverted), shared across readers: a reader asked for one of
// these frames of the same file converts the picture instead of decoding its group of pictures
// again, as a one-frame editor opening on the frame on screen does. A picture is known by the
// packet index of its file and stream (one per identity of the file: a rewritten file has
// another) and its presentation index. Any thread may call these.
namespace ShownPictures {

// How many pictures are kept: the base track's and two inserted videos' of the frame on screen.
inline constexpr std::size_t capacity = 3;

// Keeps a reference to `picture`, frame `frame` of `index`, in place of the oldest one.
void keep(const std::shared_ptr<const PacketIndex>& index, std::size_t frame,
          const AVFrame& picture);
// A new reference to the kept picture of that frame, or null.
FramePtr find(const std::shared_ptr<const PacketIndex>& index, std::size_t frame);
// Lets every kept picture go.
void clear();

} // namespace ShownPictures

} // namespace morvane::av
