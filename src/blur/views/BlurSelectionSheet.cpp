/*
 * Chooses and builds the dialog for one blur set-up. Without object refinement it is the panel
 * crop editor, opened on the set-up's frame and box; otherwise it is the foreground editor, opened
 * with the region's earlier object selection. Both report back to the blur editing through
 * callbacks.
 */
#include "blur/views/BlurSelectionSheet.h"

#include "blur/editing/VideoBlurEditing.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "media/SmartPanelEditSession.h"
#include "reframe/views/SmartPanelEditor.h"

#include <utility>

namespace morvane {

QDialog* BlurSelectionSheet::make(VideoBlurEditing& blur,
                                  const VideoBlurObjectSelectionSetup& setup, QWidget* parent,
                                  SubjectSelectionState::MaskService maskService) {
    const VideoForegroundSetup& frame = setup.foreground();
    const auto cancel = [&blur] { blur.cancelBlurMaskAnalysis(); };
    if (!setup.refinesObject) {
        SmartPanelEditSession session(setup.region().id, frame.image(), frame.initialBox(),
                                      SmartFitMode::fill, 1);
        session.time = frame.start();
        // The callbacks copy the set-up, so the caller's may go once this returns, but they refer
        // to the blur editing, which must outlive the dialog. A box drawn here comes without an
        // object, hence the empty selection.
        return new SmartPanelEditor(
            std::move(session), true,
            [&blur, setup](const SubjectBox& box, SmartFitMode, double) {
                blur.applyBlurObjectSelection(box, std::nullopt, setup);
            },
            cancel, parent);
    }
    VideoForegroundEditor::Options options;
    options.title = objectTitle;
    options.detail = objectDetail;
    options.actionTitle = objectAction;
    options.recognitionEnabled = true;
    options.initialSelection = setup.region().objectSelection;
    options.maskService = std::move(maskService);
    return new VideoForegroundEditor(
        frame,
        [&blur, setup](const SubjectBox& box,
                       const std::optional<VideoObjectSelection>& selection) {
            blur.applyBlurObjectSelection(box, selection, setup);
        },
        cancel, std::move(options), parent);
}

} // namespace morvane
