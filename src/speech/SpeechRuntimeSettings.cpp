#include "speech/SpeechRuntimeSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace morvane {

namespace {

// The name under which the settings list this build's uv archive.
#if defined(__x86_64__)
constexpr QLatin1StringView architecture("x86_64");
#elif defined(__aarch64__)
constexpr QLatin1StringView architecture("aarch64");
#else
#error "the speech runtime's set-up knows no uv release for this processor"
#endif

} // namespace

SpeechRuntimeSettings SpeechRuntimeSettings::compiledIn() {
    QFile resource(QStringLiteral(":/morvane/SpeechRuntime.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return fromJson(resource.readAll());
}

SpeechRuntimeSettings SpeechRuntimeSettings::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    SpeechRuntimeSettings settings;
    settings.uvReleaseAddress = object.value(QLatin1String("uvReleaseAddress")).toString();
    settings.uvChecksum =
        object.value(QLatin1String("uvChecksum")).toObject().value(architecture).toString();
    settings.modelBaseAddress = object.value(QLatin1String("modelBaseAddress")).toString();
    settings.checkpointMD5 = object.value(QLatin1String("checkpointMD5")).toString();
    settings.tokenizerSHA256 = object.value(QLatin1String("tokenizerSHA256")).toString();
    return settings;
}

} // namespace morvane
