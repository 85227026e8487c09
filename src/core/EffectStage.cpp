/*
 * Names the stream label that ends each stage's part of an export's filter graph, one fixed label
 * per stage.
 */
#include "core/EffectStage.h"

namespace morvane {

QString outputLabel(EffectStage stage) {
    switch (stage) {
    case EffectStage::layout:
        return QStringLiteral("base");
    case EffectStage::blur:
        return QStringLiteral("blurred");
    case EffectStage::media:
        return QStringLiteral("mediaed");
    case EffectStage::zoom:
        return QStringLiteral("zoomed");
    case EffectStage::text:
        return QStringLiteral("texted");
    case EffectStage::dynamic:
        return QStringLiteral("dynamiced");
    case EffectStage::subtitles:
        return QStringLiteral("captioned");
    }
    // Each stage returns above; only a value outside the enumerators gets here, and it yields a
    // null string.
    return {};
}

} // namespace morvane
