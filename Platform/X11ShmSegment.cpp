#include "Platform/X11Desktop.h"
#include "Platform/X11ErrorTrap.h"
// Xlib's names clash with Qt's: after the headers that bring Qt in.
#include "Platform/X11ShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace corvanta {

std::unique_ptr<X11ShmSegment> X11ShmSegment::create(Display* display, size_t bytes)
{
    if (!display || bytes == 0 || !XShmQueryExtension(display))
        return nullptr;
    std::unique_ptr<X11ShmSegment> segment(new X11ShmSegment(display, bytes));
    segment->m_info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->m_info.shmid < 0)
        return nullptr;
    void* address = shmat(segment->m_info.shmid, nullptr, 0);
    segment->m_info.shmaddr = address == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(address);
    segment->m_info.readOnly = False;
    bool attached = false;
    if (segment->m_info.shmaddr) {
        X11ErrorTrap trap(display, false); // a segment the server cannot reach is refused
        attached = XShmAttach(display, &segment->m_info) && !trap.failedAfterSync();
    }
    // Removed now: the segment goes with its last detach, however the process ends.
    shmctl(segment->m_info.shmid, IPC_RMID, nullptr);
    if (!attached)
        return nullptr;
    segment->m_attached = true;
    return segment;
}

X11ShmSegment::~X11ShmSegment()
{
    // Through a connection that is gone (at exit) there is nothing to detach: the server dropped
    // the segment with the connection.
    if (m_attached && X11Desktop::display() == m_display) {
        XShmDetach(m_display, &m_info);
        XSync(m_display, False);
    }
    if (m_info.shmaddr)
        shmdt(m_info.shmaddr);
}

} // namespace corvanta
