#include "speech/SpeechRuntimeSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace morvane {

SpeechRuntimeSettings SpeechRuntimeSettings::compiledIn() {
    QFile resource(QStringLiteral(":/morvane/SpeechRuntime.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return fromJson(resource.readAll());
}

SpeechRuntimeSettings SpeechRuntimeSettings::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    SpeechRuntimeSettings settings;
    settings.uvReleaseAddress = text("uvReleaseAddress");
    const QJsonValue uvChecksum = object.value(QLatin1String("uvChecksum"));
    settings.uvChecksum = uvChecksum.isObject()
                              ? uvChecksum.toObject().value(architecture).toString()
                              : uvChecksum.toString();
    settings.packageIndex = text("packageIndex");
    settings.modelBaseAddress = text("modelBaseAddress");
    settings.checkpointMD5 = text("checkpointMD5");
    settings.tokenizerSHA256 = text("tokenizerSHA256");
    return settings;
}

} // namespace morvane
