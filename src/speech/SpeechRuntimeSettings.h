#pragma once

#include <QByteArray>
#include <QLatin1StringView>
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
    // The hashed requirements of a new runtime for this build's processor architecture: a fully
    // resolved requirements text with a "--hash" for every package, docling-gigaam and its
    // pinned dependencies.
    QString requirements;
    // MD5 of the checkpoint, lower-case hex.
    QString checkpointMD5;
    // SHA-256 of the tokenizer, lower-case hex.
    QString tokenizerSHA256;

    bool operator==(const SpeechRuntimeSettings&) const = default;

    // The processor architecture of this build, as the settings and the uv releases name it.
#if defined(__x86_64__)
    static constexpr QLatin1StringView architecture{"x86_64"};
#elif defined(__aarch64__)
    static constexpr QLatin1StringView architecture{"aarch64"};
#else
#error "the speech runtime's set-up knows no uv release for this processor"
#endif

    // The settings compiled into the program.
    static SpeechRuntimeSettings compiledIn();

    // Reads the resource's JSON form; "uvChecksum" and "requirements" are objects keyed by
    // architecture ("x86_64", "aarch64"), of which this build's entries are taken. A missing key, a
    // value that is not text, or text that is not JSON leaves the values empty.
    static SpeechRuntimeSettings fromJson(const QByteArray& json);
};

} // namespace morvane
