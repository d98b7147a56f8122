// An owned file descriptor, and writing a whole buffer to one.

#pragma once

#include <cstddef>
#include <unistd.h>
#include <utility>

// An open file descriptor, or -1 for none, closed when its owner goes. It
// moves, never copies, so that one owner closes it once: functions that open
// one return it.
struct file_descriptor {
    int fd = -1;
    file_descriptor() = default;
    explicit file_descriptor(int descriptor) : fd(descriptor) {}
    file_descriptor(file_descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    file_descriptor& operator=(file_descriptor&& other) noexcept
    {
        if (this != &other) {
            close_open();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor()
    {
        close_open();
    }

  private:
    void close_open() const
    {
        if (fd >= 0)
            close(fd);
    }
};

// Writes all of bytes to fd, waiting where fd was left non-blocking. False,
// with errno set, if a write fails.
bool write_all(int fd, const char* bytes, std::size_t size);
