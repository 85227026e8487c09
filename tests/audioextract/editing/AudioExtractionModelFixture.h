#pragma once

#include "audioextract/editing/AudioExtractionModel.h"
#include "editor/EditorDialogs.h"
#include "support/ScriptedCalls.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane::test {

// One call of the model's extract function, as the scripted service received it.
struct ExtractCall {
    AudioExtractionRequest request;
    QUrl output;
    std::function<void(double)> onProgress;
    CancellationTokenPtr token;
};

// A window model whose probing, extraction and waveform analysis wait for the test, whose
// panels answer what the test sets (and write down what they were asked), with ffmpeg and
// ffprobe "found" unless the test says otherwise and a silent preview.
class AudioExtractionModelFixture : public ::testing::Test {
protected:
    AudioExtractionModelFixture();
    ~AudioExtractionModelFixture() override;

    // A video file "<name>" (bytes only: the probing is scripted), and the source the scripted
    // probe answers for it: 10 s, 25 fps, audio streams 1 (AAC) and 2 (MP3, marked default
    // when `defaultSecond`).
    QString videoFile(const QString& name);
    AudioExtractionSource sourceOf(const QString& path, double duration = 10,
                                   bool defaultSecond = true) const;
    // Loads `path`, answers the probe with `video` and fails the preview's preparation as for
    // a file that is no video.
    void loadAnswered(const QString& path, const AudioExtractionSource& video);
    // The video "talk.mov", loaded.
    void loadTalk();
    // Fails the newest preview preparation.
    void failPreview();

    QTemporaryDir folder;
    MediaTools tools{QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("/usr/bin/ffprobe")};
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    std::vector<EditorDialogs::FilePanel> openPanels;
    std::vector<EditorDialogs::SavePanel> savePanels;
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    std::vector<QString> revealed;

    ScriptedCalls<QUrl, AudioExtractionSource> probes;
    ScriptedCalls<ExtractCall, int> extractions;
    ScriptedCalls<int, VideoAudioWaveform> analyses;
    ScriptedCalls<int, av::Composition> previews;
    std::unique_ptr<AudioExtractionModel> model;
};

} // namespace morvane::test
