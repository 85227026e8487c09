#pragma once

#include "reframe/VerticalReframe.h"
#include "subtitles/SubtitleRenderFrame.h"
#include "subtitles/SubtitleTrack.h"

#include <QRectF>
#include <QSize>
#include <QWidget>

#include <optional>

namespace morvane {

class SubtitleEditing;

class EditorViewModel;
class SubtitleCanvasView;

// Lies over the video preview (a child of the player's surface, as large as it) and shows the
// selection's subtitle line under the playhead on the rectangle where the output picture is
// shown: the source picture, the crop window of a vertical plan at that time, or the composed
// 9:16 frame of a two-halves or timed plan. Shown while the selection has picture, a track whose
// piece at the playhead has a line there and probed media facts; also in full-screen playback.
// The owner calls refresh() on the model's changes; redrawing happens only for a different
// picture. It takes no mouse input. Shown by its owner, it stays hidden while it has no line to
// show, so that a picture playing under it repaints nothing of it.
class SubtitlePreviewOverlay : public QWidget {
    Q_OBJECT
public:
    SubtitlePreviewOverlay(EditorViewModel& model, SubtitleEditing& subtitles,
                           QWidget* parent = nullptr);

    void refresh();
    void setVisible(bool visible) override;

    SubtitleCanvasView& canvas() { return *view; }

    // The output size of the subtitles: the vertical plan's output, else the source made even.
    static QSize renderSize(int sourceWidth, int sourceHeight,
                            const std::optional<VerticalReframe>& plan);
    // Where the output picture lies in a view of `offered` size: the source fitted and centred,
    // then, with a vertical plan, its composed 9:16 frame or the crop window at `time` mapped
    // onto the source picture. A height of 0 counts as 1.
    static QRectF pictureRect(QSizeF offered, int sourceWidth, int sourceHeight,
                              const std::optional<VerticalReframe>& plan, double time);
    // The picture of `cue` at `time`: its content in the track's style, also for a line with
    // styled word blocks, which shows as its plain line.
    static SubtitleRenderFrame request(const SubtitleTrack& track, const SubtitleCue& cue,
                                       double time, QSize size);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    EditorViewModel& model;
    SubtitleEditing& subtitles;
    SubtitleCanvasView* view;
    // The owner's wish, and whether there is a line to draw.
    bool placed = false;
    bool drawing = false;

    void showWhileDrawing(bool lineShown);
};

} // namespace morvane
