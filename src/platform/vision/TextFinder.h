#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

namespace morvane::vision {

// Finds the written words of a picture. One finder serves one sequence of calls at a time.
class TextFinder {
public:
    struct Word {
        QString text;
        // Normalised to the picture, origin at the top left.
        QRectF box;
        // How sure the finder is of the word, 0…1.
        double confidence = 0;
    };

    virtual ~TextFinder() = default;

    // The words in reading order. Throws what keeps it from reading (CancelledError when the
    // token fires).
    virtual std::vector<Word> words(const QImage& picture, const CancellationTokenPtr& token) = 0;
};

} // namespace morvane::vision
