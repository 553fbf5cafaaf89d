#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace corvanta::PngReducer {

// Decodes a PNG made smaller, keeping its aspect ratio, so that its longer side is at most
// `maxSide`: each pixel of the result is the average of the source pixels it covers. The rows are
// read one at a time, so a picture of any size costs one source row and one row of sums beside
// the result. A small 8-bit RGBA picture (a megabyte of rows at most, as the icon cache writes) is
// inflated whole instead, several times faster. An interlaced picture is reduced from its last
// pass (every other row). Returns a null image and says why in `failure` when the data is no PNG
// or cannot be decoded. The data must already have passed safeForImageReader().
QImage decode(QByteArrayView data, int maxSide, QString* failure = nullptr);

} // namespace corvanta::PngReducer
