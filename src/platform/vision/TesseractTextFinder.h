#pragma once

#include "platform/vision/TextFinder.h"

#include <memory>

namespace morvane::vision {

// The text finder on Tesseract 5's LSTM engine with the Russian and English models, in sparse
// text mode (words anywhere, in any order). Pictures under 200 pixels high are read at twice
// their size. The models are loaded on the first call; recognition runs on the calling thread
// alone.
class TesseractTextFinder : public TextFinder {
public:
    static constexpr int enlargedBelowHeight = 200;

    TesseractTextFinder();
    ~TesseractTextFinder() override;

    // Throws std::runtime_error when the models cannot be loaded.
    std::vector<Word> words(const QImage& picture, const CancellationTokenPtr& token) override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace morvane::vision
