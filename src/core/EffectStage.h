#pragma once

#include <QString>

#include <array>

namespace morvane {

// The stages of a picture, in the fixed order that every preview frame is drawn in and that a
// fragment export's filter graph follows: the layout of the frame (montage, two halves, smart
// layout or the 9:16 crop window), blur regions, media overlays, auto zoom, text overlays,
// dynamic overlays, and the subtitles on top. In the export each stage reads the stream that the
// previous present stage wrote and writes its own label.
enum class EffectStage { layout, blur, media, zoom, text, dynamic, subtitles };

inline constexpr std::array<EffectStage, 7> effectStageOrder{
    EffectStage::layout, EffectStage::blur,    EffectStage::media,    EffectStage::zoom,
    EffectStage::text,   EffectStage::dynamic, EffectStage::subtitles};

// The label a stage's export chain ends in: "base" (the layout's own label depends on the layout:
// "base", "stacked" or "effectbase"), "blurred", "mediaed", "zoomed", "texted", "dynamiced",
// "captioned".
QString outputLabel(EffectStage stage);

} // namespace morvane
