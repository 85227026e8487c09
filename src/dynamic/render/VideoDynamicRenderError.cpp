/*
 * Turns the case carried by a thrown RenderError into the Russian message for the user, with
 * advice on what to change; a value outside the enum gives an empty string.
 */
#include "dynamic/render/VideoDynamicRenderError.h"

namespace morvane::VideoDynamicRenderer {

QString RenderError::errorDescription() const {
    switch (which) {
    case Case::invalidGeometry:
        return QStringLiteral("Не удалось подготовить динамический текст. Проверьте значения, "
                              "стиль и размер кадра.");
    case Case::tooLarge:
        return QStringLiteral(
            "Динамический текст слишком большой. Уменьшите шрифт или ширину блока.");
    }
    return {};
}

} // namespace morvane::VideoDynamicRenderer
