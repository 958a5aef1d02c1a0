#pragma once

#include <malloc.h>

// While it lives, every block the C library frees is overwritten at once (and every new block is
// filled), so that an object used after it was deleted fails there and then instead of reading
// its old bytes. Glibc's own switch, as MALLOC_PERTURB_ sets it for a whole process.
class PoisonFreedMemory
{
public:
    PoisonFreedMemory() { mallopt(M_PERTURB, 0xA5); }
    ~PoisonFreedMemory() { mallopt(M_PERTURB, 0); }
    PoisonFreedMemory(const PoisonFreedMemory&) = delete;
    PoisonFreedMemory& operator=(const PoisonFreedMemory&) = delete;
};
