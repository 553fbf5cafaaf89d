#include "Platform/VectorUnit.h"

namespace corvanta::VectorUnit {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
void settle()
{
    // Asked once, on the first call: the instruction faults on a processor without AVX.
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    // Each register named, so a build that keeps values in them knows they are gone.
    if (wide)
        asm volatile("vzeroupper" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#if defined(__x86_64__)
                     , "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#endif
        );
}
#else
void settle() {}
#endif

} // namespace corvanta::VectorUnit
