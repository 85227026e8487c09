#include "audio/AudioLoudnessNormalizer.h"

#include "core/MorvaneError.h"
#include "platform/Json.h"
#include "tools/DecimalText.h"
#include "tools/FFmpegExporter.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvane::AudioLoudnessNormalizer {

namespace {

MorvaneError malformed() {
    return MorvaneError(MorvaneError::Case::malformedProbeOutput);
}

void report(const std::function<void(double)>& onProgress, double value) {
    if (onProgress)
        onProgress(value);
}

// The ceiling of the peak limiter, dBFS: under the target peak by what the return to 48 kHz adds
// to a limited peak and by what the measurement's estimate of a true peak may miss.
constexpr double limiterCeiling = targetPeak - 0.3;

// Where one gain to the target loudness would take the true peak past the limiter's ceiling:
// alimiter at four times the rate, so that it sees the peaks between the samples, with 5 ms of
// look-ahead whose delay it takes back, 50 ms of release and no level of its own. A peak on the
// very first sample of a stream, which it cannot see coming, passes the ceiling.
QString peakLimiter() {
    return QStringLiteral("aresample=192000,alimiter=limit=") +
           FFmpegExporter::number(std::pow(10.0, limiterCeiling / 20)) +
           QStringLiteral(":attack=5:release=50:level=false:latency=true,aresample=48000");
}

struct Probe {
    std::vector<std::int64_t> streams;
    // The file's own length when ffprobe gives a usable one.
    std::optional<double> length;
};

Probe probed(const QByteArray& output) {
    const Json answer = Json::parse(output.begin(), output.end());
    if (!answer.is_object())
        throw malformed();
    const auto streams = answer.find("streams");
    if (streams == answer.end() || !streams->is_array())
        throw malformed();
    Probe probe;
    for (const Json& stream : *streams) {
        if (!stream.is_object())
            throw malformed();
        const auto index = stream.find("index");
        if (index == stream.end() || !index->is_number_integer())
            throw malformed();
        probe.streams.push_back(index->get<std::int64_t>());
    }
    if (const auto format = answer.find("format"); format != answer.end() && format->is_object())
        if (const auto duration = format->find("duration");
            duration != format->end() && duration->is_string())
            if (const auto value =
                    DecimalText::parse(QString::fromStdString(duration->get<std::string>()));
                value && std::isfinite(*value) && *value > 0)
                probe.length = *value;
    return probe;
}

// Ends the work with the program's own words when it failed.
void checkStatus(const ProcessResult& result, const QString& program) {
    if (result.terminationStatus != 0)
        throw MorvaneError::processFailed(QFileInfo(program).fileName(), result.terminationStatus,
                                          result.standardErrorString());
}

// The JSON object of a measurement log (between its last "{" and its last "}"), whose members
// are all texts.
Json measuredValues(const QString& measurement) {
    const qsizetype open = measurement.lastIndexOf(u'{');
    const qsizetype close = measurement.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close < open)
        throw malformed();
    const std::string text = measurement.mid(open, close - open + 1).toStdString();
    Json values = Json::parse(text);
    if (!values.is_object())
        throw malformed();
    for (const auto& [key, value] : values.items())
        if (!value.is_string())
            throw malformed();
    return values;
}

// The first pass: the measurement log of audio stream `stream` of `input` (its loudness, true
// peak, range and threshold), from which filter() is taken.
QCoro::Task<QString> measure(QString executable, QString input, std::int64_t stream,
                             double duration, std::function<void(double)> onProgress,
                             CancellationTokenPtr token) {
    const QStringList arguments{
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
        // loudnorm prints its measurement at the info level.
        QStringLiteral("info"), QStringLiteral("-progress"), QStringLiteral("pipe:1"),
        QStringLiteral("-nostats"), QStringLiteral("-i"), input, QStringLiteral("-map"),
        QStringLiteral("0:") + QString::number(stream), QStringLiteral("-af"),
        preparation + u',' + target + QStringLiteral(":print_format=json"), QStringLiteral("-f"),
        QStringLiteral("null"), QStringLiteral("-")};
    QCoro::Task<ProcessResult> measuring =
        ProcessRunner::run(executable, arguments, token, {}, duration, false, onProgress);
    const ProcessResult result = co_await std::move(measuring);
    checkStatus(result, executable);
    token->checkCancellation();
    co_return result.standardErrorString();
}

} // namespace

QString filter(const QString& measurement) {
    const Json values = measuredValues(measurement);
    const auto member = [&](const char* key) -> std::optional<QString> {
        const auto found = values.find(key);
        if (found == values.end())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };
    const bool silentLoudness = member("input_i") == QStringLiteral("-inf");
    if (silentLoudness && member("input_tp") == QStringLiteral("-inf"))
        return QStringLiteral("anull");
    if (silentLoudness)
        return target;
    const auto number = [&](const char* key) {
        const std::optional<QString> text = member(key);
        const std::optional<double> value = text ? DecimalText::parse(*text) : std::nullopt;
        if (!value || !std::isfinite(*value))
            throw malformed();
        return *value;
    };
    const double gain = targetLoudness - number("input_i");
    QString result =
        QStringLiteral("volume=") + FFmpegExporter::number(gain) + QStringLiteral("dB");
    if (number("input_tp") + gain > limiterCeiling)
        result += u',' + peakLimiter();
    return result;
}

QCoro::Task<void> normalize(QString executable, QString input, QString output, double duration,
                            std::function<void(double)> onProgress, CancellationTokenPtr token) {
    const std::optional<QString> ffprobe = ToolLocator::locateExecutable(QStringLiteral("ffprobe"));
    if (!ffprobe)
        throw MorvaneError::missingTool(QStringLiteral("ffprobe"));

    const QStringList probeArguments{QStringLiteral("-v"),
                                     QStringLiteral("error"),
                                     QStringLiteral("-select_streams"),
                                     QStringLiteral("a"),
                                     QStringLiteral("-show_entries"),
                                     QStringLiteral("stream=index:format=duration"),
                                     QStringLiteral("-of"),
                                     QStringLiteral("json"),
                                     input};
    QCoro::Task<ProcessResult> probing = ProcessRunner::run(*ffprobe, probeArguments, token);
    const ProcessResult probeResult = co_await std::move(probing);
    checkStatus(probeResult, *ffprobe);
    token->checkCancellation();
    const Probe probe = probed(probeResult.standardOutput);

    if (probe.streams.empty()) {
        if (!QFile::copy(input, output))
            throw FileSystemError(output, QStringLiteral("the file cannot be copied"));
        report(onProgress, 1.0);
        co_return;
    }

    const double length = probe.length.value_or(duration);
    const auto count = static_cast<double>(probe.streams.size());
    QStringList filters;
    for (std::size_t k = 0; k < probe.streams.size(); ++k) {
        token->checkCancellation();
        const double base = static_cast<double>(k) / count * 0.5;
        const auto progress = [onProgress, base, count](double p) {
            report(onProgress, base + p * 0.5 / count);
        };
        QCoro::Task<QString> measuring =
            measure(executable, input, probe.streams[k], length, progress, token);
        const QString measurement = co_await std::move(measuring);
        filters << filter(measurement);
    }

    const QString seconds = FFmpegExporter::number(length);
    // The input's missing presentation times are derived: a copied AVI with B-frames gives its
    // reference frames' packets none, and Matroska takes no packet without one.
    QStringList arguments{QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-progress"),
                          QStringLiteral("pipe:1"),
                          QStringLiteral("-nostats"),
                          QStringLiteral("-fflags"),
                          QStringLiteral("+genpts"),
                          QStringLiteral("-i"),
                          input,
                          QStringLiteral("-map"),
                          QStringLiteral("0:v:0?"),
                          QStringLiteral("-map"),
                          QStringLiteral("0:a"),
                          QStringLiteral("-map_metadata"),
                          QStringLiteral("-1"),
                          QStringLiteral("-map_chapters"),
                          QStringLiteral("-1"),
                          QStringLiteral("-c:v"),
                          QStringLiteral("copy"),
                          QStringLiteral("-c:a"),
                          QStringLiteral("pcm_f32le"),
                          QStringLiteral("-ar"),
                          QStringLiteral("48000"),
                          QStringLiteral("-ac"),
                          QStringLiteral("2")};
    for (qsizetype k = 0; k < filters.size(); ++k)
        arguments << QStringLiteral("-filter:a:") + QString::number(k)
                  << preparation + u',' + filters[k] + QStringLiteral(",apad=whole_dur=") +
                         seconds + QStringLiteral(",atrim=duration=") + seconds;
    arguments << output;
    const auto progress = [onProgress](double p) { report(onProgress, 0.5 + p * 0.5); };
    QCoro::Task<ProcessResult> correcting =
        ProcessRunner::run(executable, arguments, token, {}, length, false, progress);
    const ProcessResult result = co_await std::move(correcting);
    checkStatus(result, executable);
    token->checkCancellation();
    report(onProgress, 1.0);
}

} // namespace morvane::AudioLoudnessNormalizer
