// LayoutObjects: grid levels to positions in inches. Horizontal levels are bands stacked from the
// top down; vertical levels are groups of columns running left to right inside a band; an
// object type's MaxItemsInRow says how many objects stand in one column of a group. The drawing
// is centred vertically on the paper and y is turned to count upwards from the bottom.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "canvas/diagram_drawer.h"

namespace qorva::canvas {

namespace {

// Bookkeeping of one column group (vertical level), kept across bands: only the count is reset
// for each band, so a group without objects in a band keeps the edges of its last band.
// 64-bit, so that no description can overflow the running edges.
struct LevelSlot {
    std::int64_t verticalLevel = 0;
    std::int64_t horizontalLevel = 0;
    std::int64_t count = 0;
    std::int64_t perColumn = 0;
    std::int64_t startX = 1;
    std::int64_t startY = 0;
    std::int64_t endX = 0;
    std::int64_t endY = 0;
};

std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int DiagramDrawer::LayoutObjects(DiagramModel& model) {
    return LayoutObjects(model, document_ ? document_->paperHeight() : 0.0);
}

int DiagramDrawer::LayoutObjects(DiagramModel& model, double paperHeight) {
    const std::int32_t bandCount = model.documentInfo.horizontalLevels;
    const std::int32_t groupCount = model.documentInfo.verticalLevels;
    usedWidth = 0;
    usedHeight = 0;
    if (bandCount < 1 || bandCount > kMaxLevels || groupCount < 1 || groupCount > kMaxLevels) return 1;
    const std::int64_t sx = xStep, sy = yStep;

    // The objects of each band in model order; an object outside the grid joins no band and is
    // left unplaced.
    std::vector<std::vector<DiagramObject*>> bands(static_cast<std::size_t>(bandCount));
    for (DiagramObject& o : model.objects) {
        o.placed = false;
        if (o.horizontalLevel >= 0 && o.horizontalLevel < bandCount && o.verticalLevel >= 0 &&
            o.verticalLevel < groupCount)
            bands[static_cast<std::size_t>(o.horizontalLevel)].push_back(&o);
    }

    std::vector<LevelSlot> slots(static_cast<std::size_t>(groupCount));
    std::vector<std::vector<DiagramObject*>> bySlot(static_cast<std::size_t>(groupCount));
    std::int64_t cursorY = sy, totalHeight = 0, maxX = 0, maxY = 0;

    for (std::int32_t h = 0; h < bandCount; ++h) {
        const auto& band = bands[static_cast<std::size_t>(h)];
        if (band.empty()) continue;  // an empty band takes no room
        for (auto& s : slots) s.count = 0;
        for (auto& list : bySlot) list.clear();
        for (DiagramObject* o : band) {
            LevelSlot& s = slots[static_cast<std::size_t>(o->verticalLevel)];
            ++s.count;
            s.horizontalLevel = h;
            s.verticalLevel = o->verticalLevel;
            const std::int32_t perColumn = o->maxItemsInRow();
            s.perColumn = perColumn > 0 ? perColumn : 5;  // the last object of the group decides
            s.startY = cursorY;
            bySlot[static_cast<std::size_t>(o->verticalLevel)].push_back(o);
        }

        std::int64_t bandHeight = 0, previousEnd = 1, bandEnd = 1;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            LevelSlot& s = slots[k];
            // A group that has never held an object takes no room: the next group starts where
            // the last filled one ends, not back at the left edge on top of the first group.
            if (k > 0 && slots[k - 1].endX != 0) previousEnd = slots[k - 1].endX;
            if (s.perColumn == 0) s.perColumn = 5;
            if (s.count > 0) {
                const std::int64_t m = s.perColumn;
                // The group before may have kept the edges of an earlier band, which can end inside
                // a group this band has already filled further left: the group starts past every
                // group of its band, so that no object stands on another.
                const std::int64_t start = std::max(previousEnd, bandEnd);
                s.startX = start;
                s.startY = cursorY;
                s.endX = start + sx * (s.count / m + 2);
                s.endY = cursorY + sy * std::min(s.count, m);
                bandEnd = s.endX;
            }
            bandHeight = std::max(bandHeight, s.endY - s.startY);
        }
        cursorY += bandHeight;

        const std::size_t firstSlot = static_cast<std::size_t>(band.front()->verticalLevel);
        for (std::size_t k = 0; k < slots.size(); ++k) {
            const LevelSlot& s = slots[k];
            if (s.count <= 0) continue;
            const std::int64_t m = s.perColumn;
            std::int64_t full = (s.count / m) * m, rest = s.count - full, x = s.startX, y = s.startY;
            auto record = [&] {
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            };
            // The extent counts the slot's state at every object of the band; objects of other
            // groups before this group's first object see its starting corner.
            if (firstSlot != k) record();
            for (DiagramObject* o : bySlot[k]) {
                if (full > 0) {
                    o->x = static_cast<float>(x);
                    o->y = static_cast<float>(y);
                    o->placed = true;
                    --full;
                    y += sy;
                    if (y == s.endY) {  // the column is complete
                        x += sx;
                        y = s.startY;
                    }
                } else {
                    if (full == 0) {  // the last, partial column is moved down to the middle
                        y += ((s.endY - s.startY) - sy * rest) / 2;
                        full = -1;
                    }
                    if (rest > 0) {
                        o->x = static_cast<float>(x);
                        o->y = static_cast<float>(y);
                        o->placed = true;
                        --rest;
                        y += sy;
                    }
                }
                record();
            }
        }
        totalHeight += bandHeight;
    }
    usedWidth = saturate32(maxX);
    usedHeight = saturate32(maxY);

    const double offset = static_cast<double>(static_cast<std::int64_t>((paperHeight - static_cast<double>(totalHeight)) * 0.5));
    for (DiagramObject& o : model.objects)
        o.y = static_cast<float>(paperHeight - (offset + static_cast<double>(o.y)) + static_cast<double>(sy));
    return 0;
}

}  // namespace qorva::canvas
