#pragma once

#include "platform/vision/TextFinder.h"

#include <QRect>

#include <memory>

namespace morvane::vision {

// The text finder on Tesseract 5's LSTM engine with the Russian and English models, in sparse
// text mode (words anywhere, in any order). Pictures under 200 pixels high are read at twice
// their size. Tesseract reads a page made of the picture (see `page`): dark ink on white
// wherever the picture's text is, light on dark or dark on light, without the frames of boxes
// and buttons; each word's box is the box of its ink on that page. The models are loaded on the
// first call; recognition runs on the calling thread alone.
class TesseractTextFinder : public TextFinder {
public:
    static constexpr int enlargedBelowHeight = 200;
    // A stroke is darker or lighter than the lightest or darkest of a square this wide around
    // it (strokes of letters up to about 70 pixels tall fit), darker where the background is
    // light and lighter where it is dark: the median of the square of `backgroundSide` around
    // the pixel, which spans a few lines of text and their gaps. A pixel that differs so by less
    // than `faintContrast` is not.
    static constexpr int strokeSquare = 15;
    static constexpr int backgroundSide = 51;
    static constexpr int faintContrast = 24;
    // Ink thinner than `thickStroke` that runs straight across or down `ruleLength` pixels is
    // a ruled line or a frame, not a letter; so are the bits of ink of at most half as many
    // pixels left touching it.
    static constexpr int ruleLength = 30;
    static constexpr int thickStroke = 4;

    TesseractTextFinder();
    ~TesseractTextFinder() override;

    // Throws std::runtime_error when the models cannot be loaded.
    std::vector<Word> words(const QImage& picture, const CancellationTokenPtr& token) override;

    // The page Tesseract reads (at the size it reads it): Grayscale8, white where the picture is
    // like its surroundings, darker the more its strokes differ from them (twice the
    // difference), and white over ruled lines and frames.
    static QImage page(const QImage& picture);
    // The box of the page's ink (pixels under 128) inside `box` that belongs to the line of text
    // there: the rows of ink that hold the most of it, with the rows of marks close above them
    // (within two fifths of their height: dots and accents); empty when there is none.
    static QRect inkBounds(const QImage& page, const QRect& box);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace morvane::vision
