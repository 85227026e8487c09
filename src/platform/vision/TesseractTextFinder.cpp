#include "platform/vision/TesseractTextFinder.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <stdexcept>

namespace morvane::vision {
namespace {

// What Tesseract is told of the pictures' resolution: screen text read as if printed.
constexpr int assumedResolution = 300;

// Asked by Tesseract between words: true stops the recognition.
bool cancelled(void* token, int) {
    return static_cast<const CancellationToken*>(token)->isCancelled();
}

} // namespace

struct TesseractTextFinder::State {
    tesseract::TessBaseAPI api;
    bool ready = false;
};

TesseractTextFinder::TesseractTextFinder() : state(std::make_unique<State>()) {}

TesseractTextFinder::~TesseractTextFinder() {
    if (state->ready)
        state->api.End();
}

std::vector<TextFinder::Word> TesseractTextFinder::words(const QImage& picture,
                                                         const CancellationTokenPtr& token) {
    checkCancellation(token);
    if (picture.isNull())
        return {};
    // Tesseract's OpenMP workers wait by spinning: on a machine whose cores are busy, one
    // recognition took 54 s with them and 0.7 s on the calling thread alone. Its parallel
    // sections ask for their thread counts themselves, so only making every parallel section
    // inactive keeps them on the caller. Tesseract is the process's only user of OpenMP (OpenCV
    // runs on TBB).
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI& api = state->api;
    if (!state->ready) {
        if (api.Init(nullptr, "rus+eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error("Tesseract models rus+eng cannot be loaded");
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetVariable("debug_file", "/dev/null");
        state->ready = true;
    }
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.height() < enlargedBelowHeight)
        grey = grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(assumedResolution);
    tesseract::ETEXT_DESC monitor;
    if (token) {
        monitor.cancel = &cancelled;
        monitor.cancel_this = token.get();
    }
    const int status = api.Recognize(&monitor);
    checkCancellation(token);
    std::vector<Word> found;
    if (status != 0) {
        api.Clear();
        throw std::runtime_error("Tesseract recognition failed");
    }
    const double width = grey.width();
    const double height = grey.height();
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator) {
        do {
            const std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0;
            int top = 0;
            int right = 0;
            int bottom = 0;
            if (!text || !iterator->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            found.push_back({QString::fromUtf8(text.get()).trimmed(),
                             QRectF(left / width, top / height, (right - left) / width,
                                    (bottom - top) / height),
                             iterator->Confidence(tesseract::RIL_WORD) / 100.0});
        } while (iterator->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return found;
}

} // namespace morvane::vision
