/*
 * Sets glibc's mmap and trim thresholds through mallopt; built against another C library, it does
 * nothing.
 */
#include "memorypolicy.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace camloom::MemoryPolicy {

void apply()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, int(MmapThreshold));
    ::mallopt(M_TRIM_THRESHOLD, int(TrimThreshold));
#endif
}

} // namespace camloom::MemoryPolicy
