#include "Platform/ImageScaling.h"

#include "Platform/VectorUnit.h"

namespace corvanta::ImageScaling {

QImage smooth(const QImage& image, QSize size)
{
    if (image.isNull() || size == image.size())
        return image;
    VectorUnit::settle();
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage smoothWithin(const QImage& image, int side)
{
    if (image.isNull() || side <= 0)
        return {};
    // As Qt's own scale within a square: a sliver of an image keeps a row or a column.
    return smooth(image, image.size().scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

} // namespace corvanta::ImageScaling
