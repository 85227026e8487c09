/*
 * Gathers assignments into one flag per topic and announces them together from a zero-delay timer.
 * The first assignment schedules announce(), and later ones before it runs only set their flags.
 */
#include "platform/ObservableObject.h"

#include <QTimer>

namespace morvane {

namespace {

// Sets the order in which the signals of one turn go out.
constexpr std::array<Topic, 4> everyTopic{Topic::document, Topic::selection, Topic::jobs,
                                          Topic::transport};

} // namespace

ObservableObject::ObservableObject(QObject* parent) : QObject(parent) {}

void (ObservableObject::*ObservableObject::signalOf(Topic topic))() {
    switch (topic) {
    case Topic::document:
        return &ObservableObject::documentChanged;
    case Topic::selection:
        return &ObservableObject::selectionChanged;
    case Topic::jobs:
        return &ObservableObject::jobsChanged;
    case Topic::transport:
        break;
    }
    return &ObservableObject::transportChanged;
}

void ObservableObject::notifyWillChange(Topic topic) {
    Q_EMIT objectWillChange();
    pending[std::size_t(topic)] = true;
    if (announcementScheduled)
        return;
    announcementScheduled = true;
    QTimer::singleShot(0, this, &ObservableObject::announce);
}

void ObservableObject::announce() {
    // What the subscribers assign while they refresh is announced in the next turn.
    const std::array<bool, 4> topics = std::exchange(pending, {});
    // Cleared before the signals, so that an assignment made by a subscriber schedules another
    // announcement.
    announcementScheduled = false;
    // Raised before the signals: subscribe() compares it with the last turn it served and would
    // otherwise skip the refresh.
    ++announcedTurns;
    for (const Topic topic : everyTopic)
        if (topics[std::size_t(topic)])
            Q_EMIT(this->*signalOf(topic))();
    Q_EMIT changed();
}

} // namespace morvane
