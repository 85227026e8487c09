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
    SpeechRuntimeSettings settings;
    settings.uvReleaseAddress = object.value(QLatin1String("uvReleaseAddress")).toString();
    settings.uvChecksum =
        object.value(QLatin1String("uvChecksum")).toObject().value(architecture).toString();
    settings.requirements =
        object.value(QLatin1String("requirements")).toObject().value(architecture).toString();
    settings.modelBaseAddress = object.value(QLatin1String("modelBaseAddress")).toString();
    settings.checkpointMD5 = object.value(QLatin1String("checkpointMD5")).toString();
    settings.tokenizerSHA256 = object.value(QLatin1String("tokenizerSHA256")).toString();
    return settings;
}

} // namespace morvane
