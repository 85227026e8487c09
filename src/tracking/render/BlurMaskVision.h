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
    // The text finder: its answer for a crop, or the one it gave for the same pixels before.
    vision::TextFinder& text() { return *textFinder; }

private:
    class RememberingFinder : public vision::TextFinder {
    public:
        explicit RememberingFinder(std::unique_ptr<vision::TextFinder> finder);
        std::vector<Word> words(const QImage& crop, const CancellationTokenPtr& token) override;

    private:
        std::unique_ptr<vision::TextFinder> finder;
        // By the SHA-256 of the crop's size, format and pixels.
        QHash<QByteArray, std::vector<Word>> read;
    };

    std::unique_ptr<vision::ForegroundInstances> foregroundFinder;
    std::unique_ptr<RememberingFinder> textFinder;
};

} // namespace morvane
