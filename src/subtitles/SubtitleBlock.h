#pragma once

#include "core/VideoRGBA.h"
#include "core/VideoTextEnterAnimation.h"
#include "platform/CowVector.h"
#include "platform/Json.h"
#include "subtitles/SubtitleBlockTiming.h"
#include "subtitles/SubtitleTimeRange.h"
#include "subtitles/SubtitleWord.h"

#include <QUuid>

#include <cstdint>
#include <optional>

namespace morvane {

struct SubtitleCue;

// One styled group of consecutive words of a subtitle line.
struct SubtitleBlock {
    // The line's display-word indices [lower, upper) that the block shows.
    struct WordRange {
        std::int64_t lower = 0;
        std::int64_t upper = 0;

        bool operator==(const WordRange&) const = default;

        bool isEmpty() const { return lower >= upper; }
    };

    QUuid id;
    WordRange words;
    std::optional<double> centerX; // normalised 0…1 from the top left; absent: default placement
    std::optional<double> centerY;
    std::optional<double> width;    // fraction of the frame width; absent: default
    std::optional<double> fontSize; // text-overlay size unit; absent: from the track's style
    std::optional<VideoRGBA> color; // absent: the track's colour
    std::optional<VideoTextEnterAnimation> animation;
    SubtitleBlockTiming timing = SubtitleBlockTiming::phraseEnd;
    double showFrom = 0; // custom timing: show interval relative to the line's start
    double showUntil = 0;
    bool behindObject = false; // the typography's subject is drawn in front of this block

    bool operator==(const SubtitleBlock&) const = default;

    // A block as the system makes it: a new id, no styling, shown from its first word until
    // the line ends.
    static SubtitleBlock made(WordRange words);

    // `duration` is the line's end − start. The show interval is checked for every timing.
    bool isValid(double duration) const;

    // When the block is shown within `cue`, given the cue's display words: absolute seconds,
    // half-open, lower ≤ upper. A word range outside the words gives the empty range at the
    // line's start.
    SubtitleTimeRange interval(const SubtitleCue& cue, const CowVector<SubtitleWord>& words) const;
};

void to_json(Json& j, const SubtitleBlock& value);
// "words" is a [lower, upper] pair of integers with lower ≤ upper; the six unstyled keys are
// required, the styling keys optional.
void from_json(const Json& j, SubtitleBlock& value);

} // namespace morvane
