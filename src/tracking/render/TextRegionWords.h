#pragma once

#include "platform/CancellationToken.h"
#include "platform/vision/TextFinder.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace morvane {

// The words of a text region from one frame to the next, so that its mask holds while the
// screen under it stays: each frame's crop is compared with the crop of the frame before, and
// the text is read again only where it changed (a band across the crop around each change). A
// word keeps its box until the frame shows something else there: a pointer passing over it
// changes no word, a word typed or taken away does. What the finder reports that is not text is
// refused (isText). Boxes are pixels of the crop, origin at its top left.
//
// `read` may run on any thread, each call with a finder of its own; `settle` takes the readings
// in frame order on one thread.
class TextRegionWords {
public:
    struct Word {
        QRect box;
        QString text;
        double confidence = 0;
        // The pixels of its box that stand out from the box's median grey, when it was read.
        int ink = 0;
    };

    // What one frame brings.
    struct Reading {
        // Grayscale8.
        QImage crop;
        // There is no frame before it of its size: all of it is new.
        bool fresh = false;
        // The whole crop was read: it is fresh, most of it changed, or the caller asked for it.
        bool whole = false;
        // Grayscale8 of the crop's size: 255 where the crop differs from the frame before.
        QImage changes;
        // The boxes of the changed places.
        std::vector<QRect> changed;
        // The words the finder read in the changed bands (or the whole crop) that are text.
        std::vector<Word> words;
    };

    // Words read less surely than this are not text. A check box, a frame's corner or a
    // pointer reads as a letter or two, so a word of one or two characters needs
    // `leastMarkConfidence`.
    static constexpr double leastWordConfidence = 0.2;
    static constexpr double leastMarkConfidence = 0.9;
    // A pixel changed when its grey differs by more than this from the frame before; a change
    // of fewer pixels is the encoder's.
    static constexpr int changeContrast = 32;
    static constexpr int fewestChangedPixels = 4;
    // Each change is read again in a band across the crop reaching this far above and below
    // it (twice its height, at least `leastBandReach` pixels), and on to the next rows without
    // text, rows where at most a hundredth of the pixels stand out (at most as far again).
    static constexpr int leastBandReach = 32;
    // When the bands cover more than this share of the crop, the whole crop is read.
    static constexpr double wholeShare = 0.5;
    // A word whose box changed less than this share, under a reading that sees something else
    // over it, is covered (by a pointer), not replaced.
    static constexpr double coveredShare = 0.25;
    // A word whose box holds less than this share of the ink it held is gone.
    static constexpr double goneInk = 0.5;

    // Reads the crop where it differs from `previous` (the crop of the frame before, null for
    // none) or, when `wholeAnyway`, everywhere. Throws what the finder throws.
    static Reading read(const QImage& crop, const QImage& previous, bool wholeAnyway,
                        vision::TextFinder& finder, const CancellationTokenPtr& token);
    // The words of the crop read everywhere, without a frame before it.
    static std::vector<Word> readWhole(const QImage& crop, vision::TextFinder& finder,
                                       const CancellationTokenPtr& token);

    // The words of the frame whose reading this is, the frame after the last one settled. A word
    // of the frame before stays where its box did not change, where it was read again as it
    // was, where nothing was read over it and its ink stayed, and where something else was read
    // over it but less than `coveredShare` of its box changed; what was read where no word stays
    // is added (new words, and words missed before), but for a mark of one or two characters
    // that came with this frame's change: the pointer.
    const std::vector<Word>& settle(const Reading& reading);
    // Forgets the words: the frame after the last settled one could not be read.
    void forget();
    // Whether the words settled last stand on a reading of the whole crop: false after
    // `forget` until the next whole reading, while only the changed bands are known.
    bool isComplete() const { return complete; }

    // Whether the finder's word is text: it holds a letter or digit, no bar or bracket beside
    // fewer than three of them, and was read surely enough for its length.
    static bool isText(const vision::TextFinder::Word& word);

private:
    std::vector<Word> known;
    QSize size;
    bool complete = false;
};

} // namespace morvane
