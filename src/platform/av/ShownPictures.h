#pragma once

#include "platform/av/AvHandles.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvane::av {

class PacketIndex;

// The pictures the preview's readers decoded lately, as the decoder gave them (full size,
// unconverted), shared across readers: a reader asked for one of these frames of the same file
// converts the picture instead of decoding its group of pictures again, as a one-frame editor
// opening on the frame on screen does. A picture is known by the packet index of its file and
// stream (one per identity of the file: a rewritten file has another) and its presentation
// index. Any thread may call these.
namespace ShownPictures {

// The newest pictures kept of one file: while playing, the picture on screen is among the
// newest ones decoded (those in the player's queue, the one waiting for room in it and the one
// on screen).
inline constexpr std::size_t picturesPerFile = 6;
// Files kept at a time: the base track's and two inserted videos'; a picture of another file
// lets the pictures of the file kept longest ago go.
inline constexpr std::size_t files = 3;
// The memory the kept pictures' buffers may take; the oldest go first beyond it (eight 4K
// pictures, about thirty of 1080p).
inline constexpr std::size_t budgetBytes = std::size_t(96) << 20;

// Keeps a reference to `picture`, frame `frame` of `index`, as the newest one. A frame kept
// again is the newest one but counts as kept when it was kept first, by the thread that did.
void keep(const std::shared_ptr<const PacketIndex>& index, std::size_t frame,
          const AVFrame& picture);
// A new reference to the kept picture of that frame, or null.
FramePtr find(const std::shared_ptr<const PacketIndex>& index, std::size_t frame);
// How many pictures were kept so far: a mark for letGoKeptAfter.
std::uint64_t mark();
// Lets the pictures go that this thread kept first after `mark`: those a stopped player decoded
// ahead of the frames it showed.
void letGoKeptAfter(std::uint64_t mark);
// Lets every kept picture go.
void clear();

} // namespace ShownPictures

} // namespace morvane::av
