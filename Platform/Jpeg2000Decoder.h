#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <optional>

namespace corvanta {

// True for the JPEG 2000 file format ("jP  " box) or a bare JPEG 2000 codestream.
bool isJpeg2000(QByteArrayView data);

// What a codestream's size marker (SIZ) declares, read by us before OpenJPEG sees the data: the
// decoder sets up its tiles and components from it before decoding anything.
struct Jpeg2000Size {
    qint64 width = 0;
    qint64 height = 0;
    int components = 0;
    qint64 tiles = 0;
    bool subsampled = false; // a component at less than full resolution
};
// Nothing when no codestream with a whole size marker is found (in the file format, the
// codestream box is looked for among the first boxes).
std::optional<Jpeg2000Size> readJpeg2000Size(QByteArrayView data);

// Decodes a JPEG 2000 picture of 1 to 4 components (grey, grey and alpha, RGB, RGBA) with
// OpenJPEG. A null image when the bytes do not decode or the picture is wider or taller than
// `maxSide`, checked from the header before any pixel is decoded, or when it declares more
// components or tiles than a picture of that size needs; `error` then says why.
QImage decodeJpeg2000(QByteArrayView data, int maxSide, QString* error = nullptr);

} // namespace corvanta
