#pragma once

#include "platform/CowVector.h"
#include "timeline/BaseTimelineEdit.h"
#include "timeline/BaseTimelineTimeMap.h"

#include <QUuid>

#include <cstddef>
#include <optional>
#include <vector>

// Carrying the project's timed elements from the old display axis of a main-track edit to the
// new one starts here: the interval an element occupies is cut into the pieces the edit keeps.
namespace morvane::BaseTimelineRetiming {

// Two times closer than this are one instant: joined pieces, samples meeting at a cut,
// boundary keys.
inline constexpr double timeTolerance = 1e-9;

// The pieces of old display time [start, end] that the edit keeps, ascending by new start.
// Neighbours that continue each other on both axes at the same offset are one piece (it keeps
// the ids of the earlier one), so nothing is cut at a seam that the edit left whole. None for
// a non-finite or empty interval.
std::vector<BaseTimelineTimeMap> mappedPieces(const BaseTimelineEdit& edit, double start,
                                              double end);

// The edit with the same timelines and `piece` as its only map: an element re-timed through it
// yields at most one copy.
BaseTimelineEdit pieceEdit(const BaseTimelineEdit& edit, const BaseTimelineTimeMap& piece);

// The common frame of the element lists: every element is cut into its pieces under the edit,
// each piece derives one element from it (`derive(element, piece)`, none drops that piece),
// and every copy after an element's first piece gets a new id. The result keeps the input
// order, element by element.
template <class T, class Derive>
CowVector<T> eachPiece(const CowVector<T>& elements, const BaseTimelineEdit& edit,
                       Derive&& derive) {
    std::vector<T> result;
    result.reserve(elements.size());
    for (const T& element : elements) {
        std::size_t index = 0;
        for (const BaseTimelineTimeMap& piece : mappedPieces(edit, element.start, element.end)) {
            std::optional<T> copy = derive(element, piece);
            if (!copy)
                continue;
            if (index++ > 0)
                copy->id = QUuid::createUuid();
            copy->start = piece.newStart;
            copy->end = piece.newEnd;
            result.push_back(std::move(*copy));
        }
    }
    return result;
}

} // namespace morvane::BaseTimelineRetiming
