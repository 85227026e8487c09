#pragma once

#include "audio/VideoAudioClip.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvane::test {

inline QUuid uuid(const char* text) {
    return *Uuid::parse(QString::fromLatin1(text));
}

inline const QUuid clipA = uuid("0A0A0A0A-0000-4000-8000-00000000000A");
inline const QUuid clipB = uuid("0B0B0B0B-0000-4000-8000-00000000000B");
inline const QUuid trackT = uuid("0C0C0C0C-0000-4000-8000-00000000000C");

// A valid enabled clip on [start, end) of a 60 s file, ducking off.
inline VideoAudioClip makeClip(const QUuid& id, double start, double end) {
    VideoAudioClip clip;
    clip.id = id;
    clip.name = QStringLiteral("Музыка");
    clip.sourcePath = QStringLiteral("/media/music.wav");
    clip.sourceStreamIndex = 0;
    clip.sourceDuration = 60;
    clip.sourceOffset = 0;
    clip.start = start;
    clip.end = end;
    return clip;
}

// A ducking whose settings follow the given spans.
inline VideoAudioDucking withTimeline(std::vector<VideoAudioDuckingSpan> spans,
                                      bool enabled = true) {
    VideoAudioDucking ducking;
    ducking.enabled = enabled;
    ducking.timeline = CowVector<VideoAudioDuckingSpan>(std::move(spans));
    return ducking;
}

// Decodes with the checked reader and returns the reported member path of the failure, or
// "no error".
template <class T> std::string decodeFailure(const std::string& text) {
    try {
        decode<T>(parseJson(text));
        return "no error";
    } catch (const JsonError& e) {
        return e.path() + ": " + e.reason();
    }
}

} // namespace morvane::test
