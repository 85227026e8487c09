/*
 * Reads the download settings from the JSON resource and words their sources for the user. The
 * texts are built from the hosts of the addresses, and an empty host drops its part of the phrase.
 */
#include "speech/SpeechRuntimeSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

namespace morvane {

SpeechRuntimeSettings SpeechRuntimeSettings::compiledIn() {
    QFile resource(QStringLiteral(":/morvane/SpeechRuntime.json"));
    // A resource that cannot be opened gives the same result as an empty one: all values empty.
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return fromJson(resource.readAll());
}

namespace {

// An address without a scheme has no host for QUrl: "github.com/x" is read as a path and gives an
// empty text.
QString host(const QString& address) {
    return QUrl(address).host();
}

} // namespace

QString SpeechRuntimeSettings::runtimeSources() const {
    QStringList parts;
    if (!host(uvReleaseAddress).isEmpty())
        parts << QStringLiteral("uv с ") + host(uvReleaseAddress);
    if (!host(packageIndex).isEmpty())
        parts << QStringLiteral("пакеты Python с ") + host(packageIndex);
    return parts.join(QStringLiteral(", "));
}

QString SpeechRuntimeSettings::modelSource() const {
    return host(modelBaseAddress);
}

QString SpeechRuntimeSettings::downloadSummary() const {
    QString summary = QStringLiteral("около 450 МБ");
    const QString runtime = runtimeSources();
    const QString model = modelSource();
    if (runtime.isEmpty() && model.isEmpty())
        return summary;
    // With a model host alone the phrase becomes "около 450 МБ: модель с cdn.example.org"; the " и
    // " appears when both parts are there.
    summary += QStringLiteral(": ") + runtime;
    if (!model.isEmpty())
        summary += (runtime.isEmpty() ? QString() : QStringLiteral(" и ")) +
                   QStringLiteral("модель с ") + model;
    return summary;
}

SpeechRuntimeSettings SpeechRuntimeSettings::fromJson(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    SpeechRuntimeSettings settings;
    settings.uvReleaseAddress = text("uvReleaseAddress");
    // An object without this build's architecture leaves the checksum empty, just as a missing key
    // does.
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
