#include "platform/av/PcmAudioWriter.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace morvane::av {

namespace {

// FFmpeg's codes for the system's errors are the negated errno values; its own are tags far
// outside that range.
int systemError(int code) {
    const int number = AVUNERROR(code);
    return number > 0 && number < 4096 ? number : 0;
}

} // namespace

AudioWriteError::AudioWriteError(QString path, int code)
    : MediaError(Case::writingFailed, std::move(path), ffmpegText(code)),
      number(systemError(code)) {}

void PcmAudioWriter::OutputDeleter::operator()(AVFormatContext* context) const {
    if (context->pb)
        avio_closep(&context->pb);
    avformat_free_context(context);
}

PcmAudioWriter::PcmAudioWriter(const QString& path, const char* formatName)
    : file(path), packet(av_packet_alloc()) {
    const QByteArray name = path.toUtf8();
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, formatName, name.constData()));
    format.reset(raw);
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    if (!stream || !packet)
        check(AVERROR(ENOMEM));
    stream->time_base = AVRational{1, sampleRate};
    AVCodecParameters& parameters = *stream->codecpar;
    parameters.codec_type = AVMEDIA_TYPE_AUDIO;
    parameters.codec_id = AV_CODEC_ID_PCM_F32LE;
    parameters.format = AV_SAMPLE_FMT_FLT;
    parameters.sample_rate = sampleRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    check(av_channel_layout_copy(&parameters.ch_layout, &stereo));
    parameters.bits_per_coded_sample = 32;
    parameters.block_align = channels * int(sizeof(float));
    parameters.bit_rate = std::int64_t(sampleRate) * parameters.block_align * 8;
    check(avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE));
    check(avformat_write_header(format.get(), nullptr));
}

void PcmAudioWriter::check(int code) const {
    if (code < 0)
        throw AudioWriteError(file, code);
}

void PcmAudioWriter::write(const float* samples, std::int64_t frameCount) {
    if (frameCount <= 0)
        return;
    // The caller's samples as they are: the muxer copies them out before returning.
    av_packet_unref(packet.get());
    packet->data = reinterpret_cast<uint8_t*>(const_cast<float*>(samples));
    packet->size = int(frameCount * channels * std::int64_t(sizeof(float)));
    packet->stream_index = 0;
    packet->pts = av_rescale_q(written, AVRational{1, sampleRate}, format->streams[0]->time_base);
    packet->dts = packet->pts;
    packet->duration =
        av_rescale_q(frameCount, AVRational{1, sampleRate}, format->streams[0]->time_base);
    const int code = av_write_frame(format.get(), packet.get());
    packet->data = nullptr;
    packet->size = 0;
    check(code);
    written += frameCount;
}

void PcmAudioWriter::writeSilence(std::int64_t frameCount) {
    constexpr std::int64_t block = sampleRate;
    const std::size_t wanted = std::size_t(std::min(frameCount, block)) * channels;
    if (silence.size() < wanted)
        silence.assign(wanted, 0.0f);
    while (frameCount > 0) {
        const std::int64_t count = std::min(frameCount, std::int64_t(silence.size()) / channels);
        write(silence.data(), count);
        frameCount -= count;
    }
}

void PcmAudioWriter::finish() {
    if (finished)
        return;
    check(av_write_trailer(format.get()));
    check(format->pb->error);
    check(avio_closep(&format->pb));
    finished = true;
}

} // namespace morvane::av
