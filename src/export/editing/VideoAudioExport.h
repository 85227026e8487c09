#pragma once

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace morvane {

// The added audio's side of the export workflow: the component that prepares the audio preview
// implements it and hands itself to ExportEditing::setVideoAudioExport, so that the readiness
// rules and the export runs reach it without knowing the feature. GUI thread only.
class VideoAudioExport {
public:
    virtual ~VideoAudioExport() = default;

    // The source files of enabled added clips (of the selection and the fragments) that are not
    // on disk.
    virtual const std::set<QString>& missingVideoAudioPaths() const = 0;
    // The files the live mixer of the prepared preview reads while it plays (its PCM caches and
    // reference soundtracks): an export that keeps the preview must not write over them.
    virtual std::vector<QString> videoAudioCachePaths() const = 0;
    // A run that mixes added sound is about to start: the running preparation stops and the
    // prepared preview with its live mixer goes (the plain picture plays again), so that the
    // export alone works on the sound files.
    virtual void videoAudioExportStarting() = 0;
    // That run ended: after a failure of the added sound (`failure`, its text) the audio's status
    // line shows the text and the preview stays dropped, so that the next preparation starts
    // afresh; otherwise the preview is prepared again.
    virtual void videoAudioExportEnded(const std::optional<QString>& failure) = 0;
    // Stops the import probe and the preview preparation of the added sound (the progress
    // block's cancel button while they run).
    virtual void stopVideoAudioPreparation() = 0;

protected:
    VideoAudioExport() = default;
    VideoAudioExport(const VideoAudioExport&) = delete;
    VideoAudioExport& operator=(const VideoAudioExport&) = delete;
};

} // namespace morvane
