#pragma once

#include "core/SubjectBox.h"
#include "media/VideoMediaOverlay.h"
#include "reframe/SmartFitMode.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace morvane {

// One opening of the panel crop editor, in which the user draws the source region of a smart
// panel (or the crop of an inserted media) on a still frame. What the editor opened with is
// fixed for the life of the value; where the result applies may change while it is open.
class SmartPanelEditSession {
public:
    SmartPanelEditSession(QUuid panelID, QImage image, SubjectBox source, SmartFitMode fit,
                          double zoom)
        : sessionID(QUuid::createUuid()), editedPanelID(panelID), frame(std::move(image)),
          openingSource(source), openingFit(fit), openingZoom(zoom) {}

    const QUuid& id() const { return sessionID; }
    const QUuid& panelID() const { return editedPanelID; }
    // The still frame under the draft region.
    const QImage& image() const { return frame; }
    const SubjectBox& source() const { return openingSource; }
    SmartFitMode fit() const { return openingFit; }
    double zoom() const { return openingZoom; }

    // The sheet's title; absent, the block's.
    std::optional<QString> title;
    // The panel's block of the result frame, to preview the result in its shape, and that
    // frame's width ÷ height (a 9:16 smart layout's unless the session says otherwise).
    SubjectBox destination{0, 0, 1, 1};
    double resultAspect = 9.0 / 16.0;
    // Seconds: the frame's time, at which the panel is re-based on the new region.
    double time = 0;
    // Where the change applies, in the editor's words.
    QString scopeDescription = QStringLiteral("на всём выбранном диапазоне");
    // File path → source identity of every file behind the frame when the editor opened: the
    // result is refused when one of them changed meanwhile.
    std::map<QString, QString> importedSourceIdentities;
    // The webcam piece whose picture is shown when the panel shows the webcam.
    std::optional<VideoMediaOverlay> webcamSource;

private:
    QUuid sessionID;
    QUuid editedPanelID;
    QImage frame;
    SubjectBox openingSource;
    SmartFitMode openingFit;
    double openingZoom;
};

} // namespace morvane
