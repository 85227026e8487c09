#pragma once

#include "platform/av/PlayerItem.h"

#include <QString>

#include <functional>
#include <memory>

namespace morvane {

class EditorActivity;
class EditorCommandRegistry;
class EditorViewModel;
class JobRegistry;
class ObservableObject;

namespace av {
class AudioOutput;
class Player;
} // namespace av

// What an editor component sees of the model: the document (the core's published state and its
// commands), the activity registry, the command registry, the jobs, the notifications its published
// values send, the player and the player's injected services. Handed to a component when the model
// builds it; every reference outlives the component.
struct EditorContext {
    using FrameAudioOutputFactory = std::function<std::unique_ptr<av::AudioOutput>()>;
    using PlayerItemFactory = std::function<std::shared_ptr<av::PlayerItem>(const QString& path)>;

    EditorViewModel& document;
    EditorActivity& activity;
    // Where the component registers its commands (EditorCommandRegistry says how).
    EditorCommandRegistry& commands;
    JobRegistry& jobs;
    ObservableObject& notifications;
    av::Player& player;
    // The output of each frame-audio snippet; none plays through the system's device.
    FrameAudioOutputFactory frameAudioOutput;
    // Makes the player item of a file; none uses the media engine's file item.
    PlayerItemFactory playerItemForFile;
};

} // namespace morvane
