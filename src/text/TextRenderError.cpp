/*
 * Gives each error case its message for the user, in Russian.
 */
#include "text/TextRenderError.h"

namespace morvane {

QString TextRenderError::errorDescription() const {
    switch (which) {
    case Case::invalidGeometry:
        return QStringLiteral(
            "Не удалось подготовить текст: проверьте текст, стиль и размер кадра.");
    case Case::tooLarge:
        return QStringLiteral("Текстовый слой слишком большой. Уменьшите размер шрифта или длину "
                              "текста (слой до 8192 пикселей и 16 мегапикселей).");
    }
    // Reached only when the value is none of the enumerators; the switch has no default branch.
    return {};
}

} // namespace morvane
