/*
 * Gives tests foreground and text finders whose answers are set beforehand, and counts or records
 * what they are asked. A test's script can build its observation with labelledPicture; softMask
 * later reads the labels of that observation to decide which pixels belong to the chosen
 * instances.
 */
#include "tracking/render/ScriptedMaskVision.h"

#include <set>

namespace morvane::test {

std::optional<vision::ForegroundInstances::Observation>
ScriptedForeground::observe(const QImage& picture, const Hint& hint,
                            const CancellationTokenPtr& token) {
    if (token)
        token->checkCancellation();
    ++record->observations;
    return script(picture, hint);
}

vision::ForegroundInstances::SoftMask ScriptedForeground::softMask(const Observation& observation,
                                                                   const std::vector<int>& chosen) {
    {
        // The record may be shared by finders on several threads. The observation count is atomic,
        // but appending to the vector needs the lock.
        const std::lock_guard lock(record->mutex);
        record->chosen.push_back(chosen);
    }
    const std::set<int> wanted(chosen.begin(), chosen.end());
    float value = 1;
    if (!values.empty()) {
        // One value is used up per call, even when `shadesByLabel` makes the mask ignore it. With
        // values {0.5}, the first mask has 0.5 on the chosen labels and the second has 1.
        value = values.front();
        values.pop_front();
    }
    SoftMask mask{observation.labels.width(), observation.labels.height(), {}};
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            // Reads one byte per pixel, so the labels must be in an 8-bit format such as
            // labelledPicture makes.
            const int label = observation.labels.constScanLine(y)[x];
            // A label that is not chosen gives 0 in both modes. With `shadesByLabel`, a chosen
            // label 51 gives 0.2.
            mask.values.push_back(!wanted.count(label) ? 0.0f
                                  : shadesByLabel      ? float(label) / 255.0f
                                                       : value);
        }
    return mask;
}

vision::ForegroundInstances::Observation
labelledPicture(const QImage& picture, const std::function<int(int x, int y)>& labelAt) {
    vision::ForegroundInstances::Observation observation;
    observation.area = picture.rect();
    observation.labels = QImage(picture.size(), QImage::Format_Grayscale8);
    bool used[256] = {};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int label = labelAt(x, y);
            observation.labels.scanLine(y)[x] = uchar(label);
            // Masked the same way as the byte stored above, so a label of 256 counts as 0 in both
            // places.
            used[label & 255] = true;
        }
    // Starts at 1 because 0 marks pixels of no instance. The instances come out in ascending
    // order, without duplicates.
    for (int label = 1; label < 256; ++label)
        if (used[label])
            observation.instances.push_back(label);
    observation.guide = picture;
    return observation;
}

std::vector<vision::TextFinder::Word> ScriptedText::words(const QImage&,
                                                          const CancellationTokenPtr& token) {
    if (token)
        token->checkCancellation();
    ++*calls;
    return answer;
}

} // namespace morvane::test
