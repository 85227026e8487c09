#pragma once

#include "document/EffectRecords.h"
#include "speed/VideoSpeedRenderContext.h"

#include <vector>

namespace morvane {

// The timed overlay objects of a fragment (or of the live selection) as the speed render context
// takes them: every feature's records that have a time of their own, in the order ids are looked
// up in (media overlays, texts, dynamic overlays, blur regions, auto zooms), each list in its
// own order. The preview, the speed export and the editor all make them here.
namespace SpeedRenderObjects {

std::vector<VideoSpeedRenderContext::TimedObject> of(const EffectRecords& records);

} // namespace SpeedRenderObjects

} // namespace morvane
