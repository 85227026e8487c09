/*
 * Passes each step of an update on to the matching prompt in UpdatePrompts. The two questions are
 * answered within the call: the prompt's return value goes straight to `reply`, so the handler
 * returns only after the reply has run. The other handlers just notify.
 */
#include "platform/update/StandardUpdateUserDriver.h"

namespace morvane {

StandardUpdateUserDriver::StandardUpdateUserDriver(UpdatePrompts prompts, QObject* parent)
    : QObject(parent), prompts(std::move(prompts)) {}

void StandardUpdateUserDriver::showUpdateFound(const UpdateFeedItem& item, const UpdateState& state,
                                               Reply reply) {
    reply(prompts.updateFound(item, state));
}

void StandardUpdateUserDriver::showUpdateNotFound() {
    prompts.information(QStringLiteral("Установлена последняя версия Тромбалки."));
}

void StandardUpdateUserDriver::showDownloadProgress(qint64 received, qint64 total) {
    prompts.progress(received, total);
}

void StandardUpdateUserDriver::showReadyToInstallAndRelaunch(Reply reply) {
    reply(prompts.readyToInstall());
}

void StandardUpdateUserDriver::showUpdaterError(const QString& message) {
    prompts.error(message);
}

// Only the progress display is closed here; nothing is cancelled.
void StandardUpdateUserDriver::dismissUpdateInstallation() {
    prompts.closeProgress();
}

} // namespace morvane
