#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

namespace morvane {

// What the speech runtime's set-up downloads, where from, and how each download is proven
// untouched, fixed by the maker for each build ("SpeechRuntime.json", compiled in). An empty
// value means the build was not given it: whatever needs that value refuses before any request
// (GigaAMSetupError::unconfiguredBuild).
struct SpeechRuntimeSettings {
    // The checksum word of an archive whose SHA-256 is read from the file published beside it:
    // its address followed by ".sha256", holding the digest in hex (then, optionally, blanks and
    // the archive's name).
    static constexpr QLatin1StringView publishedBeside{"published-beside"};
    // The digest word of a file for which no digest is known nor published: it is taken as the
    // HTTPS transfer delivered it, so its address must be an HTTPS one.
    static constexpr QLatin1StringView httpsOnly{"https-only"};

    // The folder of the uv release files; the archive's name is appended.
    QString uvReleaseAddress;
    // SHA-256 of the uv release archive for this build's processor architecture, lower-case hex,
    // or publishedBeside.
    QString uvChecksum;
    // The package index (its "simple" address) the runtime's pinned packages come from.
    QString packageIndex;
    // The folder of the published model files, ending in "/"; a file's name is appended.
    QString modelBaseAddress;
    // MD5 of the checkpoint, lower-case hex.
    QString checkpointMD5;
    // SHA-256 of the tokenizer, lower-case hex, or httpsOnly.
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

    // Where the runtime's downloads come from, for the user: "uv с github.com, пакеты Python с
    // pypi.org", each part left out when its address is empty.
    QString runtimeSources() const;
    // The host the model files come from ("cdn.example.org"); empty without an address.
    QString modelSource() const;
    // Everything the first set-up downloads and from where, as one Russian phrase: "около
    // 450 МБ: uv с github.com, пакеты Python с pypi.org и модель с cdn.example.org".
    QString downloadSummary() const;

    // Reads the resource's JSON form, whose keys are the fields' names. "uvChecksum" is text, or
    // an object keyed by architecture ("x86_64", "aarch64") of which this build's entry is taken.
    // A missing key, a value that is not text, or text that is not JSON leaves the values empty.
    static SpeechRuntimeSettings fromJson(const QByteArray& json);
};

} // namespace morvane
