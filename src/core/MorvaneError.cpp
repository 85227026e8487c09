/*
 * Carries the editor's failures and chooses their Russian texts. For a failed program,
 * errorDescription() and details() both ask causeOf(): a known cause becomes the message and the
 * program's own words move to details(), otherwise the message itself holds the exit status and
 * the words. Wherever the words are shown, processMessageTail() shortens them, while the search
 * for a cause and refusedWrite() read the full text.
 */
#include "core/MorvaneError.h"

#include "platform/SystemErrorText.h"

#include <QTextBoundaryFinder>

#include <initializer_list>
#include <optional>

namespace morvane {

namespace {

// The match is case-sensitive and literal, so a phrase has to be spelled exactly as the program
// prints it.
bool mentions(const QString& text, std::initializer_list<const char*> phrases) {
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

// The sentence for what a failed program's words tell, if they tell a known cause.
std::optional<QString> causeOf(const QString& tool, const QString& words) {
    // Any non-zero code ends the search here, so a refused write wins even when the words also
    // contain a phrase from the lists below.
    if (const int refused = refusedWriteNamed(words))
        return QStringLiteral("Не удалось записать результат: ") + systemErrorText(refused) + u'.';
    // A stream that no decoder of this ffmpeg reads, or that the output's container cannot hold.
    // An encoder the build lacks is no fault of the file: its own words tell more.
    if (mentions(words,
                 {"codec not currently supported in container", "Could not find tag for codec",
                  "Decoder (codec", "Unknown decoder", "Unsupported codec"}))
        return QStringLiteral("Формат одной из дорожек не поддерживается: её не удаётся "
                              "прочитать или записать в файл выбранного типа.");
    // ffprobe only reads: whatever stops it, short of a missing or forbidden file, is a file
    // it cannot take for media.
    const bool probeFailed =
        tool == u"ffprobe" && !mentions(words, {"No such file or directory", "Permission denied"});
    // Other programs need one of these phrases to get this sentence; ffprobe gets it for any
    // words, even none, unless they name a missing or forbidden file or matched a cause above.
    if (probeFailed || mentions(words, {"Invalid data found when processing input",
                                        "moov atom not found", "partial file"}))
        return QStringLiteral("Файл не читается как видео или звук: он повреждён или его формат "
                              "не поддерживается.");
    return std::nullopt;
}

// Ends without punctuation because the message continues it with a full stop and details() with a
// colon.
QString exited(const QString& tool, std::int32_t code) {
    return tool + QStringLiteral(" завершился с кодом ") + QString::number(code);
}

} // namespace

// Leaves the program's name and words empty and the code 0; the two functions below fill them in.
MorvaneError::MorvaneError(Case errorCase) : which(errorCase) {}

MorvaneError MorvaneError::missingTool(QString toolName) {
    MorvaneError error(Case::missingTool);
    error.toolName = std::move(toolName);
    return error;
}

MorvaneError MorvaneError::processFailed(QString tool, std::int32_t code, QString standardError) {
    MorvaneError error(Case::processFailed);
    error.toolName = std::move(tool);
    error.exitCode = code;
    error.standardError = std::move(standardError);
    return error;
}

// Compares the whole standard error, so two errors can differ even when the tails they show are
// the same.
bool MorvaneError::operator==(const MorvaneError& other) const {
    return which == other.which && toolName == other.toolName && exitCode == other.exitCode &&
           standardError == other.standardError;
}

QString MorvaneError::processMessageTail(const QString& standardError) {
    const QString trimmed = standardError.trimmed();
    if (trimmed.size() <= processMessageLimit)
        return trimmed; // a grapheme is at least one UTF-16 unit: nothing to cut
    // Count whole characters from the end, so that no surrogate pair or combining sequence is
    // cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    // For 4000 plain letters and a limit of 3500, the walk goes from position 4000 back to 500,
    // and the last 3500 letters are kept.
    finder.toEnd();
    qsizetype start = trimmed.size();
    for (int count = 0; count < processMessageLimit; ++count) {
        const qsizetype previous = finder.toPreviousBoundary();
        // The text ran out before the limit: it has more UTF-16 units than the limit but fewer
        // characters. `start` is already 0 then, so the whole text is kept.
        if (previous < 0)
            break;
        start = previous;
    }
    return trimmed.mid(start);
}

int MorvaneError::refusedWrite() const {
    // Zero stands for "no refused write", which is also the answer for the cases that have no
    // program output.
    return which == Case::processFailed ? refusedWriteNamed(standardError) : 0;
}

QString MorvaneError::details() const {
    // Filled only when a cause has taken the place of the words in the message; without one the
    // message already shows them, and details would repeat it.
    if (which != Case::processFailed || !causeOf(toolName, standardError))
        return {};
    return exited(toolName, exitCode) + QStringLiteral(":\n") + processMessageTail(standardError);
}

QString MorvaneError::errorDescription() const {
    switch (which) {
    case Case::missingTool:
        return QStringLiteral("Не найден ") + toolName +
               QStringLiteral(". Установите FFmpeg: sudo apt install ffmpeg");
    case Case::processFailed:
        // The same search as in details(), so exactly one of the two texts shows the program's
        // words.
        if (const std::optional<QString> cause = causeOf(toolName, standardError))
            return *cause;
        return exited(toolName, exitCode) + QStringLiteral(".\n\n") +
               processMessageTail(standardError);
    case Case::unsupportedFile:
        return QStringLiteral("Выберите локальный видеофайл.");
    case Case::videoNotPlayable:
        return QStringLiteral(
            "Не удалось воспроизвести видео. Попробуйте создать совместимый предпросмотр.");
    case Case::invalidRange:
        return QStringLiteral("Введите диапазон внутри видео, где OUT больше IN.");
    case Case::outputMatchesInput:
        return QStringLiteral("Нельзя сохранить результат поверх исходного видео.");
    case Case::cancelled:
        return QStringLiteral("Операция отменена.");
    case Case::malformedProbeOutput:
        return QStringLiteral("Не удалось прочитать параметры видео.");
    case Case::noKeyframes:
        return QStringLiteral(
            "Ключевые кадры не найдены. Используйте точный режим или повторите анализ.");
    case Case::invalidProject:
        return QStringLiteral("Проект повреждён или создан в неподдерживаемой версии.");
    case Case::noAudioTrack:
        return QStringLiteral("В этом видео нет выбранной аудиодорожки.");
    case Case::frameUnavailable:
        return QStringLiteral("Не удалось получить выбранный кадр из исходного видео.");
    case Case::blurMaskNotReady:
        return QStringLiteral("Маска объекта или текста не рассчитана для этого диапазона. "
                              "Рассчитайте её в разделе «Размытие».");
    case Case::textTrackingNotReady:
        return QStringLiteral("Трекинг текста не рассчитан для этого диапазона. Выберите объект "
                              "в разделе «Текст».");
    case Case::foregroundMaskNotReady:
        return QStringLiteral("Маска переднего плана не рассчитана для этого диапазона или "
                              "кадрирования. Выберите объект заново в настройках текста или "
                              "медиа.");
    case Case::mixedJoinedMedia:
        return QStringLiteral("Для одного ролика все фрагменты должны содержать видео или все "
                              "быть «только звук». Для смешанного списка выберите «Отдельные "
                              "файлы».");
    }
    return {};
}

} // namespace morvane
