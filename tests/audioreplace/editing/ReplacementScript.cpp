/*
 * Stands in for the analysis, stitch and reference services of a replacement model. Each installed
 * function packs its arguments into a request and passes it to a ScriptedCalls member, where it
 * waits until the test answers it by index. The two answering helpers first write a real file
 * where the model asked for it and only then report success, so the URL they hand back names a
 * finished file.
 */
#include "audioreplace/editing/ReplacementScript.h"

#include "platform/PcmFile.h"

#include <QDir>

namespace morvane::test {

void ReplacementScript::install(AudioReplacementModel& model) {
    model.locateTools = [] {
        return MediaTools{QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("/usr/bin/ffprobe")};
    };
    // Parameters without a name, the cancellation token among them, are not recorded, so a test
    // cannot inspect them.
    model.analyzer = [enter = analyses.entry()](QUrl reference, int stream, double duration,
                                                std::vector<QUrl> recordings, QString, QString,
                                                QString folder, Progress progress,
                                                CancellationTokenPtr) {
        return enter({reference, stream, duration, recordings, folder, progress});
    };
    model.renderer = [enter = stitches.entry()](AudioReplacementAnalysis analysis, QUrl output,
                                                bool fillGaps, QString, Progress progress,
                                                CancellationTokenPtr) {
        return enter({analysis, output, fillGaps, progress});
    };
    model.referenceBuilder = [enter = references.entry()](AudioReplacementContext context,
                                                          MediaTools, QString folder,
                                                          CancellationTokenPtr) {
        return enter({context, folder});
    };
}

void ReplacementScript::settleAll() {
    analyses.settleAll();
    stitches.settleAll();
    references.settleAll();
}

void ReplacementScript::buildReference(std::size_t index) {
    // The folder comes from the recorded request, so the call must have arrived before it is
    // answered. The file is closed without a single frame written.
    const QString path = QDir(references.call(index).request.folder).filePath("reference.caf");
    PcmFile::createFloatCaf(path, 48'000, 2).close();
    references.succeed(index, QUrl::fromLocalFile(path));
}

void ReplacementScript::stitch(std::size_t index, std::int64_t frames) {
    const QUrl output = stitches.call(index).request.output;
    writeWav(output.toLocalFile(), frames);
    stitches.succeed(index, output);
}

void writeWav(const QString& path, std::int64_t frames) {
    PcmFile file = PcmFile::createFloatWav(path, 48'000, 2);
    // Samples are stereo, two per frame, while write() counts frames: 480'000 frames take 960'000
    // floats and last 10 s.
    const std::vector<float> silence(std::size_t(frames) * 2, 0.0f);
    file.write(silence.data(), frames);
    file.close();
}

AudioReplacementAnalysis matchedAnalysis(const std::vector<QUrl>& recordings, double duration,
                                         double length) {
    AudioReplacementAnalysis analysis;
    analysis.duration = duration;
    for (const QUrl& url : recordings) {
        AudioReplacementFile file;
        file.url = url;
        file.sourceDuration = length;
        file.status = AudioReplacementMatch::matched;
        file.alignedStart = 0.0;
        file.confidence = 0.9;
        // Ranges count from the recording's own start, not the video's, so a test can move
        // alignedStart without touching them.
        file.activeRanges = {{0.0, length}};
        file.sourceIdentity = url.toLocalFile() + QStringLiteral("#1");
        analysis.files.push_back(file);
    }
    return analysis;
}

} // namespace morvane::test
