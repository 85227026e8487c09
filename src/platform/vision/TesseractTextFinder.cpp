#include "platform/vision/TesseractTextFinder.h"

#include "platform/image/OpenCvImage.h"

#include <omp.h>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdint>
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

QImage TesseractTextFinder::page(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat source = image::constMatOf(grey);
    // Strokes are what is thinner than a stroke square and darker (on a light background) or
    // lighter (on a dark one) than around it; the edges and corners of filled boxes and bars
    // are not.
    const cv::Mat square =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(strokeSquare, strokeSquare));
    cv::Mat darker;
    cv::Mat lighter;
    cv::morphologyEx(source, darker, cv::MORPH_BLACKHAT, square);
    cv::morphologyEx(source, lighter, cv::MORPH_TOPHAT, square);
    cv::Mat background;
    cv::medianBlur(source, background, backgroundSide);
    cv::Mat contrast = darker.clone();
    lighter.copyTo(contrast, background < 128);
    // What differs too little is the picture's grain.
    contrast.setTo(0, contrast < faintContrast);
    // Ruled lines, the frames of input boxes and buttons: thin ink that runs straight for longer
    // than a letter's stroke, taken out with a pixel around them and with the bits of ink
    // left touching them (the rounded corners of a frame).
    const cv::Mat ink = contrast > 0;
    cv::Mat rules = cv::Mat::zeros(ink.size(), CV_8U);
    for (const auto& [along, across] :
         {std::pair{cv::Size(ruleLength, 1), cv::Size(1, thickStroke)},
          std::pair{cv::Size(1, ruleLength), cv::Size(thickStroke, 1)}}) {
        cv::Mat straight;
        cv::morphologyEx(ink, straight, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, along));
        cv::Mat thick;
        cv::morphologyEx(straight, thick, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, across));
        rules |= straight & ~thick;
    }
    cv::dilate(rules, rules, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    cv::Mat parts;
    cv::Mat statistics;
    cv::Mat centres;
    const int count =
        cv::connectedComponentsWithStats(ink & ~rules, parts, statistics, centres, 8, CV_32S);
    cv::Mat nearRules;
    cv::dilate(rules, nearRules, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    std::vector<std::uint8_t> leftOver(std::size_t(count), 0);
    for (int y = 0; y < parts.rows; ++y)
        for (int x = 0; x < parts.cols; ++x) {
            const int part = parts.at<int>(y, x);
            if (part > 0 && nearRules.at<std::uint8_t>(y, x) &&
                statistics.at<int>(part, cv::CC_STAT_AREA) <= ruleLength / 2)
                leftOver[std::size_t(part)] = 1;
        }
    for (int y = 0; y < parts.rows; ++y)
        for (int x = 0; x < parts.cols; ++x)
            if (leftOver[std::size_t(parts.at<int>(y, x))])
                rules.at<std::uint8_t>(y, x) = 255;
    QImage result(grey.size(), QImage::Format_Grayscale8);
    cv::Mat out = image::matOf(result);
    // Dark ink on white, its antialiased edges kept: twice the contrast, inverted.
    contrast.convertTo(out, CV_8U, -2.0, 255.0);
    out.setTo(255, rules);
    if (result.height() < enlargedBelowHeight)
        return result.scaled(result.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result;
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
    const QImage read = page(picture);
    api.SetImage(read.constBits(), read.width(), read.height(), 1, int(read.bytesPerLine()));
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
    const double width = read.width();
    const double height = read.height();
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
            const QRect ink =
                inkBounds(read, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
            if (ink.isEmpty())
                continue;
            found.push_back({QString::fromUtf8(text.get()).trimmed(),
                             QRectF(ink.x() / width, ink.y() / height, ink.width() / width,
                                    ink.height() / height),
                             iterator->Confidence(tesseract::RIL_WORD) / 100.0});
        } while (iterator->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return found;
}

QRect TesseractTextFinder::inkBounds(const QImage& page, const QRect& box) {
    const QRect area = box.intersected(page.rect());
    if (area.isEmpty())
        return {};
    // The rows holding ink, in runs: the line's letters are the run with the most ink, with the
    // marks close above it (dots, accents); what lies apart below or far above is not the word's.
    std::vector<int> rows(std::size_t(area.height()), 0);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            rows[std::size_t(y - area.top())] += line[x] < 128;
    }
    struct Run {
        int first = 0;
        int last = 0;
        int ink = 0;
    };
    std::vector<Run> runs;
    for (int row = 0; row < area.height(); ++row) {
        if (rows[std::size_t(row)] == 0)
            continue;
        if (runs.empty() || runs.back().last + 1 < row)
            runs.push_back({row, row, 0});
        runs.back().last = row;
        runs.back().ink += rows[std::size_t(row)];
    }
    if (runs.empty())
        return {};
    const auto main = std::max_element(runs.begin(), runs.end(),
                                       [](const Run& a, const Run& b) { return a.ink < b.ink; });
    int first = main->first;
    const int last = main->last;
    const int marksReach = (last - first + 1) * 2 / 5;
    for (auto above = std::make_reverse_iterator(main); above != runs.rend(); ++above)
        if (first - above->last - 1 <= marksReach)
            first = above->first;
    QRect bounds;
    for (int y = area.top() + first; y <= area.top() + last; ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x)
            if (line[x] < 128)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

} // namespace morvane::vision
