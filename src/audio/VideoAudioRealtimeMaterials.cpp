/*
 * Answers whether prepared materials still fit an edited clip and which curve or files belong to
 * them. All methods are lookups by clip ID or ducking source and prepare nothing.
 */
#include "audio/VideoAudioRealtimeMaterials.h"

namespace morvane {

// The pointer refers into this object, so it must not outlive the materials or a change to their
// curves.
const VideoAudioRMS* VideoAudioRealtimeMaterials::referenceFor(const VideoAudioClip& clip) const {
    const std::optional<VideoAudioDuckingSource>& source = clip.ducking.source;
    if (!source) {
        if (clip.id == VideoAudioClip::primaryMixID() || !reference)
            return nullptr;
        return &*reference;
    }
    const auto found = alternateReferences.find(*source);
    return found == alternateReferences.end() ? nullptr : &found->second;
}

bool VideoAudioRealtimeMaterials::supportsReference(const VideoAudioClip& clip) const {
    const auto found = referenceSelections.find(clip.id);
    // The whole sets must match: removing a side chain counts as a change just as adding one does,
    // and an unknown clip is unsupported.
    return found != referenceSelections.end() && found->second == clip.ducking.detectorSources();
}

bool VideoAudioRealtimeMaterials::contains(const VideoAudioClip& clip) const {
    const auto found = sources.find(clip.id);
    // Compares the file the stream was made from, not `path`, which names the prepared file.
    return found != sources.end() && found->second.sourcePath == clip.sourceURL().toLocalFile() &&
           found->second.streamIndex == clip.sourceStreamIndex &&
           found->second.duration == clip.sourceDuration;
}

std::vector<QString> VideoAudioRealtimeMaterials::cachePaths() const {
    std::set<QString> paths;
    for (const auto& [id, source] : sources)
        paths.insert(source.path);
    for (const VideoAudioClip& input : referenceInputs)
        paths.insert(input.sourceURL().toLocalFile());
    if (referencePath)
        paths.insert(*referencePath);
    return {paths.begin(), paths.end()};
}

} // namespace morvane
