#pragma once

#include "Models/SceneStore.h"

namespace corvanta {

// What a layout read from a file is given before the program uses it. A hand edit or a damaged
// file can hold one application thousands of times, or thousands of entries on one page; each
// repeat and each cell costs the grid, the icon cache and every merge, at every start.
struct LayoutRepair {
    qsizetype repeatsDropped = 0; // entries and folder members dropped as repeats
    qsizetype entriesMoved = 0;   // entries moved off crowded pages onto pages of their own

    bool changed() const { return repeatsDropped > 0 || entriesMoved > 0; }
    LayoutRepair& operator+=(const LayoutRepair& other);
};

// An application (see AppItem::identity()) keeps its first place among the pages' entries and its
// first place within a folder; its later entries, and its later members of the same folder, are
// dropped. An application both on a page and in a folder stays in both: the edits know that case.
// A page holding more than `capacity` entries keeps the first `capacity`; the rest follow on new
// pages right after it, in order.
LayoutRepair repairLayout(TilehallLayout& layout, qsizetype capacity);

// The second half of the repair, also what ends every change of the running layout that can fill a
// page (a smaller grid, a drop, a drag out of a folder): a page holding more than `capacity`
// entries keeps the first `capacity` (and its id); the rest follow on new pages right after it, in
// order. Gives the number of entries moved.
qsizetype splitCrowdedPages(TilehallLayout& layout, qsizetype capacity);

} // namespace corvanta
