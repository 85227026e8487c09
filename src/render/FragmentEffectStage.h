#pragma once

#include <QString>

#include <array>

namespace morvane {

// The stages of a fragment export's filter graph, in their fixed order: each reads the stream
// that the previous present stage wrote and writes its own label.
enum class FragmentEffectStage { layout, blur, media, zoom, text, dynamic, captions };

inline constexpr std::array allFragmentEffectStages{
    FragmentEffectStage::layout,  FragmentEffectStage::blur, FragmentEffectStage::media,
    FragmentEffectStage::zoom,    FragmentEffectStage::text, FragmentEffectStage::dynamic,
    FragmentEffectStage::captions};

// The label a stage's chain ends in: "base" (the layout's own label depends on the layout:
// "base", "stacked" or "effectbase"), "blurred", "mediaed", "zoomed", "texted", "dynamiced",
// "captioned".
QString outputLabel(FragmentEffectStage stage);

} // namespace morvane
