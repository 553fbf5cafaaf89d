#pragma once

#include "Models/SceneStore.h"

#include <QByteArray>

#include <optional>

namespace corvanta {

// The layout file's JSON: compact, every solidus escaped, non-ASCII as raw UTF-8, upper-case UUIDs.
QByteArray encodeSceneStore(const SceneStore& store);
QByteArray encodeLayout(const TilehallLayout& layout);

// What a reader mended rather than refused: bytes that are no UTF-8 inside a name (of an
// application, a folder or a scene) or an icon path, each read as U+FFFD with the rest of the text
// kept, since nothing but the user's eye depends on them; and bundle identifiers holding such
// bytes, dropped (left empty), since an identifier altered could name another application.
struct LayoutTextMends {
    int texts = 0;
    int identifiers = 0;
};

// Strict readers: the first missing key, wrong type or invalid value fails the whole document,
// but for the text mended as above. On failure `error` (when given) receives the reason. UUIDs must
// be canonical (8-4-4-4-12, either case); a bundle "url" must be an absolute file URL without
// host, query or fragment, in well-formed UTF-8. A reader of the layout file tries
// decodeSceneStore first and decodeLayout (the older single-layout root) next.
std::optional<SceneStore> decodeSceneStore(const QByteArray& json, QString* error = nullptr, LayoutTextMends* mends = nullptr);
std::optional<TilehallLayout> decodeLayout(const QByteArray& json, QString* error = nullptr, LayoutTextMends* mends = nullptr);

} // namespace corvanta
