#pragma once

#include "audioreplace/AudioReplacementAnalysis.h"
#include "audioreplace/AudioReplacementContext.h"
#include "audioreplace/editing/AudioReplacementModel.h"
#include "support/ScriptedCalls.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace morvane::test {

// The three services of a replacement model under the test's control: every call waits until
// the test answers it, and records what it was given.
class ReplacementScript {
public:
    using Progress = AudioReplacementModel::Progress;

    struct Analysis {
        QUrl reference;
        int stream = 0;
        double duration = 0;
        std::vector<QUrl> recordings;
        QString folder;
        Progress progress;
    };
    struct Stitch {
        AudioReplacementAnalysis analysis;
        QUrl output;
        bool fillGaps = false;
        Progress progress;
    };
    struct Reference {
        AudioReplacementContext context;
        QString folder;
    };

    // Installs the scripted services and tools that are always found.
    void install(AudioReplacementModel& model);
    // Ends every waiting call, so that no job outlives the test.
    void settleAll();

    // The latest call of each service.
    Analysis& lastAnalysis() { return analyses.call(analyses.count() - 1).request; }
    Stitch& lastStitch() { return stitches.call(stitches.count() - 1).request; }

    // Answers the reference build `index` with a file in the folder it was given.
    void buildReference(std::size_t index);
    // Answers the stitch `index` with a WAV of `frames` 48 kHz frames at its output.
    void stitch(std::size_t index, std::int64_t frames);

    ScriptedCalls<Analysis, AudioReplacementAnalysis> analyses;
    ScriptedCalls<Stitch, QUrl> stitches;
    ScriptedCalls<Reference, QUrl> references;
};

// A WAV of `frames` 48 kHz stereo frames of silence at `path`.
void writeWav(const QString& path, std::int64_t frames);

// An analysis of `recordings` against a `duration` s video: every recording matched at 0 with
// sound over its whole `length` s, its identity "<path>#1".
AudioReplacementAnalysis matchedAnalysis(const std::vector<QUrl>& recordings, double duration,
                                         double length);

} // namespace morvane::test
