// Preloaded into the binary by the cases that date a cache by the clock
// (ZELTO_FIXED_CLOCK_LIB): the real-time clock reads as the time that
// ZELTO_FIXED_CLOCK gives, as SECONDS.NANOSECONDS, so that what the run makes
// of a moment is judged at that very moment, however slow the machine. Every
// other clock reads as it is.

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

extern "C" int clock_gettime(clockid_t clock, timespec* time)
{
    using reader = int (*)(clockid_t, timespec*);
    static const auto real = reinterpret_cast<reader>(dlsym(RTLD_NEXT, "clock_gettime"));
    const char* fixed = std::getenv("ZELTO_FIXED_CLOCK");
    if (clock != CLOCK_REALTIME || fixed == nullptr)
        return real(clock, time);
    char* end = nullptr;
    time->tv_sec = static_cast<std::time_t>(std::strtoll(fixed, &end, 10));
    time->tv_nsec = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return 0;
}
