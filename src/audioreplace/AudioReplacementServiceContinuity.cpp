/*
 * Stretches matched between a screencast and a camera recording are grown outwards here, half a
 * second at a time, while the two sounds still agree. The entry point gathers the matched entries,
 * gives each the bounds it may grow to, and lets one shared chunk test decide how far it gets.
 * Grown pieces that meet in one alignment are merged, and the result is laid over the input list,
 * so a piece wins wherever it covers a stretch whole. The input must be in time order, because
 * neighbours are taken by index and the searches stop at the first entry that reaches far enough.
 */
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementSignal.h"
#include "platform/dsp/VectorSums.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace morvane::AudioReplacementService {

namespace {

// Seconds added to a stretch per test; the last step before a bound may be shorter.
constexpr double chunkLength = 0.5;
// Quiet is relative to the loudest frame: with a peak RMS of 0.2 the threshold is 0.006. The
// absolute floor below keeps it above zero for a silent or empty profile.
constexpr double quietFraction = 0.03;
constexpr double quietest = 0.00001;
// The camera is searched this many samples (20 ms) either way of the expected position.
constexpr long searchReach = 80;
// In samples, 20 ms at 4000 a second. A shorter remainder is too little to correlate and counts as
// agreement.
constexpr long shortestChunk = 80;
constexpr double agreeingCorrelation = 0.35;
// Compared with a sum of squared deviations, not a mean, so it keeps the divisor of the
// correlation away from zero.
constexpr double flat = 0.000001;
// In seconds: time edges closer than this are treated as one, which absorbs rounding in the offset
// arithmetic.
constexpr double epsilon = 0.000001;

// Camera time minus screencast time. The entry must have a source offset, since the optional is
// dereferenced unchecked.
double delta(const WebcamMatch& entry) {
    return *entry.sourceOffset - entry.start;
}

bool sameAlignment(double a, double b) {
    return std::abs(a - b) <= sameWebcamAlignment;
}

double threshold(const Profile& profile) {
    const auto loudest = std::max_element(profile.rms.begin(), profile.rms.end());
    return loudest == profile.rms.end() ? quietest : std::max(quietFraction * *loudest, quietest);
}

long sampleAt(double seconds) {
    return long(std::round(seconds * AudioReplacementSignal::sampleRate));
}

// Σx and Σx² of `values` in double precision.
struct Moments {
    double sum;
    double squares;

    explicit Moments(std::span<const float> values)
        : sum(VectorSums::sum(values)), squares(VectorSums::sumOfSquares(values)) {}

    double variance(double n) const { return squares - sum * sum / n; }
};

// Both signals and their loudness thresholds.
class ChunkTest {
public:
    ChunkTest(std::span<const float> screencast, std::span<const float> camera,
              double screencastQuiet, double cameraQuiet)
        : screencast(screencast), camera(camera), screencastQuiet(screencastQuiet),
          cameraQuiet(cameraQuiet) {}

    // Whether the camera, `delta` seconds later, agrees with the screencast from t0 to t1:
    // both quiet, or a correlation of at least 0.35 within ±20 ms.
    bool passes(double t0, double t1, double delta) const {
        // Rounding may put a start just below zero, and a negative index must not reach subspan.
        const long a = std::max(sampleAt(t0), 0L);
        const long b = std::max(sampleAt(t0 + delta), 0L);
        const long screencastCount = long(screencast.size());
        const long cameraCount = long(camera.size());
        // Past the end of either signal there is nothing to contradict the alignment, so the chunk
        // passes and the bounds given to extended() stop the growth.
        if (a >= screencastCount || b >= cameraCount)
            return true;
        // The length is cut to what both signals still hold, so the two windows have equal size; a
        // full chunk is 2000 samples.
        const long n = std::min({screencastCount - a, sampleAt(t1 - t0), cameraCount - b});
        if (n < shortestChunk)
            return true;
        const auto x = screencast.subspan(std::size_t(a), std::size_t(n));
        const Moments own(x);
        const bool ownQuiet = std::sqrt(own.squares / double(n)) < screencastQuiet;
        const Moments heard(camera.subspan(std::size_t(b), std::size_t(n)));
        const bool cameraQuietHere = std::sqrt(heard.squares / double(n)) < cameraQuiet;
        // Correlation says little about near silence, so quiet chunks are settled by level alone:
        // two quiet sides agree, one quiet side against a loud one does not.
        if (ownQuiet || cameraQuietHere)
            return ownQuiet && cameraQuietHere;
        // This is n times the variance, as is the covariance below, so n cancels out in the ratio.
        const double v = own.variance(double(n));
        if (v <= flat)
            return false;
        // The camera window slides by up to 80 samples each way, clipped so that all n samples
        // stay inside the signal. As n is at most cameraCount - b, the expected position itself is
        // among those tried.
        for (long p = std::max(b - searchReach, 0L);
             p <= std::min(b + searchReach, cameraCount - n); ++p) {
            const auto y = camera.subspan(std::size_t(p), std::size_t(n));
            const Moments other(y);
            const double w = other.variance(double(n));
            if (w <= flat)
                continue;
            const double covariance = double(VectorSums::dot(x, y)) - own.sum * other.sum / n;
            // The absolute value lets a camera sound of inverted polarity agree too. The first
            // position that is good enough ends the search.
            if (std::abs(covariance) / std::sqrt(v * w) >= agreeingCorrelation)
                return true;
        }
        return false;
    }

private:
    std::span<const float> screencast;
    std::span<const float> camera;
    double screencastQuiet;
    double cameraQuiet;
};

// The piece of one matched entry after its extension.
WebcamMatch extended(const WebcamMatch& entry, double lower, double upper, const ChunkTest& test,
                     const CancellationToken& token) {
    const double d = delta(entry);
    double start = entry.start;
    double end = entry.end;
    // Each direction stops at its first failing chunk and never skips over it. When the bound is
    // already reached, the loop does not run, so a stretch is never shortened.
    while (start > lower + epsilon) {
        token.checkCancellation();
        const double from = std::max(start - chunkLength, lower);
        if (!test.passes(from, start, d))
            break;
        start = from;
    }
    while (end < upper - epsilon) {
        token.checkCancellation();
        const double to = std::min(end + chunkLength, upper);
        if (!test.passes(end, to, d))
            break;
        end = to;
    }
    // The offset moves with the start to keep the alignment: an entry at 10 s with offset 12 s
    // that grows back to 9 s gets offset 11 s. The limit at 0 catches rounding at the camera's
    // beginning.
    return {start, end, std::max(d + start, 0.0), entry.confidence, AudioReplacementMatch::matched};
}

// The entry that gives the stretch from b to b′: a piece that covers it whole, else the first
// input entry that reaches past b.
const WebcamMatch* sourceOf(const std::vector<WebcamMatch>& pieces,
                            const std::vector<WebcamMatch>& entries, double b, double next) {
    // Both lists are in time order, so the first item ending after b is the one to look at. The
    // returned pointer refers into the lists, which must stay unchanged while it is used.
    const auto reaching = [b](const WebcamMatch& x) { return x.end > b + epsilon; };
    if (const auto piece = std::find_if(pieces.begin(), pieces.end(), reaching);
        piece != pieces.end() && piece->start <= b + epsilon && piece->end >= next - epsilon)
        return &*piece;
    if (const auto entry = std::find_if(entries.begin(), entries.end(), reaching);
        entry != entries.end())
        return &*entry;
    return nullptr;
}

// The entries with the pieces laid over them, cut at every boundary of either and joined again.
std::vector<WebcamMatch> assemble(const std::vector<WebcamMatch>& entries,
                                  const std::vector<WebcamMatch>& pieces) {
    // With every start and end as a boundary, no entry or piece begins or ends inside an interval,
    // so one source can serve each interval whole.
    std::set<double> boundaries;
    for (const auto* list : {&entries, &pieces})
        for (const WebcamMatch& x : *list) {
            boundaries.insert(x.start);
            boundaries.insert(x.end);
        }
    std::vector<WebcamMatch> result;
    for (auto it = boundaries.begin(); it != boundaries.end() && std::next(it) != boundaries.end();
         ++it) {
        const double b = *it;
        const double next = *std::next(it);
        // Slivers of a microsecond or less come from nearly equal boundaries and are dropped.
        if (!(next > b + epsilon))
            continue;
        const WebcamMatch* source = sourceOf(pieces, entries, b, next);
        if (!source)
            continue;
        WebcamMatch made{b, next, std::nullopt, source->confidence, source->status};
        // The offset is carried to the cut: a source at 10 s with offset 12 s, cut at 11 s, gives
        // 13 s.
        if (source->sourceOffset)
            made.sourceOffset = *source->sourceOffset + (b - source->start);
        if (!result.empty()) {
            WebcamMatch& last = result.back();
            const bool neither = !last.sourceOffset && !made.sourceOffset;
            const bool same =
                last.sourceOffset && made.sourceOffset && sameAlignment(delta(last), delta(made));
            // Only the end and the confidence change in a join, so the joined stretch keeps the
            // alignment of its first part, and later parts are compared with that one.
            if (last.status == made.status && (neither || same)) {
                last.end = next;
                last.confidence = std::min(last.confidence, made.confidence);
                continue;
            }
        }
        result.push_back(made);
    }
    return result;
}

} // namespace

std::vector<WebcamMatch> webcamContinuity(const std::vector<WebcamMatch>& entries,
                                          const QString& referencePath, const QString& cameraPath,
                                          const Profile& reference, const Profile& camera,
                                          double duration, double cameraDuration,
                                          const CancellationToken& token) {
    std::vector<WebcamMatch> matched;
    for (const WebcamMatch& entry : entries)
        if (entry.status == AudioReplacementMatch::matched && entry.sourceOffset)
            matched.push_back(entry);
    // With nothing to grow from, the list goes back unchanged and neither signal is read.
    if (matched.empty())
        return entries;

    const AudioReplacementSignal screencastSignal = AudioReplacementSignal::read(referencePath);
    const AudioReplacementSignal cameraSignal = AudioReplacementSignal::read(cameraPath);
    const ChunkTest test(screencastSignal.samples(), cameraSignal.samples(), threshold(reference),
                         threshold(camera));

    std::vector<WebcamMatch> pieces;
    for (std::size_t i = 0; i < matched.size(); ++i) {
        token.checkCancellation();
        const WebcamMatch& entry = matched[i];
        const double d = delta(entry);
        // The stretch must stay inside both recordings. With a delta of -3 s the camera has sound
        // only from 3 s on; with a delta of 2 s and a camera of 60 s it ends at 58 s.
        const double lowest = std::max(-d, 0.0);
        const double limit = std::min(duration, cameraDuration - d);
        // Growth is allowed towards the open ends of the time line and towards a neighbour of the
        // same alignment. On the side of a neighbour with another alignment the bound stays at the
        // entry's own edge.
        double lower = entry.start;
        if (i == 0)
            lower = lowest;
        else if (sameAlignment(delta(matched[i - 1]), d))
            lower = std::max(matched[i - 1].end, lowest);
        double upper = entry.end;
        if (i + 1 == matched.size())
            upper = limit;
        else if (sameAlignment(delta(matched[i + 1]), d))
            upper = std::min(matched[i + 1].start, limit);

        const WebcamMatch piece = extended(entry, lower, upper, test, token);
        if (!pieces.empty()) {
            WebcamMatch& last = pieces.back();
            if (sameAlignment(delta(last), delta(piece)) && piece.start <= last.end + epsilon) {
                // The merged piece keeps the first one's delta, which may differ from the second's
                // by up to 0.04 s, so its end is limited again to where the camera ends under that
                // delta.
                last.end = std::min(cameraDuration - delta(last), std::max(last.end, piece.end));
                last.confidence = std::min(last.confidence, piece.confidence);
                continue;
            }
        }
        pieces.push_back(piece);
    }
    return assemble(entries, pieces);
}

} // namespace morvane::AudioReplacementService
