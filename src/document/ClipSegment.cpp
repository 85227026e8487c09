#include "document/ClipSegment.h"

#include "blur/BlurMediaTarget.h"
#include "document/FeatureTable.h"
#include "platform/FileNameFit.h"
#include "platform/JsonReader.h"

#include <QChar>

#include <cmath>

namespace morvane {

namespace {

bool isForbiddenInFileName(char32_t scalar) {
    if (scalar == U'/' || scalar == U'\\' || scalar == U':')
        return true;
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Replaces every forbidden Unicode scalar by "_". A scalar outside the Basic Multilingual Plane
// is classified by its code point, never by one of its surrogate halves; an unpaired surrogate
// is kept as it is.
QString replacingForbiddenScalars(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const QChar low = text.at(i + 1);
            const char32_t scalar = QChar::surrogateToUcs4(unit, low);
            if (isForbiddenInFileName(scalar)) {
                result += QLatin1Char('_');
            } else {
                result += unit;
                result += low;
            }
            ++i;
        } else if (!unit.isSurrogate() && isForbiddenInFileName(unit.unicode())) {
            result += QLatin1Char('_');
        } else {
            result += unit;
        }
    }
    return result;
}

// White space, line breaks and full stops. Every character of these classes lies in the Basic
// Multilingual Plane, so one UTF-16 unit decides.
bool isTrimmed(QChar unit) {
    return unit == QLatin1Char('.') || unit.isSpace();
}

QString trimmed(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmed(text.at(first)))
        ++first;
    while (last > first && isTrimmed(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// A list is always written; a single record only when it is there.
} // namespace

double ClipSegment::duration() const {
    const double length = end - start;
    return length >= 0 ? length : 0;
}

QString ClipSegment::exportFileStem() const {
    const QString stem = FileNameFit::cutToUtf8Bytes(trimmed(replacingForbiddenScalars(name)),
                                                     maximumExportStemBytes);
    return stem.isEmpty() ? QStringLiteral("Фрагмент") : stem;
}

bool ClipSegment::requiresNativeEffectsExport() const {
    for (const VideoSpeedEffect& effect : speedEffects)
        if (effect.enabled)
            return true;
    if (audioOnly)
        return false;
    for (const VideoBlurRegion& region : blurRegions)
        if (region.targetMediaID &&
            BlurMediaTarget::activeRange(region, start, end, videoMedia.vector()))
            return true;
    return false;
}

void to_json(Json& j, const ClipSegment& segment) {
    j = Json::object();
    j["id"] = segment.id;
    j["name"] = segment.name;
    j["start"] = segment.start;
    j["end"] = segment.end;
    j["audioOnly"] = segment.audioOnly;
    j["originalAudioMuted"] = segment.originalAudioMuted;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->inFragment())
            entry->writeFragment(j, segment);
}

void from_json(const Json& j, ClipSegment& segment) {
    const ObjectReader r(j);
    ClipSegment s;
    s.id = r.required<QUuid>("id");
    s.name = r.required<QString>("name");
    s.start = r.required<double>("start");
    s.end = r.required<double>("end");
    s.audioOnly = r.optional<bool>("audioOnly", false);
    s.originalAudioMuted = r.optional<bool>("originalAudioMuted", false);
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->inFragment())
            entry->readFragment(r, s);
    segment = std::move(s);
}

} // namespace morvane
