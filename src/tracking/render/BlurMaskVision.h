#pragma once

#include "platform/CancellationToken.h"
#include "platform/vision/ForegroundInstances.h"
#include "platform/vision/TextFinder.h"

#include <QByteArray>
#include <QHash>
#include <QImage>

#include <memory>
#include <vector>

namespace morvane {

// The vision one mask analysis works with: its foreground finder and its text finder. Words are
// remembered per crop within the analysis, so a crop that repeats byte for byte (the same text
// on screen for minutes) is read once and masked the same way. One thread at a time.
class BlurMaskVision {
public:
    BlurMaskVision(std::unique_ptr<vision::ForegroundInstances> foreground,
                   std::unique_ptr<vision::TextFinder> text);

    vision::ForegroundInstances& foreground() { return *foregroundFinder; }
    // The words of a crop: the finder's answer, or the one it gave for the same pixels before.
    const std::vector<vision::TextFinder::Word>& words(const QImage& crop,
                                                       const CancellationTokenPtr& token);

private:
    std::unique_ptr<vision::ForegroundInstances> foregroundFinder;
    std::unique_ptr<vision::TextFinder> textFinder;
    // By the SHA-256 of the crop's size and pixels.
    QHash<QByteArray, std::vector<vision::TextFinder::Word>> read;
};

} // namespace morvane
