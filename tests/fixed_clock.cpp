// Preloaded into the binary by the cases that date a cache by the clock
// (ZELTO_FIXED_CLOCK_LIB): the real-time clock reads as the times that
// ZELTO_FIXED_CLOCK gives, as SECONDS.NANOSECONDS separated by commas, each
// reading the next, and the last for every reading after it, so that what
// the run makes of a moment, or of the time between two, is judged at those
// very moments, however slow the machine. Every other clock reads as it is.

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

extern "C" int clock_gettime(clockid_t clock, timespec* time)
{
    using reader = int (*)(clockid_t, timespec*);
    static const auto real = reinterpret_cast<reader>(dlsym(RTLD_NEXT, "clock_gettime"));
    static const char* next = std::getenv("ZELTO_FIXED_CLOCK");
    if (clock != CLOCK_REALTIME || next == nullptr)
        return real(clock, time);
    char* end = nullptr;
    time->tv_sec = static_cast<std::time_t>(std::strtoll(next, &end, 10));
    time->tv_nsec = *end == '.' ? std::strtol(end + 1, &end, 10) : 0;
    if (*end == ',')
        next = end + 1;
    return 0;
}
