#pragma once

#include <QString>

#include <optional>

namespace morvane {

// What of the editor's outside needs this computer has. Every location is an absolute path;
// an absent one was not found.
struct MachineSetupStatus {
    // An `ffmpeg` that ran "-version" and ended with code 0.
    std::optional<QString> ffmpeg;
    // An `ffprobe` that ran "-version" and ended with code 0.
    std::optional<QString> ffprobe;
    // A system Python 3.11 or 3.12 ("python3.12", "python3.11" or "python3"); looked for only
    // when no speech runtime was found.
    std::optional<QString> python;
    // The Python of a speech runtime that inspection accepted.
    std::optional<QString> runtime;
    // Inspection found a complete model folder.
    bool modelsReady = false;
    // That model folder.
    std::optional<QString> models;

    bool operator==(const MachineSetupStatus&) const = default;

    bool mediaReady() const { return ffmpeg && ffprobe; }
    bool gigaReady() const { return runtime && modelsReady; }
    bool allReady() const { return mediaReady() && gigaReady(); }
    // The set-up installs the speech parts only: the video tools come from the system's
    // packages.
    bool canInstall() const { return mediaReady(); }
};

} // namespace morvane
