// Built into the binary for one test alone (ZELTO_LATE_START): every run
// starts that many seconds late, as on a loaded machine, so that no case can
// lean on how soon a run follows the step before it. It waits busy, before
// main, reading a clock the system maps into the process, and so makes no
// system call that a trace of the run could see.

#include <ctime>

namespace {

[[gnu::constructor]] void start_late()
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (timespec now = start;
         (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
         ZELTO_LATE_START * 1000000000L;)
        clock_gettime(CLOCK_MONOTONIC, &now);
}

} // namespace
