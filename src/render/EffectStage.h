#pragma once

#include <array>

namespace morvane {

// The stages of a preview frame, in the fixed order every frame is drawn in (the order the
// export's filter graph follows too): the layout of the frame (montage, two halves, smart
// layout or the 9:16 crop window), blur regions, media overlays, auto zoom, text overlays,
// dynamic overlays, and the subtitles on top.
enum class EffectStage { layout, blur, media, zoom, text, dynamic, subtitles };

inline constexpr std::array<EffectStage, 7> effectStageOrder{
    EffectStage::layout, EffectStage::blur,    EffectStage::media,    EffectStage::zoom,
    EffectStage::text,   EffectStage::dynamic, EffectStage::subtitles};

} // namespace morvane
