#pragma once

#include "subtitles/SubtitleRenderFrame.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace morvane {

// Shows the subtitle picture of one moment stretched over the whole view, which its owner
// places on the picture rectangle of the preview, so the lines cover the same part of the
// picture as in the exported video. The picture is laid out at the output size and drawn at
// most 1536 pixels on its longer side; it is drawn again only for a different frame. A frame
// that cannot be drawn shows nothing, without a message. It takes no mouse input.
class SubtitleCanvasView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumDimension = 1536;

    explicit SubtitleCanvasView(QWidget* parent = nullptr);

    void update(const SubtitleRenderFrame& frame);
    using QWidget::update;

    const QImage& image() const { return picture; }
    // How many pictures were drawn since the view was made.
    int drawCount() const { return draws; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<SubtitleRenderFrame> renderedFrame;
    QImage picture;
    int draws = 0;
};

} // namespace morvane
