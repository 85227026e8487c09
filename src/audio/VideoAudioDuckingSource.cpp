/*
 * Builds, compares, orders and serialises the choice of side chain. Comparison goes through two
 * helpers that blank out whatever the current case does not use, so leftover fields have no
 * effect. In JSON the case is the name of the single recognised key, and reading rebuilds the
 * value through the same factories that other code uses.
 */
#include "audio/VideoAudioDuckingSource.h"

#include "platform/JsonReader.h"

#include <array>

namespace morvane {

namespace {

// These names must match the ones to_json writes and from_json tests; a case missing here would be
// rejected on reading as having no key.
constexpr std::array caseKeys{"originalStream", "audioClip", "track", "primaryMix"};

using Kind = VideoAudioDuckingSource::Kind;

// The payload of the source's case; the fields of the other cases do not count.
std::int64_t streamOf(const VideoAudioDuckingSource& source) {
    return source.kind == Kind::originalStream ? source.streamIndex : 0;
}

QUuid idOf(const VideoAudioDuckingSource& source) {
    // The cases without an id give a null one, so they compare equal here whatever their id field
    // holds.
    return source.kind == Kind::audioClip || source.kind == Kind::track ? source.id : QUuid();
}

} // namespace

VideoAudioDuckingSource VideoAudioDuckingSource::originalStream(std::int64_t streamIndex) {
    return {Kind::originalStream, streamIndex, {}};
}

VideoAudioDuckingSource VideoAudioDuckingSource::audioClip(const QUuid& clipID) {
    return {Kind::audioClip, 0, clipID};
}

VideoAudioDuckingSource VideoAudioDuckingSource::track(const QUuid& trackID) {
    return {Kind::track, 0, trackID};
}

VideoAudioDuckingSource VideoAudioDuckingSource::primaryMix() {
    return {Kind::primaryMix, 0, {}};
}

bool VideoAudioDuckingSource::operator==(const VideoAudioDuckingSource& other) const {
    // Two primaryMix values with stream indexes 0 and 3 are equal, because streamOf() gives 0 for
    // both.
    return kind == other.kind && streamOf(*this) == streamOf(other) && idOf(*this) == idOf(other);
}

bool VideoAudioDuckingSource::operator<(const VideoAudioDuckingSource& other) const {
    // Cases sort in the order the enum declares them, so reordering the enum changes the order of
    // sets. Two values that are equal by operator== are never less than one another, so a set
    // keeps just one of them.
    if (kind != other.kind)
        return kind < other.kind;
    if (streamOf(*this) != streamOf(other))
        return streamOf(*this) < streamOf(other);
    return idOf(*this) < idOf(other);
}

void to_json(Json& j, const VideoAudioDuckingSource& source) {
    // There is no default branch, so a new case needs its own branch here or `j` is left
    // unassigned.
    switch (source.kind) {
    case VideoAudioDuckingSource::Kind::originalStream:
        j = Json{{"originalStream", Json{{"_0", source.streamIndex}}}};
        return;
    case VideoAudioDuckingSource::Kind::audioClip:
        j = Json{{"audioClip", Json{{"_0", source.id}}}};
        return;
    case VideoAudioDuckingSource::Kind::track:
        j = Json{{"track", Json{{"_0", source.id}}}};
        return;
    case VideoAudioDuckingSource::Kind::primaryMix:
        // An empty object and not null, because the reader expects an object as the payload of
        // every case.
        j = Json{{"primaryMix", Json::object()}};
        return;
    }
}

void from_json(const Json& j, VideoAudioDuckingSource& source) {
    if (!j.is_object())
        throw JsonError({}, "expected an object");
    // Exactly one case key must be present; keys of no case are not counted. A case key set to
    // null still counts, and then fails below because its value is not an object.
    const char* found = nullptr;
    int count = 0;
    for (const char* key : caseKeys) {
        if (j.contains(key)) {
            found = key;
            ++count;
        }
    }
    // An empty object gives a count of 0, and one with both "track" and "audioClip" gives 2;
    // either is an error.
    if (count != 1)
        throw JsonError({}, "Invalid number of keys found, expected one.");

    // A count of 1 means that `found` is set. The copy into a string makes the comparisons below
    // look at the text and not at pointers.
    const std::string key = found;
    const Json& payload = j.at(key);
    try {
        // Created inside the try block so that an error about the payload itself is also reported
        // under the case key.
        const ObjectReader values(payload);
        if (key == "originalStream")
            source = VideoAudioDuckingSource::originalStream(values.required<std::int64_t>("_0"));
        else if (key == "audioClip")
            source = VideoAudioDuckingSource::audioClip(values.required<QUuid>("_0"));
        else if (key == "track")
            source = VideoAudioDuckingSource::track(values.required<QUuid>("_0"));
        else
            source = VideoAudioDuckingSource::primaryMix();
    } catch (const JsonError& e) {
        throw e.insideMember(key);
    }
}

} // namespace morvane
