#pragma once

#include <QList>
#include <QRectF>

namespace corvanta {

// Where the page dots go in a row of a given width. While the row fits in half the width, every
// page has its 8-point dot, 8 points apart, and a click must land on the dot. Beyond that, a
// window of dots follows the current page: the first and the last page keep their dots at the two
// ends of the row, the pages around the current one fill the slots between, and the window's end
// dots shrink where more pages lie beyond them. The row then has a fixed number of slots, so its
// ends stay where they are while the user pages, and each slot takes clicks over its whole pitch.
struct PageDot {
    int page = 0;
    QRectF rect; // the dot drawn, in the row's coordinates (its top at 0)
    QRectF hit;  // where a click goes to this dot's page
};

struct PageDotsLayout {
    static constexpr double kDotSize = 8;
    static constexpr double kSpacing = 8;
    static constexpr double kPitch = kDotSize + kSpacing;
    // The share of the width a full row of dots may take before a window replaces it.
    static constexpr double kMaxSpanShare = 0.5;
    // A window has at least this many slots: two ends, two shrinking dots on each side, the page.
    static constexpr int kMinWindowSlots = 7;
    // Sizes of a window's end dots where pages lie beyond them, outermost first.
    static constexpr double kEdgeDotSizes[2] = {4, 6};

    // The dots shown, left to right.
    static QList<PageDot> dots(int pageCount, int currentPage, double width);
    // How many dots a row of `width` shows at most; a window takes this many slots (an odd number).
    static int maxSlots(double width);
};

} // namespace corvanta
