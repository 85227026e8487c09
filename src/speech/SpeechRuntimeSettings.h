#pragma once

#include <QByteArray>
#include <QString>

namespace morvane {

// What the speech runtime's set-up downloads and the digests it expects, fixed by the maker for
// each build ("SpeechRuntime.json", compiled in). An empty value means the build was not given
// it: whatever needs that value refuses before any request
// (GigaAMSetupError::unconfiguredBuild).
struct SpeechRuntimeSettings {
    // The folder of the uv release files; the archive's name is appended.
    QString uvReleaseAddress;
    // SHA-256 of the uv release archive for this build's processor architecture, lower-case hex.
    QString uvChecksum;
    // The folder of the published model files, ending in "/"; a file's name is appended.
    QString modelBaseAddress;
    // MD5 of the checkpoint, lower-case hex.
    QString checkpointMD5;
    // SHA-256 of the tokenizer, lower-case hex.
    QString tokenizerSHA256;

    bool operator==(const SpeechRuntimeSettings&) const = default;

    // The settings compiled into the program.
    static SpeechRuntimeSettings compiledIn();

    // Reads the resource's JSON form; "uvChecksum" is an object keyed by architecture
    // ("x86_64", "aarch64"), of which this build's entry is taken. A missing key, a value that
    // is not text, or text that is not JSON leaves the values empty.
    static SpeechRuntimeSettings fromJson(const QByteArray& json);
};

} // namespace morvane
