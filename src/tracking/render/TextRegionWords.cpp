/*
 * Keeps a list of the words visible in a cropped region from frame to frame, running the text
 * finder only where the picture changed. `read` compares the grey crop with the previous one,
 * drops tiny changes, widens the rest into full-width bands and reads the text there. `settle`
 * then merges that reading into the known words, deciding for each whether it stayed, was covered
 * or is gone. Readings should therefore be settled in frame order, since each describes changes
 * against the crop before it. `forget` clears the list, which also happens when the crop size
 * changes.
 */
#include "tracking/render/TextRegionWords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane {
namespace {

using Word = TextRegionWords::Word;

QImage greyOf(const QImage& picture) {
    return picture.format() == QImage::Format_Grayscale8
               ? picture
               : picture.convertToFormat(QImage::Format_Grayscale8);
}

double areaOf(const QRect& box) {
    return double(box.width()) * double(box.height());
}

// Shared area divided by joint area. Two 10×10 boxes shifted by 5 pixels share 50 of 150, about
// 0.33, which is under the 0.5 `settle` asks for.
double overlap(const QRect& a, const QRect& b) {
    const double shared = areaOf(a.intersected(b));
    const double all = areaOf(a) + areaOf(b) - shared;
    return all > 0 ? shared / all : 0;
}

// The pixels of the box whose grey differs by more than the change contrast from the box's
// median grey.
int inkIn(const QImage& grey, const QRect& box) {
    const QRect area = box.intersected(grey.rect());
    if (area.isEmpty())
        return 0;
    int histogram[256] = {};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            ++histogram[line[x]];
    }
    // The median stands for the background, so dark text on light and light on dark both count.
    // With 4 pixels of grey 20 and 6 of grey 200, `half` is 5; the sum reaches 4 at grey 20 and 10
    // at grey 200, so the median is 200. The 4 dark pixels are then ink if 180 exceeds the
    // contrast.
    const int half = area.width() * area.height() / 2;
    int median = 0;
    for (int seen = 0; median < 255 && (seen += histogram[median]) <= half;)
        ++median;
    int ink = 0;
    for (int value = 0; value < 256; ++value)
        if (std::abs(value - median) > TextRegionWords::changeContrast)
            ink += histogram[value];
    return ink;
}

// Counts marked pixels of the change mask. A box wholly outside the mask gives an empty area, so
// the loops do not run and the result is 0.
int changedIn(const QImage& changes, const QRect& box) {
    const QRect area = box.intersected(changes.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = changes.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            count += line[x] != 0;
    }
    return count;
}

// The finder's words of `area` of the grey crop that are text, as words of the crop.
std::vector<Word> wordsIn(const QImage& grey, const QRect& area, vision::TextFinder& finder,
                          const CancellationTokenPtr& token) {
    std::vector<Word> words;
    for (const vision::TextFinder::Word& found : finder.words(grey.copy(area), token)) {
        if (!TextRegionWords::isText(found))
            continue;
        const QRectF& box = found.box;
        // The finder's boxes are fractions of `area`, so they are scaled by its size and shifted
        // by its corner. Edges round outwards, and the -1 is there because a `QRect` corner is
        // inclusive: in an area 100 wide starting at 0, 0.104 to 0.256 becomes columns 10 to 25.
        const QRect pixels =
            QRect(QPoint(int(std::floor(area.x() + box.left() * area.width())),
                         int(std::floor(area.y() + box.top() * area.height()))),
                  QPoint(int(std::ceil(area.x() + box.right() * area.width())) - 1,
                         int(std::ceil(area.y() + box.bottom() * area.height())) - 1))
                .intersected(grey.rect());
        // The ink is measured now, while the word is known to be visible; `settle` later compares
        // against it.
        if (!pixels.isEmpty())
            words.push_back({pixels, found.text.trimmed(), found.confidence, inkIn(grey, pixels)});
    }
    return words;
}

} // namespace

bool TextRegionWords::isText(const vision::TextFinder::Word& word) {
    const QString text = word.text.trimmed();
    const auto letters =
        std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (letters == 0)
        return false;
    // Frames, bars and brackets read as such marks beside a letter or two.
    if (letters < 3 && std::any_of(text.begin(), text.end(), [](QChar c) {
            return QStringView(u"|[]{}()<>_=~\\/").contains(c);
        }))
        return false;
    // The threshold goes by all characters, not just letters: "a-b" has two letters but three
    // characters, so it must reach the word confidence.
    return word.confidence >= (text.size() < 3 ? leastMarkConfidence : leastWordConfidence);
}

// Compares with no earlier crop and leaves the known words alone; the result is just a list.
std::vector<Word> TextRegionWords::readWhole(const QImage& crop, vision::TextFinder& finder,
                                             const CancellationTokenPtr& token) {
    const QImage grey = greyOf(crop);
    return wordsIn(grey, grey.rect(), finder, token);
}

TextRegionWords::Reading TextRegionWords::read(const QImage& crop, const QImage& previous,
                                               bool wholeAnyway, vision::TextFinder& finder,
                                               const CancellationTokenPtr& token) {
    checkCancellation(token);
    Reading reading;
    reading.crop = greyOf(crop);
    const QImage& grey = reading.crop;
    const int width = grey.width();
    const int height = grey.height();
    reading.changes = QImage(grey.size(), QImage::Format_Grayscale8);
    reading.changes.fill(0);
    // Without a previous crop of the same size there is nothing to compare, so the whole crop
    // counts as changed and the mask is filled to match.
    reading.fresh = previous.isNull() || previous.size() != grey.size();
    if (reading.fresh) {
        reading.changes.fill(255);
        reading.changed.push_back(grey.rect());
    } else {
        const QImage before = greyOf(previous);
        for (int y = 0; y < height; ++y) {
            const uchar* now = grey.constScanLine(y);
            const uchar* then = before.constScanLine(y);
            uchar* changed = reading.changes.scanLine(y);
            for (int x = 0; x < width; ++x)
                changed[x] = std::abs(int(now[x]) - int(then[x])) > changeContrast ? 255 : 0;
        }
        // The changed places, 8-connected; those of a few pixels are the encoder's.
        QImage seen = reading.changes.copy();
        std::vector<QPoint> stack;
        std::vector<QPoint> place;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!seen.constScanLine(y)[x])
                    continue;
                // Pixels are cleared when they are pushed, not when they are popped, so none is
                // stacked twice.
                seen.scanLine(y)[x] = 0;
                stack.assign(1, QPoint(x, y));
                place.clear();
                QRect box;
                while (!stack.empty()) {
                    const QPoint at = stack.back();
                    stack.pop_back();
                    place.push_back(at);
                    box |= QRect(at, QSize(1, 1));
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = at.x() + dx;
                            const int ny = at.y() + dy;
                            if (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                                seen.constScanLine(ny)[nx]) {
                                seen.scanLine(ny)[nx] = 0;
                                stack.emplace_back(nx, ny);
                            }
                        }
                }
                // A place that is too small is also wiped from the mask, so `settle` treats a word
                // under such noise as unchanged.
                if (int(place.size()) >= fewestChangedPixels)
                    reading.changed.push_back(box);
                else
                    for (const QPoint& at : place)
                        reading.changes.scanLine(at.y())[at.x()] = 0;
            }
    }
    // The bands across the crop around the changes, their edges moved out to rows without text
    // (so that no line is cut), joined where they meet.
    std::vector<int> rowInk(std::size_t(height), 0);
    for (int y = 0; y < height; ++y)
        rowInk[std::size_t(y)] = inkIn(grey, QRect(0, y, width, 1));
    // A row may hold ink in up to a hundredth of its width and still pass as blank, 4 pixels for a
    // crop 400 wide; below 100 wide it may hold none.
    const auto blank = [&](int y) { return rowInk[std::size_t(y)] <= width / 100; };
    std::vector<QRect> bands;
    for (const QRect& change : reading.changed) {
        const int reach = std::max(2 * change.height(), leastBandReach);
        int top = std::max(change.top() - reach, 0);
        int bottom = std::min(change.bottom() + reach, height - 1);
        // Each edge moves at most one more `reach` in search of a blank row. If none turns up, the
        // band ends there even if the row has ink, which keeps a dense picture from growing every
        // band to full height.
        for (const int limit = std::max(top - reach, 0); top > limit && !blank(top);)
            --top;
        for (const int limit = std::min(bottom + reach, height - 1);
             bottom < limit && !blank(bottom);)
            ++bottom;
        bands.emplace_back(QPoint(0, top), QPoint(width - 1, bottom));
    }
    std::sort(bands.begin(), bands.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    std::vector<QRect> joined;
    // Sorting by top means only the last joined band can meet the next one. Rows 0 to 20 and 21 to
    // 40 become 0 to 40, so no row is read twice and the area sum below counts none twice.
    for (const QRect& band : bands)
        if (!joined.empty() && band.top() <= joined.back().bottom() + 1)
            joined.back() |= band;
        else
            joined.push_back(band);
    double covered = 0;
    for (const QRect& band : joined)
        covered += areaOf(band);
    reading.whole = reading.fresh || wholeAnyway || covered > wholeShare * areaOf(grey.rect());
    // One full-size band replaces the others. When nothing changed and no whole reading was asked
    // for, the list is empty and the finder is not run.
    if (reading.whole)
        joined.assign(1, grey.rect());
    for (const QRect& band : joined) {
        std::vector<Word> words = wordsIn(grey, band, finder, token);
        reading.words.insert(reading.words.end(), words.begin(), words.end());
    }
    return reading;
}

// The returned reference is to the stored list, so its contents change with the next `settle` or
// `forget`.
const std::vector<Word>& TextRegionWords::settle(const Reading& reading) {
    // Word boxes are in crop pixels, so they mean nothing once the crop has another size.
    if (reading.crop.size() != size) {
        forget();
        size = reading.crop.size();
    }
    std::vector<Word> kept;
    for (const Word& word : known) {
        const int changed = changedIn(reading.changes, word.box);
        // An untouched word is kept even if its band was read again and the finder missed it this
        // time.
        if (changed == 0) {
            kept.push_back(word);
            continue;
        }
        // These point into `reading.words`, which is not changed here.
        std::vector<const Word*> over;
        for (const Word& read : reading.words)
            if (read.box.intersects(word.box))
                over.push_back(&read);
        // Read again as it was: it stays where it was.
        const bool same = std::any_of(over.begin(), over.end(), [&](const Word* read) {
            return read->text == word.text && overlap(read->box, word.box) >= 0.5;
        });
        // Nothing read over it: it stays while its ink does (under a pointer, more of it).
        const bool inkStays =
            over.empty() && inkIn(reading.crop, word.box) >= goneInk * double(word.ink);
        // Something else read over it, but its box hardly changed: a pointer over it.
        const bool covered = !over.empty() && changed < coveredShare * areaOf(word.box);
        // A word that fails all three tests is dropped, and whatever was read over it can take its
        // place below. A kept word holds on to its old box, text and ink, so its position does not
        // jitter between readings.
        if (same || inkStays || covered)
            kept.push_back(word);
    }
    // What was read where no word stays: new words, and words missed before; but a mark of a
    // character or two that came with this frame's change is the pointer.
    const auto cameWithChange = [&](const QRect& box) {
        // Works with the bounding boxes of the changes, not single pixels: a 10×10 mark came with
        // the change once those boxes cover 50 of its 100 pixels.
        double changed = 0;
        for (const QRect& change : reading.changed)
            changed += areaOf(change.intersected(box));
        return changed >= 0.5 * areaOf(box);
    };
    // `kept` grows during this loop, so of two new readings that overlap each other only the first
    // is added.
    for (const Word& read : reading.words)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const Word& word) { return word.box.intersects(read.box); }) &&
            (read.text.size() >= 3 || reading.fresh || !cameWithChange(read.box)))
            kept.push_back(read);
    known = std::move(kept);
    // Once a whole crop has been read this stays true through later partial readings, until
    // `forget`.
    complete = complete || reading.whole;
    return known;
}

void TextRegionWords::forget() {
    known.clear();
    size = QSize();
    complete = false;
}

} // namespace morvane
