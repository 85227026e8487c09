#pragma once

#include "platform/DescribedError.h"

#include <QString>

#include <cstdint>

namespace morvane {

// The editor's own failures, each with one fixed Russian sentence for the user. Two cases carry
// values: missingTool (the program's name) and processFailed (program, exit status and its
// standard-error text, whose known causes have sentences of their own). Cancellation of a task is
// CancelledError, which never reaches an alert; the `cancelled` case only keeps its message for the
// few places that show it.
class MorvaneError : public DescribedError {
public:
    enum class Case {
        missingTool,
        processFailed,
        unsupportedFile,
        videoNotPlayable,
        invalidRange,
        outputMatchesInput,
        cancelled,
        malformedProbeOutput,
        noKeyframes,
        invalidProject,
        noAudioTrack,
        frameUnavailable,
        blurMaskNotReady,
        textTrackingNotReady,
        foregroundMaskNotReady,
        mixedJoinedMedia,
    };

    // A case without values. missingTool and processFailed are made by their own functions.
    explicit MorvaneError(Case errorCase);

    static MorvaneError missingTool(QString toolName);
    static MorvaneError processFailed(QString tool, std::int32_t code, QString standardError);

    Case errorCase() const { return which; }
    // missingTool: the program's name; processFailed: the program that failed.
    const QString& tool() const { return toolName; }
    std::int32_t code() const { return exitCode; }
    const QString& message() const { return standardError; }

    // processFailed: the cause its program's words tell, where they tell one, in its own
    // sentence (a full disk, a stream no codec reads or no container takes, an input that is no
    // readable media); else "<program> завершился с кодом N." and the words themselves.
    QString errorDescription() const override;
    // processFailed on a full disk or a spent quota.
    int refusedWrite() const override;
    // processFailed told by its cause: the program's status and words.
    QString details() const override;

    bool operator==(const MorvaneError& other) const;

    // The part of a failed program's standard error that its message shows: trimmed of white
    // space and line breaks first, then its last `limit` characters (grapheme clusters).
    static constexpr int processMessageLimit = 3500;
    static QString processMessageTail(const QString& standardError);

private:
    Case which;
    QString toolName;
    std::int32_t exitCode = 0;
    QString standardError;
};

} // namespace morvane
