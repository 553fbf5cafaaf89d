#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace corvanta::ImageFileDecoder {

// Larger files are not read: a desktop picture of 16K by 16K pixels stays well under it.
constexpr qsizetype maxFileBytes = 256 * 1024 * 1024;

// Decodes a still picture: HEIF/HEIC through libheif, everything else through Qt's image readers
// (with the file's orientation applied). A missing, unreadable, oversized or corrupt file gives a
// null image.
QImage decodeFile(const QString& path);
QImage decodeData(const QByteArray& data);

// The size a picture of `size` is made to fit `maxSide` pixels on its longer side, keeping its
// aspect ratio; the size itself when it fits already.
QSize fittedSize(QSize size, int maxSide);

// The same, for pictures that may be far larger than what is drawn of them (desktop pictures of
// tens of millions of pixels): one longer than `maxSide` on its longer side is made smaller while
// it is decoded (JPEG through the reader's own scaling, PNG row by row), so the memory it takes
// follows the result rather than the file. A picture that gives nothing says why in `failure`.
QImage decodeFile(const QString& path, int maxSide, QString* failure);
QImage decodeData(const QByteArray& data, int maxSide, QString* failure);

} // namespace corvanta::ImageFileDecoder
