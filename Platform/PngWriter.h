#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>
#include <utility>

namespace corvanta::PngWriter {

// Encodes `image` as an 8-bit RGBA PNG with the given text entries (keys and values in Latin-1),
// for files the program reads back itself: one cheap filter and the fastest compression, a sixth
// of the work of the usual encoding (every filter tried on every row) for files up to two thirds
// larger. Nothing when libpng fails.
std::optional<QByteArray> encodeFast(const QImage& image, const QList<std::pair<QByteArray, QByteArray>>& texts = {});

} // namespace corvanta::PngWriter
