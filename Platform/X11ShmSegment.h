#pragma once

// Xlib's names (Status, Bool) clash with Qt's: include this after any header that brings Qt in.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>

namespace corvanta {

// Memory the X server maps as we do: an image passes between us in one copy on each side instead
// of through the socket, where every byte is copied into the kernel and out again while the
// client waits.
class X11ShmSegment {
public:
    // A segment of `bytes` attached on both sides, or null when the server cannot reach our memory
    // (a remote display) or the system refuses a segment. It is marked for removal at once, so it
    // goes with its last detach however the process ends.
    static std::unique_ptr<X11ShmSegment> create(Display* display, size_t bytes);
    ~X11ShmSegment();
    X11ShmSegment(const X11ShmSegment&) = delete;
    X11ShmSegment& operator=(const X11ShmSegment&) = delete;

    char* data() const { return m_info.shmaddr; }
    size_t size() const { return m_size; }
    XShmSegmentInfo* info() { return &m_info; }

private:
    X11ShmSegment(Display* display, size_t bytes) : m_display(display), m_size(bytes) {}

    Display* m_display;
    size_t m_size;
    XShmSegmentInfo m_info{};
    bool m_attached = false;
};

} // namespace corvanta
