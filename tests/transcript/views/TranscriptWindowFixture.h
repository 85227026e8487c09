#pragma once

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "transcript/TranscriptTrackFixture.h"
#include "transcript/editing/SpokenWords.h"
#include "transcript/editing/TranscriptEditing.h"
#include "transcript/views/TranscriptMontageFooter.h"
#include "transcript/views/TranscriptMontageView.h"
#include "transcript/views/TranscriptWordTextView.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::test {

// 20 s of espeak-ng speech: sixteen words. The silences after "проверка" (0.734 s), "тексту",
// "три", "пять" and "восемь" are the five pauses of the transcript; the others are shorter.
inline const std::vector<TimedWord> spokenPhrases{
    {QStringLiteral("привет"), 0.5, 1.3},   {QStringLiteral("это"), 1.5, 2.0},
    {QStringLiteral("проверка"), 2.2, 3.2}, {QStringLiteral("монтажа"), 3.934, 4.9},
    {QStringLiteral("по"), 5.0, 5.3},       {QStringLiteral("тексту"), 5.4, 6.3},
    {QStringLiteral("раз"), 7.5, 8.1},      {QStringLiteral("два"), 8.3, 8.9},
    {QStringLiteral("три"), 9.1, 9.7},      {QStringLiteral("четыре"), 11.0, 11.8},
    {QStringLiteral("пять"), 12.0, 12.6},   {QStringLiteral("шесть"), 14.0, 14.8},
    {QStringLiteral("семь"), 15.0, 15.6},   {QStringLiteral("восемь"), 16.0, 16.8},
    {QStringLiteral("девять"), 17.5, 18.3}, {QStringLiteral("десять"), 18.5, 19.2},
};

// A real editor model on the spoken video with IN–OUT over all of it, whose speech recognition
// is replaced by one that answers with `recognised` (by default the words as they are spoken,
// in one line). `open()` opens the transcript window as a user does: the empty window first,
// then "Распознать заново", which closes it, recognises and opens it again. The window is made
// and deleted as the editor's flag asks, as the main window does.
class TranscriptWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("речь.mp4"));
        ASSERT_TRUE(QFile::copy(
            spokenWords(QStringLiteral("transcript-phrases.mp4"), spokenPhrases, 20), source));
        ASSERT_NO_FATAL_FAILURE(openWholeSource(model, source));
        subtitles().subtitleRecognition = {
            .isReady = [](const std::optional<QString>&) { return true; },
            .recognize = [this](SubtitleRecognitionRequest request,
                                SubtitleRecognitionEngine::Progress,
                                CancellationTokenPtr) -> QCoro::Task<SubtitleTrack> {
                SubtitleTrack track;
                track.start = request.start;
                track.end = request.end;
                track.language = QStringLiteral("ru");
                track.audioStreamIndex = request.audioStreamIndex;
                track.cues = CowVector<SubtitleCue>(recognised);
                co_return track;
            },
        };
        QObject::connect(&model, &ObservableObject::changed, &model, [this] { follow(); });
    }

    void TearDown() override {
        delete shown.data();
        settle();
    }

    // Waits until no job (a recognition, a preview build after a cut) keeps the editor busy.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
        QCoreApplication::processEvents();
    }

    // Opens the window and recognises IN–OUT from it.
    void open() {
        transcript().presentTranscriptEditor();
        follow();
        ASSERT_TRUE(shown);
        ASSERT_FALSE(shown->document());
        QPushButton* regenerate = shown->findChild<QPushButton*>(QStringLiteral("regenerate"));
        ASSERT_TRUE(regenerate && regenerate->isEnabled());
        regenerate->click();
        ASSERT_TRUE(waitUntil([&] { return shown && shown->document() && !model.isWorking(); }));
        settle();
        shown->refresh();
    }

    TranscriptMontageView& window() { return *shown; }
    TranscriptNativeTextView& text() { return shown->wordText().text(); }
    TranscriptMontageFooter& footer() { return shown->footer(); }
    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    TranscriptEditing& transcript() { return model.componentRegistry().get<TranscriptEditing>(); }
    const TranscriptMontageDocument& document() { return *shown->document(); }

    // The token of the current document.
    const TranscriptMontageToken& token(const TranscriptMontageToken::ID& id) {
        const std::vector<TranscriptMontageToken>& tokens = document().tokens;
        const auto found =
            std::find_if(tokens.begin(), tokens.end(),
                         [&](const TranscriptMontageToken& each) { return each.id == id; });
        EXPECT_NE(found, tokens.end());
        return *found;
    }
    TranscriptMontageToken::ID word(std::int64_t index) const {
        return wordID(recognised.front(), index);
    }
    TranscriptMontageToken::ID pause(std::int64_t afterWord) const {
        return pauseID(recognised.front(), afterWord);
    }

    template <class Widget> Widget& find(const QString& name) {
        Widget* found = shown->findChild<Widget*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return *found;
    }

    QTemporaryDir folder;
    QString source;
    std::vector<SubtitleCue> recognised{timedCue(spokenPhrases)};
    EditorViewModel model{editorOptions()};
    QPointer<TranscriptMontageView> shown;

private:
    // Shows the window while the editor asks for it.
    void follow() {
        const bool wanted = transcript().showsTranscriptEditor;
        if (wanted && !shown) {
            shown = new TranscriptMontageView(model, transcript());
            shown->show();
        } else if (!wanted && shown) {
            delete shown.data();
        }
    }
};

} // namespace morvane::test
