#pragma once

#include "platform/av/Composition.h"

#include <QString>

#include <memory>

namespace morvane::VideoAudioWaveformService {

// What an asset-track read decodes: a media file, or a composition (the player's edited track)
// whose sound is read offline. Two assets are the same when they name the same file or hold the
// very same composition object.
struct Asset {
    QString path;
    std::shared_ptr<const av::Composition> composition;

    static Asset file(QString path) { return {std::move(path), nullptr}; }
    static Asset of(std::shared_ptr<const av::Composition> composition) {
        return {QString(), std::move(composition)};
    }

    bool operator==(const Asset&) const = default;
};

} // namespace morvane::VideoAudioWaveformService
