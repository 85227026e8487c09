#pragma once

#include "platform/CowOptional.h"
#include "subtitles/SubtitleRenderFrame.h"
#include "subtitles/SubtitleTrack.h"
#include "tracking/VideoForegroundMask.h"

#include <QRectF>
#include <QSize>
#include <QWidget>

#include <optional>

namespace morvane {

struct VerticalReframe;

class SubtitleEditing;
class ForegroundEditing;

class EditorViewModel;
class SubtitleCanvasView;
class VideoTextCanvasInputView;

// Lies over the video preview (a child of the player's surface, as large as it) and shows the
// selection's subtitle line under the playhead on the rectangle where the output picture is
// shown: the source picture, the crop window of a vertical plan at that time, or the composed
// 9:16 frame of a two-halves or timed plan. Shown while the selection has picture, a track whose
// piece at the playhead has a line there and probed media facts; also in full-screen playback.
// A line with styled word blocks is drawn as its blocks, the subject in front of those behind
// it where the mask fits the picture shown. While that line is open in the typography
// inspector (and not in full-screen playback), its blocks are outlined as frames: a press
// selects a block without moving the playhead, a drag of 2 points or more moves it and a corner
// resizes it, each drag one undo step; while the editor is busy the frames show but let the
// pointer through. Elsewhere it takes no mouse input.
// The owner calls refresh() on the model's changes; redrawing happens only for a different
// picture. Shown by its owner, it stays hidden while it has no line to show, so that a picture
// playing under it repaints nothing of it.
class SubtitlePreviewOverlay : public QWidget {
    Q_OBJECT
public:
    // Without `foreground` no subject is drawn in front of the blocks.
    SubtitlePreviewOverlay(EditorViewModel& model, SubtitleEditing& subtitles,
                           QWidget* parent = nullptr, ForegroundEditing* foreground = nullptr);
    ~SubtitlePreviewOverlay() override;

    void refresh();
    void setVisible(bool visible) override;

    SubtitleCanvasView& canvas() { return *view; }
    VideoTextCanvasInputView& blockInput() { return *input; }

    // The output size of the subtitles: the vertical plan's output, else the source made even.
    static QSize renderSize(int sourceWidth, int sourceHeight,
                            const CowOptional<VerticalReframe>& plan);
    // Where the output picture lies in a view of `offered` size: the source fitted and centred,
    // then, with a vertical plan, its composed 9:16 frame or the crop window at `time` mapped
    // onto the source picture. A height of 0 counts as 1.
    static QRectF pictureRect(QSizeF offered, int sourceWidth, int sourceHeight,
                              const std::optional<VerticalReframe>& plan, double time);
    // The picture of `cue` at `time`: its content in the track's style, or for a line with
    // styled word blocks no text and the blocks' frame, laid out with `foreground` in front of
    // the blocks behind the subject.
    static SubtitleRenderFrame
    request(const SubtitleTrack& track, const SubtitleCue& cue, double time, QSize size,
            const std::optional<VideoForegroundMask>& foreground = std::nullopt);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    EditorViewModel& model;
    SubtitleEditing& subtitles;
    ForegroundEditing* foreground;
    SubtitleCanvasView* view;
    VideoTextCanvasInputView* input;
    // The owner's wish, and whether there is a line to draw (without one the overlay, its line
    // and its block layer are hidden and empty).
    bool placed = false;
    bool drawing = false;

    void showWhileDrawing(bool lineShown);
    // The block frames of `frame` over the picture rectangle, or none (no cue: runs with every
    // picture while playing without a line).
    void showBlocks(const SubtitleCue* cue, const SubtitleRenderFrame* frame, QRectF picture);
};

} // namespace morvane
