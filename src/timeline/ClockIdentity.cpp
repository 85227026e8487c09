#include "timeline/ClockIdentity.h"

#include "platform/Json.h"
#include "platform/JsonError.h"
#include "platform/JsonWriter.h"
#include "platform/crypto/Digest.h"
#include "timeline/BaseTimelineSlice.h"
#include "timeline/BaseTimelineSource.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::TrackingReprojection {

namespace {

// One run of continuous material of the montage's time base.
struct Span {
    double start = 0;
    double end = 0;
    bool black = false;
    std::optional<BaseTimelineSource> source;
};

Json spanJson(const Span& span) {
    Json j{{"start", span.start}, {"end", span.end}, {"black", span.black}};
    if (span.source) {
        Json source{{"path", span.source->path}, {"duration", span.source->duration}};
        if (span.source->isImage)
            source["isImage"] = *span.source->isImage;
        j["source"] = std::move(source);
    }
    return j;
}

std::vector<Span> spansOf(const BaseTimeline& timeline) {
    std::vector<Span> spans;
    for (const BaseTimelineSlice& slice : timeline.slices()) {
        if (!spans.empty()) {
            Span& last = spans.back();
            if (last.black == slice.isBlack && last.source == slice.source) {
                if (slice.isBlack) {
                    last.end += slice.duration();
                    continue;
                }
                // A cut that joins the material back seamlessly is no change of time base.
                if (std::fabs(slice.sourceStart - last.end) < 1e-6) {
                    last.end = slice.sourceEnd;
                    continue;
                }
            }
        }
        if (slice.isBlack)
            spans.push_back({0, slice.duration(), true, slice.source});
        else
            spans.push_back({slice.sourceStart, slice.sourceEnd, false, slice.source});
    }
    while (!spans.empty() && spans.back().black)
        spans.pop_back();
    return spans;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The last question on this thread and its answer. The timeline is held, so that its spans
// cannot change while it is: a timeline that shares them, with the same durations to the bit, has
// the same identity. Canvas checks ask for one timeline's identity over and over, and the digest
// is most of their cost.
struct LastIdentity {
    std::optional<BaseTimeline> timeline;
    double sourceDuration = 0;
    QString identity;

    bool answers(const std::optional<BaseTimeline>& asked, double askedDuration) const {
        if (!sameBits(sourceDuration, askedDuration) || timeline.has_value() != asked.has_value())
            return false;
        return !asked || (sameBits(timeline->sourceDuration, asked->sourceDuration) &&
                          timeline->spans.sharesStorageWith(asked->spans));
    }
};

} // namespace

QString clockIdentity(const std::optional<BaseTimeline>& timeline, double sourceDuration) {
    thread_local std::optional<LastIdentity> last;
    if (last && last->answers(timeline, sourceDuration))
        return last->identity;
    const BaseTimeline base = timeline ? *timeline : BaseTimeline::identity(sourceDuration);
    Json list = Json::array();
    for (const Span& span : spansOf(base))
        list.push_back(spanJson(span));
    std::string encoded;
    try {
        encoded = JsonWriter::write(list);
    } catch (const JsonError&) {
        // A number that is not finite cannot be encoded: the digest of no data stands for it.
        encoded.clear();
    }
    QString identity = Digest::sha256(QByteArray::fromStdString(encoded));
    last = LastIdentity{timeline, sourceDuration, identity};
    return identity;
}

} // namespace morvane::TrackingReprojection
