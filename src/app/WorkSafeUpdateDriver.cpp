/*
 * Both overrides let the base class show its prompt and replace only the callback that receives
 * the answer. The wrapped callbacks hold the driver weakly, while the original reply is copied
 * into the closure handed to the safety object, so a held install keeps what it needs to answer
 * later.
 */
#include "app/WorkSafeUpdateDriver.h"

#include <QPointer>

namespace morvane {

WorkSafeUpdateDriver::WorkSafeUpdateDriver(std::shared_ptr<UpdateInstallationSafety> safety,
                                           UpdatePrompts prompts, QObject* parent)
    : StandardUpdateUserDriver(std::move(prompts), parent), safety(std::move(safety)) {}

void WorkSafeUpdateDriver::showUpdateFound(const UpdateFeedItem& item, const UpdateState& state,
                                           Reply reply) {
    QPointer<WorkSafeUpdateDriver> self(this);
    // Read now and captured by value, since the state is only a reference and the answer may come
    // after this call returns.
    const bool installing = state.stage == UpdateState::Stage::installing;
    StandardUpdateUserDriver::showUpdateFound(
        item, state, [self, installing, reply](UpdateChoice choice) {
            // An answer that arrives after the driver is destroyed is dropped without calling
            // reply.
            if (!self)
                return;
            if (choice == UpdateChoice::install && installing)
                self->safety->performWhenSafe([reply] { reply(UpdateChoice::install); });
            else
                reply(choice);
        });
}

void WorkSafeUpdateDriver::showReadyToInstallAndRelaunch(Reply reply) {
    QPointer<WorkSafeUpdateDriver> self(this);
    StandardUpdateUserDriver::showReadyToInstallAndRelaunch([self, reply](UpdateChoice choice) {
        if (!self)
            return;
        if (choice == UpdateChoice::install) {
            self->safety->performWhenSafe([reply] { reply(UpdateChoice::install); });
        } else {
            // Cancelled before the refusal is passed on, so an install held earlier is withdrawn
            // first.
            self->safety->cancel();
            reply(choice);
        }
    });
}

} // namespace morvane
