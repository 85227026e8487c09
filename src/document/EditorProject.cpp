/*
 * Turns the project document into JSON text and back. Saving goes through to_json and the pretty
 * writer; loading parses the text, then decodes it through from_json. Both directions name the
 * plain members by hand and leave the features' records to the entries of FeatureTable, which
 * write and read their own keys in the same object. An optional member without a value gets no
 * key.
 */
#include "document/EditorProject.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "reframe/VerticalReframe.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

namespace morvane {

namespace {

// The absolute path becomes the member's key and the relative one its value.
Json pathMapJson(const std::map<QString, QString>& paths) {
    Json j = Json::object();
    for (const auto& [absolute, relative] : paths)
        j[absolute.toStdString()] = relative;
    return j;
}

// An empty object gives an empty map; anything but an object is refused.
std::map<QString, QString> decodePathMap(const Json& j) {
    if (!j.is_object())
        throw JsonError({}, "expected an object");
    std::map<QString, QString> paths;
    for (const auto& [key, value] : j.items()) {
        try {
            paths.emplace(QString::fromStdString(key), decode<QString>(value));
        } catch (const JsonError& e) {
            // Rethrown with the entry's key, so that the error tells which path of the map failed
            // to decode.
            throw e.insideMember(key);
        }
    }
    return paths;
}

// A missing key and an explicit null both mean that there is no map, which differs from a map
// without entries.
std::optional<std::map<QString, QString>> optionalPathMap(const Json& j, const std::string& key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    try {
        return decodePathMap(*it);
    } catch (const JsonError& e) {
        throw e.insideMember(key);
    }
}

// Tests whether there is a value, not what it is: a flag set to false is still written as false.
template <class T> void putIfPresent(Json& j, const char* key, const std::optional<T>& value) {
    if (value)
        j[key] = *value;
}

} // namespace

// Defaulted here rather than in the header, because comparing the members needs the complete types
// of ClipSegment and VerticalReframe.
bool EditorProject::operator==(const EditorProject&) const = default;

std::string EditorProject::fileText() const {
    return JsonWriter::writePretty(Json(*this));
}

EditorProject EditorProject::fromFileText(std::string_view text) {
    return decode<EditorProject>(parseJson(text));
}

void to_json(Json& j, const EditorProject& project) {
    j = Json::object();
    j["version"] = project.version;
    j["sourcePath"] = project.sourcePath;
    putIfPresent(j, "relativeSourcePath", project.relativeSourcePath);
    j["inPoint"] = project.inPoint;
    j["outPoint"] = project.outPoint;
    j["segments"] = project.segments;
    j["exportMode"] = project.exportMode;
    putIfPresent(j, "fragmentExportMode", project.fragmentExportMode);
    putIfPresent(j, "normalizeJoinedAudio", project.normalizeJoinedAudio);
    putIfPresent(j, "originalAudioMuted", project.originalAudioMuted);
    putIfPresent(j, "audioOnly", project.audioOnly);
    putIfPresent(j, "audioStreamIndex", project.audioStreamIndex);
    // The order of the writes does not show in the file, since the writer sorts the keys, but no
    // entry may use a key that is set by hand here.
    for (const FeatureTableEntry* entry : FeatureTable::all())
        entry->writeProject(j, project);
    putIfPresent(j, "baseTimeline", project.baseTimeline);
    if (project.relativeMediaPaths)
        j["relativeMediaPaths"] = pathMapJson(*project.relativeMediaPaths);
    if (project.relativeAudioPaths)
        j["relativeAudioPaths"] = pathMapJson(*project.relativeAudioPaths);
}

void from_json(const Json& j, EditorProject& project) {
    const ObjectReader r(j);
    // Decoded into a local document and moved out at the end, so a JsonError halfway leaves the
    // caller's document as it was.
    EditorProject p;
    p.version = r.required<std::int64_t>("version");
    p.sourcePath = r.required<QString>("sourcePath");
    p.relativeSourcePath = r.optional<QString>("relativeSourcePath");
    p.inPoint = r.required<double>("inPoint");
    p.outPoint = r.required<double>("outPoint");
    p.segments = r.required<CowVector<ClipSegment>>("segments");
    p.exportMode = r.required<ExportMode>("exportMode");
    p.fragmentExportMode = r.optional<FragmentExportMode>("fragmentExportMode");
    p.normalizeJoinedAudio = r.optional<bool>("normalizeJoinedAudio");
    p.originalAudioMuted = r.optional<bool>("originalAudioMuted");
    p.audioOnly = r.optional<bool>("audioOnly");
    p.audioStreamIndex = r.optional<int>("audioStreamIndex");
    for (const FeatureTableEntry* entry : FeatureTable::all())
        entry->readProject(r, p);
    p.baseTimeline = r.optional<BaseTimeline>("baseTimeline");
    // The two maps are read from the raw object, through the decoder above that names the failing
    // entry.
    p.relativeMediaPaths = optionalPathMap(j, "relativeMediaPaths");
    p.relativeAudioPaths = optionalPathMap(j, "relativeAudioPaths");
    project = std::move(p);
}

} // namespace morvane
