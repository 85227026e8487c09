/*
 * Turns a merge plan, or the lack of one, into toned lines of text for the user. The cases are
 * tested in order and each returns at once, so a later one can rely on the earlier ones having
 * failed.
 */
#include "merge/views/VideoMergeModeDescription.h"

namespace morvane {

VideoMergeModeDescription VideoMergeModeDescription::make(std::size_t sourceCount,
                                                          const std::optional<VideoMergePlan>& plan,
                                                          VideoMergeMode requested,
                                                          const QStringList& reasons) {
    VideoMergeModeDescription description;
    // Tested before the plan, so a plan passed along with fewer than two sources has no effect on
    // the text.
    if (sourceCount < 2) {
        description.lines.push_back(
            {QStringLiteral("Добавьте не менее двух видео. Автоматический режим выберет способ "
                            "склейки после проверки дорожек."),
             Tone::secondary});
        return description;
    }
    // The one case that sets a symbol; in the others it stays empty and the view hides its label.
    if (plan && plan->mode == VideoMergeMode::lossless) {
        description.symbol = QStringLiteral("checkmark.shield");
        const QString kind =
            plan->normalizeAudio
                ? QStringLiteral("Видео без перекодирования · звук с выравниванием громкости · ")
                : QStringLiteral("Совместимы · копирование видео и выбранного звука без "
                                 "перекодирования · ");
        description.lines.push_back({kind + plan->outputExtension.toUpper(), Tone::accent});
        return description;
    }
    // A plan of another mode than lossless. A width of 1920, a height of 1080 and a rate of 29.97
    // begin the line with "H.264 / AAC · 1920 × 1080 · 29.97 fps".
    if (plan) {
        // Plain integers: a locale would group the digits of a large frame.
        description.lines.push_back(
            {QStringLiteral("H.264 / AAC · ") + QString::number(plan->width) +
                 QStringLiteral(" × ") + QString::number(plan->height) + QStringLiteral(" · ") +
                 QString::number(plan->frameRate, 'f', 2) +
                 QStringLiteral(" fps по первому видео. Другие пропорции вписываются с полями."),
             Tone::primary});
        description.lines.push_back(
            {QStringLiteral("Одна выбранная аудиодорожка, стерео 48 кГц. Если звука нет — "
                            "тишина. Главы и встроенные дорожки субтитров не переносятся."),
             Tone::secondary});
        // This makes three lines at most, as many as VideoMergeView has labels for.
        if (requested == VideoMergeMode::automatic && !reasons.isEmpty())
            description.lines.push_back({reasons.front(), Tone::secondary});
        return description;
    }
    description.lines.push_back(
        {reasons.join(u' ') + QStringLiteral(" Выберите автоматический режим или совместимый MP4."),
         Tone::warning});
    return description;
}

} // namespace morvane
