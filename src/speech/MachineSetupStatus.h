#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace morvane {

// What of the editor's outside needs this computer has. Every location is an absolute path;
// an absent one was not found.
struct MachineSetupStatus {
    // Homebrew's `brew` executable.
    std::optional<QString> brew;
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
    // The Homebrew formulae to install: none when the video tools work, else "ffmpeg", after
    // which both tools are expected.
    QStringList requiredFormulae() const;
    bool canInstall() const { return requiredFormulae().isEmpty() || brew.has_value(); }
};

} // namespace morvane
