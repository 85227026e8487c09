#pragma once

#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "platform/av/CapturingAudioOutput.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace morvane::test {

// The frame-audio snippets a model played, captured instead of heard.
struct SnippetCapture {
    std::mutex mutex;
    std::vector<std::shared_ptr<av::CapturingAudioOutput>> outputs;

    std::size_t count() {
        const std::lock_guard lock(mutex);
        return outputs.size();
    }
    std::vector<float> samples(std::size_t index) {
        const std::lock_guard lock(mutex);
        return outputs.at(index)->captured();
    }
};

// An editor model on the real media engine with silent outputs, no settings, and frame-audio
// snippets captured into `capture`.
inline EditorViewModel::Options playbackOptions(std::shared_ptr<SnippetCapture> capture,
                                                std::function<MediaTools()> tools = {}) {
    EditorViewModel::Options options = editorOptions(std::move(tools));
    options.frameAudioOutput = [capture]() -> std::unique_ptr<av::AudioOutput> {
        // The model owns the output; the capture keeps a second view of the same samples.
        auto output = std::make_unique<av::CapturingAudioOutput>();
        struct Shared : av::AudioOutput {
            std::shared_ptr<av::CapturingAudioOutput> inner;
            void start(Pull pull) override { inner->start(std::move(pull)); }
            void stop() override { inner->stop(); }
            std::int64_t pulledFrames() const override { return inner->pulledFrames(); }
            std::int64_t playedFrames() const override { return inner->playedFrames(); }
            bool isDevice() const override { return false; }
        };
        auto shared = std::make_unique<Shared>();
        shared->inner = std::shared_ptr<av::CapturingAudioOutput>(output.release());
        {
            const std::lock_guard lock(capture->mutex);
            capture->outputs.push_back(shared->inner);
        }
        return shared;
    };
    return options;
}

// Opens a file and waits until it is loaded, analysed and its item is on screen.
inline bool openAndSettle(EditorViewModel& model, const QString& path) {
    model.openVideo(path);
    return waitUntil([&] {
        const auto& item = model.player().currentItem();
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               (model.playback().previewFailed ||
                (item && item->status() == av::PlayerItem::Status::readyToPlay &&
                 !model.playback().isTransportSeeking()));
    });
}

// Waits until no seek is in flight and the player's picture is the cursor's.
inline bool settled(EditorViewModel& model) {
    return waitUntil(
        [&] { return !model.playback().isTransportSeeking() && !model.player().isSeeking(); });
}

} // namespace morvane::test
