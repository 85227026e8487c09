#pragma once

namespace morvane {

class PlaybackEditing;
struct EditorContext;

// Registers the transport's commands: playing in the two scopes, the shuttle, frame and keyframe
// steps, frame audio, full-screen playback and the compatible preview, with the keyboard's held
// K, the value steps, the preview cache's part of the program's life and their help lines.
void registerPlaybackCommands(PlaybackEditing& playback, EditorContext& context);

} // namespace morvane
