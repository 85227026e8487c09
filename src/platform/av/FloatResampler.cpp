/*
 * Wraps one libswresample context with packed float and the same channel layout on both sides, so
 * that only the rate changes. The constructor opens the context or throws; convert() then feeds it
 * block by block, and flush() is convert() without input. Blocks must come in stream order, since
 * the context carries samples over from one to the next.
 */
#include "platform/av/FloatResampler.h"

#include "platform/av/MediaError.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <climits>

namespace morvane::av {

FloatResampler::FloatResampler(int channels, int inputRate, int outputRate)
    : channelCount(channels) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    // Counts or rates of zero or less skip the allocation and become EINVAL, which the throw below
    // reports like the library's own errors.
    const int made = channels > 0 && inputRate > 0 && outputRate > 0
                         ? swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, outputRate,
                                               &layout, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr)
                         : AVERROR(EINVAL);
    context.reset(raw);
    av_channel_layout_uninit(&layout);
    const int opened = made < 0 || !context ? made : swr_init(context.get());
    if (opened < 0)
        throw MediaError(MediaError::Case::decodingFailed, {}, MediaError::ffmpegText(opened));
}

std::int64_t FloatResampler::convert(const float* input, std::int64_t frames,
                                     std::vector<float>& output) {
    // The library counts frames in int, so a larger block is refused before the casts below.
    if (frames > INT_MAX / 4)
        throw MediaError(MediaError::Case::decodingFailed, {},
                         MediaError::ffmpegText(AVERROR(EINVAL)));
    // An upper bound in frames, counting what the context still holds, plus some spare. The buffer
    // only grows, so its size says nothing about the result: callers must go by the returned
    // count.
    const int capacity = swr_get_out_samples(context.get(), int(frames)) + 32;
    if (output.size() < std::size_t(capacity) * std::size_t(channelCount))
        output.resize(std::size_t(capacity) * std::size_t(channelCount));
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(output.data())};
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(input)};
    // A null source tells swr_convert that the input has ended, which makes it hand out the
    // samples it held back.
    const int converted =
        swr_convert(context.get(), planes, capacity, input ? source : nullptr, int(frames));
    if (converted < 0)
        throw MediaError(MediaError::Case::decodingFailed, {}, MediaError::ffmpegText(converted));
    return converted;
}

std::int64_t FloatResampler::flush(std::vector<float>& output) {
    return convert(nullptr, 0, output);
}

} // namespace morvane::av
