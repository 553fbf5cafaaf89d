#pragma once

#include "Platform/ServerComposition.h"

typedef struct _XDisplay Display;

namespace corvanta {

// Composition through the X server's RENDER extension: the area is a child window of ours, mapped
// over the window's own drawing while it presents, with no background (mapping it leaves what the
// screen shows) and no input (the pointer reaches the window beneath as before). Each layer is a
// server picture; a frame is composed into a pixmap and copied to the child in one request, so the
// screen never shows half a frame.
class X11ServerComposition : public ServerComposition {
public:
    explicit X11ServerComposition(Display* display);
    std::unique_ptr<ComposedSurface> open(std::uintptr_t window, const QRect& area) override;

private:
    Display* m_display;
    bool m_available = false;
};

} // namespace corvanta
