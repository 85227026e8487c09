#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

class BaseMediaImportEditing;

class BaseTimelineSpanOverlay;
class BoundaryHandle;
class EditorViewModel;
class KeyframeLane;
class MainStripLayers;
class TimelineInputView;

// The band of the main track, as wide as the zoomed content and 68.8 points high. Its layers,
// bottom to top: the waveform strip (when it shows), the input layer that scrubs and selects
// the part under the playhead, the painted passive layers (the scene boundaries among them),
// the parts' tags and trim grips, the
// keyframe lane (under the tags over the waveform, over them over thumbnails), and the IN and
// OUT handles. Disabled as a whole while the editor is busy.
class MainStripView : public QWidget {
    Q_OBJECT
public:
    MainStripView(EditorViewModel& model, BaseMediaImportEditing& imports,
                  QWidget* parent = nullptr);

    // Reads the model and lays every layer out at the current width.
    void refresh();
    void setShowsKeyframes(bool shows);
    // The waveform strip shown instead of the thumbnails while `showsWaveform` says so.
    void setPrimaryAudioStrip(QWidget* strip, std::function<bool()> showsWaveform);
    bool showsWaveform() const;
    // The start times of the smart layout's scenes in order, read at every refresh; a dashed
    // line marks each start but the first.
    void setSceneStarts(std::function<std::vector<double>()> starts);

    TimelineInputView& input() { return *inputLayer; }
    MainStripLayers& layers() { return *painted; }
    BaseTimelineSpanOverlay& spans() { return *overlay; }
    KeyframeLane& keyframeLane() { return *keyframes; }
    BoundaryHandle& inHandle() { return *inBoundary; }
    BoundaryHandle& outHandle() { return *outBoundary; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrub(double fraction);
    void focusSelection();
    void restack();

    EditorViewModel& model;
    QPointer<QWidget> audioStrip;
    std::function<bool()> waveformShown;
    std::function<std::vector<double>()> sceneStarts;
    TimelineInputView* inputLayer;
    MainStripLayers* painted;
    BaseTimelineSpanOverlay* overlay;
    KeyframeLane* keyframes;
    BoundaryHandle* inBoundary;
    BoundaryHandle* outBoundary;
    bool keyframesShown = true;
    bool stackedForWaveform = false;
    // IN or OUT when its handle's drag began; set while that drag runs.
    std::optional<double> inDragStart;
    std::optional<double> outDragStart;
};

} // namespace morvane
