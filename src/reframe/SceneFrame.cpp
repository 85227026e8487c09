/*
 * Extracts the people's boxes in their stored order, so boxes[k] belongs to people[k].
 */
#include "reframe/SceneFrame.h"

namespace morvane {

std::vector<SubjectBox> SceneFrame::peopleBoxes() const {
    std::vector<SubjectBox> boxes;
    boxes.reserve(people.size());
    for (const ScenePerson& person : people)
        boxes.push_back(person.box);
    return boxes;
}

} // namespace morvane
