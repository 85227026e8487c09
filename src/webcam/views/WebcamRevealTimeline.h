#pragma once

#include "core/WebcamReveal.h"

#include <QUuid>
#include <QWidget>

#include <map>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoMediaEditing;
class WebcamRecordingEditing;

// The lane of the webcam reveals above the media rows: one purple bar per reveal of the
// timeline. A click selects the reveal, a drag moves or trims it (only its start and end: one
// media adjustment, one undo step, playback paused), Delete removes the selected one. Holds no
// state of its own; drawn again on the document and selection topics, never on the playhead.
class WebcamRevealTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr double laneHeight = 24;
    static inline const QString icon = QStringLiteral("arrow.up.left.and.arrow.down.right");

    WebcamRevealTimeline(EditorViewModel& model, WebcamRecordingEditing& webcam,
                         VideoMediaEditing& media, QWidget* parent = nullptr);
    ~WebcamRevealTimeline() override;

    // "Камера · весь экран" for a full-frame reveal, else "Камера · NN %" (coverage in whole
    // percent, halves away from zero).
    static QString title(const WebcamReveal& reveal);

    // The bar of a reveal, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    EffectTimelineInterval* barFor(const QUuid& id);

    EditorViewModel& model;
    WebcamRecordingEditing& webcam;
    VideoMediaEditing& media;
    std::map<QUuid, EffectTimelineInterval*> bars;
};

} // namespace morvane
