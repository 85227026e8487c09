/*
 * Runs ffprobe on a file and turns its JSON report into typed streams and packets, from which the
 * caller learns whether a proxy is allowed and with what size, colours and tick rate. The probe
 * coroutine waits for the process and passes its standard output to fromJson, which fills the
 * nested types through the from_json overloads. The questions asked of a stream or of the packets
 * are const and computed anew from the decoded fields, so they can be asked in any order.
 */
#include "playback/editing/SeekPreviewProbe.h"

#include "core/MorvaneError.h"
#include "platform/JsonReader.h"
#include "playback/editing/SeekPreviewCommand.h"
#include "tools/ProcessRunner.h"

#include <algorithm>

namespace morvane {
namespace {

// SeekPreviewEditing.cpp bounds its proxy items with a constant of its own and the same value; the
// two have to change together.
constexpr int proxyLongSide = 1536;

} // namespace

// Only a time base with numerator 1 yields a scale: "1/90000" gives 90000, while "1001/30000"
// gives none.
std::optional<std::int32_t> SeekPreviewCache::Probe::Stream::timeScale() const {
    if (!time_base.startsWith(QStringLiteral("1/")))
        return std::nullopt;
    const QString rest = time_base.mid(2);
    // toInt alone would also accept a sign or surrounding spaces, as in "1/+600".
    if (rest.isEmpty() ||
        !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int value = rest.toInt(&ok);
    // A number too large for int clears ok, and "1/0" is caught by the second test.
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

// Fields the report lacks are left out, not defaulted. allowsProxy walks the same map, so an
// option added here is also held to supportedColorValues.
std::map<QString, QString> SeekPreviewCache::Probe::Stream::colors() const {
    std::map<QString, QString> options;
    const auto put = [&options](const char* option, const std::optional<QString>& value) {
        if (value)
            options.emplace(QString::fromLatin1(option), *value);
    };
    put("-color_range", color_range);
    put("-colorspace", color_space);
    put("-color_trc", color_transfer);
    put("-color_primaries", color_primaries);
    return options;
}

// The first side data entry that carries a rotation wins; 0 also stands for none found.
int SeekPreviewCache::Probe::Stream::rotation() const {
    if (side_data_list)
        for (const auto& entry : *side_data_list)
            if (entry.rotation)
                return *entry.rotation;
    return 0;
}

QString SeekPreviewCache::Probe::Stream::sampleAspectRatio() const {
    return sample_aspect_ratio.value_or(QStringLiteral("1:1"));
}

bool SeekPreviewCache::Probe::Stream::allowsProxy() const {
    if (codec_name != QStringLiteral("h264") && codec_name != QStringLiteral("hevc"))
        return false;
    if (pix_fmt != QStringLiteral("yuv420p"))
        return false;
    // Orientation does not matter: 3840x2160 and 2160x3840 both pass, 4096x2048 fails on its
    // shorter side and 2880x2880 on its longer one.
    const auto inRange = [](int side) { return side >= 2160 && side <= 8192; };
    if (!inRange(width) || !inRange(height) || std::max(width, height) < 3840)
        return false;
    for (const auto& [option, value] : colors())
        if (!supportedColorValues.contains(value))
            return false;
    return sampleAspectRatio() == QStringLiteral("1:1");
}

// Gives a size only if scaling keeps the proportions exactly and both sides even: 3840x2160
// becomes 1536x864, but 3840x2162 truncates to 864 rows and fails the cross product, and 4096x2168
// gives an odd 813.
std::optional<QSize> SeekPreviewCache::Probe::Stream::proxySize() const {
    const std::int64_t longer = std::max(width, height);
    if (longer <= 0)
        return std::nullopt;
    const std::int64_t w = std::int64_t(width) * proxyLongSide / longer;
    const std::int64_t h = std::int64_t(height) * proxyLongSide / longer;
    if (w % 2 != 0 || h % 2 != 0 || w * height != h * width)
        return std::nullopt;
    return QSize(int(w), int(h));
}

// Packets can come in decoding order, where reordered frames make pts go back, hence the sort.
// Packets without pts are skipped, so the result can be shorter than packets.
std::vector<std::int64_t> SeekPreviewCache::Probe::timestamps() const {
    std::vector<std::int64_t> times;
    times.reserve(packets.size());
    for (const auto& packet : packets)
        if (packet.pts)
            times.push_back(*packet.pts);
    std::stable_sort(times.begin(), times.end());
    return times;
}

// The size comparison catches packets without pts; the neighbour search finds duplicates only
// because the times are sorted. No packets at all counts as distinct.
bool SeekPreviewCache::Probe::hasDistinctTimestamps() const {
    const std::vector<std::int64_t> times = timestamps();
    return times.size() == packets.size() &&
           std::adjacent_find(times.begin(), times.end()) == times.end();
}

SeekPreviewCache::Probe SeekPreviewCache::Probe::fromJson(const QByteArray& json) {
    return decode<Probe>(parseJson(std::string_view(json.constData(), std::size_t(json.size()))));
}

void from_json(const Json& j, SeekPreviewCache::Probe::Stream::SideData& value) {
    const ObjectReader r(j);
    value.rotation = r.optional<int>("rotation");
}

void from_json(const Json& j, SeekPreviewCache::Probe::Stream& value) {
    const ObjectReader r(j);
    value.codec_name = r.required<QString>("codec_name");
    value.pix_fmt = r.required<QString>("pix_fmt");
    value.time_base = r.required<QString>("time_base");
    value.width = r.required<int>("width");
    value.height = r.required<int>("height");
    value.start_pts = r.optional<std::int64_t>("start_pts");
    value.sample_aspect_ratio = r.optional<QString>("sample_aspect_ratio");
    value.color_range = r.optional<QString>("color_range");
    value.color_space = r.optional<QString>("color_space");
    value.color_transfer = r.optional<QString>("color_transfer");
    value.color_primaries = r.optional<QString>("color_primaries");
    value.side_data_list =
        r.optional<std::vector<SeekPreviewCache::Probe::Stream::SideData>>("side_data_list");
}

void from_json(const Json& j, SeekPreviewCache::Probe::Packet& value) {
    const ObjectReader r(j);
    value.pts = r.optional<std::int64_t>("pts");
    value.duration = r.optional<std::int64_t>("duration");
    value.flags = r.required<QString>("flags");
}

void from_json(const Json& j, SeekPreviewCache::Probe& value) {
    const ObjectReader r(j);
    value.streams = r.required<std::vector<SeekPreviewCache::Probe::Stream>>("streams");
    value.packets = r.required<std::vector<SeekPreviewCache::Probe::Packet>>("packets");
}

// The parameters are taken by value because the coroutine outlives the call expression and
// references could dangle across the wait.
QCoro::Task<SeekPreviewCache::Probe> SeekPreviewCache::probe(QString file, QString ffprobe,
                                                             std::optional<QString> interval,
                                                             CancellationTokenPtr token) {
    const QStringList arguments = SeekPreviewCommand::probe(file, interval);
    auto running = ProcessRunner::run(ffprobe, arguments, token);
    const ProcessResult result = co_await std::move(running);
    // Checked before parsing, so the output of a failed run is never decoded.
    if (result.terminationStatus != 0)
        throw MorvaneError(MorvaneError::Case::videoNotPlayable);
    co_return Probe::fromJson(result.standardOutput);
}

} // namespace morvane
