#include "Platform/PngChunks.h"
#include <QtEndian>

namespace corvanta {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1A\n";
constexpr qsizetype kSignatureSize = sizeof kSignature - 1;
// A chunk's length, type and check value around its data.
constexpr qsizetype kChunkOverhead = 12;

} // namespace

bool isPng(QByteArrayView data) { return data.startsWith(QByteArrayView(kSignature, kSignatureSize)); }

bool pngChunksFit(QByteArrayView data)
{
    if (!isPng(data))
        return false;
    for (qsizetype at = kSignatureSize; data.size() - at >= kChunkOverhead;) {
        const qsizetype length = qsizetype(qFromBigEndian<quint32>(data.data() + at));
        if (length > data.size() - at - kChunkOverhead)
            return false;
        if (QByteArrayView(data.data() + at + 4, 4) == QByteArrayView("IEND"))
            return true;
        at += kChunkOverhead + length;
    }
    return false;
}

QSize pngSize(QByteArrayView data)
{
    // The header chunk comes first: its length (13), its type, then the width and the height.
    constexpr qsizetype kHeaderEnd = kSignatureSize + 8 + 8;
    if (!isPng(data) || data.size() < kHeaderEnd || QByteArrayView(data.data() + kSignatureSize + 4, 4) != QByteArrayView("IHDR"))
        return {};
    const quint32 width = qFromBigEndian<quint32>(data.data() + kSignatureSize + 8);
    const quint32 height = qFromBigEndian<quint32>(data.data() + kSignatureSize + 12);
    // The format allows up to 2^31 - 1 on each side.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return {};
    return QSize(int(width), int(height));
}

bool safeForImageReader(QByteArrayView data) { return !isPng(data) || pngChunksFit(data); }

} // namespace corvanta
