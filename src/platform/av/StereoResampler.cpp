/*
 * Sets up libswresample for 48 kHz packed float stereo and runs decoded frames through it. One
 * context serves a whole stream, since it holds samples back between calls; a last call without a
 * frame drains them.
 */
#include "platform/av/StereoResampler.h"

#include "platform/av/MediaError.h"

namespace morvane::av {

ResampleContextPtr openStereoResampler(const AVFrame& frame, const QString& path) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, 48000,
                        const_cast<AVChannelLayout*>(&frame.ch_layout),
                        AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
    ResampleContextPtr resampler(raw);
    if (resampler && frame.ch_layout.nb_channels == 1) {
        // Mono sounds on both sides at its own level.
        const double matrix[2] = {1.0, 1.0};
        // Two output rows of one input channel, hence a stride of 1. The matrix must be set before
        // swr_init, which builds the mixing from it.
        swr_set_matrix(resampler.get(), matrix, 1);
    }
    if (!resampler || swr_init(resampler.get()) < 0)
        throw MediaError(MediaError::Case::decodingFailed, path,
                         QStringLiteral("unsupported sample format"));
    return resampler;
}

int convertToStereo(SwrContext* resampler, const AVFrame* frame, std::vector<float>& chunk,
                    const QString& path) {
    // An upper bound in frames, held-back samples included: an estimate of 1024 gives a capacity
    // of 1056 and 2112 floats.
    const int capacity = int(swr_get_out_samples(resampler, frame ? frame->nb_samples : 0)) + 32;
    if (chunk.size() < std::size_t(capacity) * 2)
        chunk.resize(std::size_t(capacity) * 2);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(chunk.data())};
    const int converted =
        swr_convert(resampler, planes, capacity,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                    frame ? frame->nb_samples : 0);
    if (converted < 0)
        throw MediaError(MediaError::Case::decodingFailed, path, MediaError::ffmpegText(converted));
    // The chunk never shrinks here, so only this count tells how much of it is new.
    return converted;
}

} // namespace morvane::av
