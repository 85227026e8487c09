#pragma once

#include <QString>

#include <optional>

namespace morvane {

// One audio stream of a source, as probed. `id` is the stream's index in the file.
struct AudioTrack {
    int id = 0;
    int ordinal = 0; // 0-based position among the file's audio streams
    QString codec;
    QString name;
    std::optional<QString> language;
    bool isDefault = false;

    bool operator==(const AudioTrack&) const = default;

    // "1. Voice · AAC · rus": the label of the stream wherever a file's streams are listed.
    QString title() const;
    // Extension of a stream copy of this stream ("m4a", "wav", "caf" for the PCM codecs that WAV
    // refuses, ... "mka" for anything else).
    QString fileExtension() const;
};

} // namespace morvane
