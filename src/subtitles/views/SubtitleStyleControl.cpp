/*
 * Carries an edit from the style on show to the editor and back into the widgets.
 */
#include "subtitles/views/SubtitleStyleControl.h"

#include "subtitles/editing/SubtitleEditing.h"

namespace morvane {

SubtitleStyleControl::SubtitleStyleControl(SubtitleEditing& editing, QWidget* parent)
    : QWidget(parent), subtitles(editing) {}

void SubtitleStyleControl::setStyle(const SubtitleStyle& style) {
    shown = style;
    showStyle(style);
}

void SubtitleStyleControl::change(const std::function<void(SubtitleStyle&)>& edit) {
    SubtitleStyle changed = shown;
    edit(changed);
    subtitles.setSubtitleStyle(changed);
    const std::optional<SubtitleTrack>& track = subtitles.selectionSubtitles();
    // Without a selected track the last shown style is put back, which also undoes what the user
    // just set in the widget.
    setStyle(track ? track->style : shown);
}

void SubtitleStyleControl::scrubbing(bool began) {
    if (began)
        subtitles.beginSubtitleStyleDrag();
    else
        subtitles.endSubtitleStyleDrag();
}

} // namespace morvane
