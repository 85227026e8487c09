#pragma once

#include "platform/av/DeviceAudioOutput.h"

#include <QString>

#include <memory>

typedef struct pa_simple pa_simple;

namespace morvane::av {

// A sink of the PulseAudio-compatible sound server (PulseAudio itself, or PipeWire's server),
// through the server's blocking client interface. A failed write connects anew, so that a
// restarted server is found again.
class PulseAudioOutput : public DeviceAudioOutput {
public:
    // The server's sink named `sink` (its default sink when empty), or none when there is no
    // server to connect to. `description` names it in messages.
    static std::unique_ptr<PulseAudioOutput> open(const QString& sink, const QString& description);

    ~PulseAudioOutput() override;

protected:
    bool write(const void* interleaved, std::int64_t frames) override;
    std::optional<std::int64_t> heldFrames() override;
    bool recover() override;
    void discard() override;

private:
    PulseAudioOutput(pa_simple* stream, const QString& sink, const QString& description);
    static pa_simple* connect(const QString& sink);

    const QString sink;
    pa_simple* stream;
};

} // namespace morvane::av
