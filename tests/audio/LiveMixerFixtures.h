#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioLiveMixer.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "platform/PcmFile.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace morvane::test {

// A 48 kHz stereo float CAF of `frames` frames whose left and right samples are value(frame).
inline void writePcm(const QString& path, std::int64_t frames,
                     const std::function<float(std::int64_t)>& value) {
    PcmFile file = PcmFile::createFloatCaf(path, 48000, 2);
    std::vector<float> block;
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min<std::int64_t>(frames - done, 48000);
        block.resize(std::size_t(n) * 2);
        for (std::int64_t i = 0; i < n; ++i)
            block[std::size_t(i) * 2] = block[std::size_t(i) * 2 + 1] = value(done + i);
        file.write(block.data(), n);
        done += n;
    }
    file.close();
}

// A 1 kHz sine of amplitude 0.5 (RMS 0.35355).
inline float tone(std::int64_t frame) {
    return float(0.5 * std::sin(2 * std::numbers::pi * 1000 * double(frame) / 48000));
}

// Added clips, each with its own prepared whole-stream file in a private folder, and the
// realtime materials that name those files, as the preparation would make them.
struct LiveProject {
    QTemporaryDir folder;
    std::vector<VideoAudioClip> clips;
    VideoAudioRealtimeMaterials materials;

    // A clip on [start, end) of a source `sourceSeconds` long whose prepared file holds
    // `frames` frames (the whole source when absent) of `value`.
    VideoAudioClip& add(const QUuid& id, double start, double end, double sourceSeconds,
                        const std::function<float(std::int64_t)>& value,
                        std::optional<std::int64_t> frames = std::nullopt) {
        VideoAudioClip clip;
        clip.id = id;
        clip.name = QStringLiteral("Клип %1").arg(clips.size() + 1);
        clip.sourcePath = folder.filePath(QStringLiteral("source-%1.wav").arg(clips.size()));
        clip.sourceDuration = sourceSeconds;
        clip.start = start;
        clip.end = end;
        const QString pcm = folder.filePath(QStringLiteral("raw-%1.caf").arg(clips.size()));
        writePcm(pcm, frames.value_or(std::llround(sourceSeconds * 48000)), value);
        materials.sources[id] = {clip.sourceURL().toLocalFile(), 0, sourceSeconds, pcm,
                                 QStringLiteral("key-%1").arg(clips.size())};
        materials.referenceSelections[id] = clip.ducking.detectorSources();
        clips.push_back(clip);
        return clips.back();
    }

    const QString& pcmPath(const QUuid& id) const { return materials.sources.at(id).path; }

    std::shared_ptr<VideoAudioLiveMixer> mixer(double duration, double at) const {
        return waitForTask(VideoAudioLiveMixer::prepare(materials, clips, duration, at));
    }
};

inline QUuid clipID(int n) {
    return QUuid(0x11110000u + unsigned(n), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
}

// Clip n ("Клип n") of a file "/nowhere/clip-n.wav" that is not there, on [start, end).
inline VideoAudioClip clipOf(int n, double start, double end, double sourceDuration = 4,
                             double offset = 0) {
    VideoAudioClip clip;
    clip.id = clipID(n);
    clip.name = QStringLiteral("Клип %1").arg(n);
    clip.sourcePath = QStringLiteral("/nowhere/clip-%1.wav").arg(n);
    clip.sourceDuration = sourceDuration;
    clip.sourceOffset = offset;
    clip.start = start;
    clip.end = end;
    return clip;
}

} // namespace morvane::test
