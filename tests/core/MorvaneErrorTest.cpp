/*
 * Fixes the user-facing text of the error type and the data carried with it. Plain cases map to a
 * constant sentence, while a missing tool or a failed process is built by a factory that puts its
 * arguments into the text. For a failed process the output is trimmed and then cut to its last
 * 3500 characters, counted as a reader sees them. The later tests cover that cut and equality.
 */
#include "core/MorvaneError.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

using Case = MorvaneError::Case;

TEST(MorvaneError, EveryCaseHasItsMessage) {
    struct Row {
        MorvaneError error;
        const char* message;
    };
    // The process row has spaces before and a line feed after "boom", so it also shows that the
    // output is trimmed before it is joined to the exit code.
    const Row rows[] = {
        {MorvaneError::missingTool(QStringLiteral("ffprobe")),
         "Не найден ffprobe. Установите FFmpeg: sudo apt install ffmpeg"},
        {MorvaneError::processFailed(QStringLiteral("ffmpeg"), 1, QStringLiteral("  boom\n")),
         "ffmpeg завершился с кодом 1.\n\nboom"},
        {MorvaneError(Case::unsupportedFile), "Выберите локальный видеофайл."},
        {MorvaneError(Case::videoNotPlayable),
         "Не удалось воспроизвести видео. Попробуйте создать совместимый предпросмотр."},
        {MorvaneError(Case::invalidRange), "Введите диапазон внутри видео, где OUT больше IN."},
        {MorvaneError(Case::outputMatchesInput),
         "Нельзя сохранить результат поверх исходного видео."},
        {MorvaneError(Case::cancelled), "Операция отменена."},
        {MorvaneError(Case::malformedProbeOutput), "Не удалось прочитать параметры видео."},
        {MorvaneError(Case::noKeyframes),
         "Ключевые кадры не найдены. Используйте точный режим или повторите анализ."},
        {MorvaneError(Case::invalidProject),
         "Проект повреждён или создан в неподдерживаемой версии."},
        {MorvaneError(Case::noAudioTrack), "В этом видео нет выбранной аудиодорожки."},
        {MorvaneError(Case::frameUnavailable),
         "Не удалось получить выбранный кадр из исходного видео."},
        {MorvaneError(Case::blurMaskNotReady),
         "Маска объекта или текста не рассчитана для этого диапазона. Рассчитайте её в разделе "
         "«Размытие»."},
        {MorvaneError(Case::textTrackingNotReady),
         "Трекинг текста не рассчитан для этого диапазона. Выберите объект в разделе «Текст»."},
        {MorvaneError(Case::foregroundMaskNotReady),
         "Маска переднего плана не рассчитана для этого диапазона или кадрирования. Выберите "
         "объект заново в настройках текста или медиа."},
        {MorvaneError(Case::mixedJoinedMedia),
         "Для одного ролика все фрагменты должны содержать видео или все быть «только звук». Для "
         "смешанного списка выберите «Отдельные файлы»."},
    };
    // The count guards against a row being lost from the table; it has to grow together with the
    // rows.
    ASSERT_EQ(std::size(rows), 16u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.errorDescription(), QString::fromUtf8(row.message));
        // what() must give the same text as UTF-8 bytes. STREQ compares the contents, where
        // EXPECT_EQ would compare the two pointers.
        EXPECT_STREQ(row.error.what(), row.message);
    }
}

TEST(MorvaneError, ProcessFailedKeepsTheLast3500CharactersOfTheTrimmedText) {
    const QString head = QStringLiteral("ffmpeg завершился с кодом -9.\n\n");

    // 10,000 characters: the message ends with the last 3500 of them.
    QString longText;
    // Cycling through the alphabet makes a shifted cut visible. The kept part begins at index
    // 6500, which is 250 full cycles and therefore an 'a'.
    for (int i = 0; i < 10000; ++i)
        longText += QChar(u'a' + i % 26);
    EXPECT_EQ(
        MorvaneError::processFailed(QStringLiteral("ffmpeg"), -9, longText).errorDescription(),
        head + longText.right(3500));

    // Trimmed first, then cut: trailing white space does not eat into the 3500.
    const QString exact = QString(3500, u'x');
    // The input is 6 + 3500 + 200 characters. Cutting before trimming would keep 200 line feeds
    // and leave only 3300 of the x's.
    EXPECT_EQ(MorvaneError::processFailed(QStringLiteral("ffmpeg"), -9,
                                          QStringLiteral("start ") + exact + QString(200, u'\n'))
                  .errorDescription(),
              head + exact);

    // An empty (or blank) text leaves the full stop and the two line feeds.
    EXPECT_EQ(MorvaneError::processFailed(QStringLiteral("ffmpeg"), -9, {}).errorDescription(),
              head);
    EXPECT_EQ(MorvaneError::processFailed(QStringLiteral("ffmpeg"), -9, QStringLiteral(" \t\n "))
                  .errorDescription(),
              head);
}

TEST(MorvaneError, ProcessFailedTailNeverSplitsACharacter) {
    // 3500 emoji are 7000 UTF-16 units; a cut by code units would start in the middle of one.
    const QString emoji = QString::fromUtf8("😀");
    // The leading b is the one character too many, so the tail drops it and keeps all the emoji.
    QString text = QStringLiteral("b");
    for (int i = 0; i < 3500; ++i)
        text += emoji;
    const QString tail = MorvaneError::processMessageTail(text);
    // 7000 units prove that characters were counted; a limit of 3500 units would leave 1750 emoji.
    EXPECT_EQ(tail.size(), 7000);
    EXPECT_TRUE(tail.startsWith(emoji));

    // A base letter with a combining accent counts as one character.
    QString accented;
    for (int i = 0; i < 3501; ++i)
        accented += QStringLiteral("e\u0301");
    // 3501 pairs are one over the limit, so exactly one pair, two units, is removed from the
    // front.
    EXPECT_EQ(MorvaneError::processMessageTail(accented), accented.mid(2));
}

TEST(MorvaneError, ComparesCaseAndPayload) {
    EXPECT_EQ(MorvaneError(Case::invalidRange), MorvaneError(Case::invalidRange));
    EXPECT_NE(MorvaneError(Case::invalidRange), MorvaneError(Case::noKeyframes));
    // The same case with a different tool name is a different error, so comparing the case alone
    // would not be enough.
    EXPECT_NE(MorvaneError::missingTool(QStringLiteral("ffmpeg")),
              MorvaneError::missingTool(QStringLiteral("ffprobe")));
    const auto failed =
        MorvaneError::processFailed(QStringLiteral("ffprobe"), 2, QStringLiteral("x"));
    EXPECT_EQ(failed.errorCase(), Case::processFailed);
    EXPECT_EQ(failed.tool(), QStringLiteral("ffprobe"));
    EXPECT_EQ(failed.code(), 2);
    // message() returns the process output alone, not the full sentence that errorDescription()
    // builds around it.
    EXPECT_EQ(failed.message(), QStringLiteral("x"));
}

} // namespace
