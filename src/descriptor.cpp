// Writing a whole buffer to a descriptor that may be non-blocking.

#include "descriptor.h"

#include <cerrno>
#include <poll.h>

bool write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // A non-blocking descriptor that is full gets EAGAIN, so poll waits with no timeout
            // until it can take more, then the write is tried again; a poll cut short by a signal
            // also retries.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd ready{fd, POLLOUT, 0};
                if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return false;
        }
        // A short write only moves past what was taken, so the loop ends once every byte is out.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
