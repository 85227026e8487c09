#pragma once

#include "text/VideoTextOverlay.h"

#include <QString>

#include <cstddef>
#include <span>
#include <vector>

namespace morvane {

// What the text stage's graph and its command text agree on: which texts are drawn, and the
// names of their streams and filter instances. The i-th drawn text's instances are
// "vtext_" O "_" i (its overlay), "vtext_" O "_mask" i (its glass plate's overlay),
// "vtext_" O "_blur" i and "vtext_" O "_maskblur" i (the blurs of a blur fade), O the stage's
// output label.
class VideoTextExportNames {
public:
    explicit VideoTextExportNames(const QString& outputLabel)
        : prefix(QStringLiteral("vtext_") + outputLabel + u'_') {}

    // The texts drawn over start…end, in list order: enabled, overlapping and not empty.
    static std::vector<const VideoTextOverlay*>
    visibleTexts(std::span<const VideoTextOverlay> texts, double start, double end);
    // A glass plate: the blurred video seen through the plate.
    static bool hasGlass(const VideoTextOverlay& text);
    // The filmed subject is drawn in front of it.
    static bool subjectInFront(const VideoTextOverlay& text);
    // A blur-fade entry or exit.
    static bool blurAnimates(const VideoTextOverlay& text);
    // The stage needs commands to draw it: it is re-projected or blur-fades.
    static bool needsCommands(const VideoTextOverlay& text);
    // It is moved by commands: re-projected, or tracked with geometry times.
    static bool moves(const VideoTextOverlay& text);

    // The stream the i-th text is drawn on; the next text's is its output.
    QString base(std::size_t i) const { return prefix + QStringLiteral("base%1").arg(i); }
    // The prefix of the i-th text's own streams.
    QString overlay(std::size_t i) const { return prefix + QStringLiteral("%1_").arg(i); }
    QString textInstance(std::size_t i) const { return prefix + QString::number(i); }
    QString maskInstance(std::size_t i) const { return prefix + QStringLiteral("mask%1").arg(i); }
    QString blurInstance(std::size_t i) const { return prefix + QStringLiteral("blur%1").arg(i); }
    QString maskBlurInstance(std::size_t i) const {
        return prefix + QStringLiteral("maskblur%1").arg(i);
    }

private:
    QString prefix;
};

} // namespace morvane
