#include "Views/PageDotsLayout.h"

#include <algorithm>
#include <cmath>

namespace corvanta {

namespace {

// The dot of `size` centred in slot `slot` of a row whose first slot starts at `left`.
QRectF dotInSlot(double left, int slot, double size)
{
    const double centreX = left + slot * PageDotsLayout::kPitch + PageDotsLayout::kDotSize / 2;
    const double centreY = PageDotsLayout::kDotSize / 2;
    return {centreX - size / 2, centreY - size / 2, size, size};
}

double rowLeft(int slots, double width)
{
    const double span = slots * PageDotsLayout::kPitch - PageDotsLayout::kSpacing;
    return (width - span) / 2;
}

} // namespace

int PageDotsLayout::maxSlots(double width)
{
    const double span = std::max(0.0, width) * kMaxSpanShare;
    int slots = int(std::floor((span + kSpacing) / kPitch));
    if (slots % 2 == 0)
        --slots; // the current page sits in the middle slot
    return std::max(kMinWindowSlots, slots);
}

QList<PageDot> PageDotsLayout::dots(int pageCount, int currentPage, double width)
{
    QList<PageDot> out;
    if (pageCount <= 0)
        return out;
    const int slots = maxSlots(width);
    if (pageCount <= slots) {
        const double left = rowLeft(pageCount, width);
        out.reserve(pageCount);
        for (int page = 0; page < pageCount; ++page) {
            const QRectF rect = dotInSlot(left, page, kDotSize);
            out.append({page, rect, rect});
        }
        return out;
    }

    // The run between the two end dots, centred on the current page where the ends allow.
    const int current = std::clamp(currentPage, 0, pageCount - 1);
    const int run = slots - 2;
    const int first = std::clamp(current - run / 2, 1, pageCount - 1 - run);
    const int last = first + run - 1;
    const bool moreBefore = first > 1;
    const bool moreAfter = last < pageCount - 2;
    const double left = rowLeft(slots, width);
    out.reserve(slots);
    for (int slot = 0; slot < slots; ++slot) {
        const int page = slot == 0 ? 0 : slot == slots - 1 ? pageCount - 1 : first + slot - 1;
        double size = kDotSize;
        const int fromStart = slot - 1; // 0 for the run's first dot
        const int fromEnd = slots - 2 - slot;
        if (moreBefore && fromStart >= 0 && fromStart < 2)
            size = kEdgeDotSizes[fromStart];
        if (moreAfter && fromEnd >= 0 && fromEnd < 2)
            size = kEdgeDotSizes[fromEnd];
        const QRectF rect = dotInSlot(left, slot, size);
        const QPointF centre = rect.center();
        const QRectF hit(centre.x() - kPitch / 2, centre.y() - kPitch / 2, kPitch, kPitch);
        out.append({page, rect, hit});
    }
    return out;
}

} // namespace corvanta
