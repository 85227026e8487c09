#pragma once

namespace morvane {

// What an insertion menu can add.
enum class EditorInsertionAction {
    baseInsert,     // insert into the main track
    baseReplace,    // replace a range of the main track
    mediaFile,      // an overlay from a file
    mediaClipboard, // an overlay from the clipboard
    audio,          // an audio clip
    text,           // a text overlay
    webcam,         // a webcam recording
};

} // namespace morvane
