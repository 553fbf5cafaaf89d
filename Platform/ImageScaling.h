#pragma once

#include <QImage>
#include <QSize>

namespace corvanta::ImageScaling {

// Qt's smooth scale to exactly `size`, with the vector unit settled first (see VectorUnit.h):
// a fill, text or a curve that Qt painted before on this thread would otherwise add a fixed stall of
// about 90 µs to the call, several times the work itself at an icon's size. The image itself
// when it is already that size; a null image when Qt cannot make the new one.
QImage smooth(const QImage& image, QSize size);

// The same, fitted within a `side` square with the image's aspect ratio kept (at least one pixel
// each way); a null image for a side of zero or less.
QImage smoothWithin(const QImage& image, int side);

} // namespace corvanta::ImageScaling
