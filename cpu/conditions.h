// The condition tests of Bcc, DBcc, Scc and TRAPcc, shared by the handlers,
// the run loop and the disassembler.
#pragma once

#include "core/newcpu.h"

// The 16 integer conditions (T F HI LS CC CS NE EQ VC VS PL MI GE LT GT LE)
// as tests of c, z, n and v. Every handler has its condition fixed at compile
// time; cpu_condition (core/newcpu.cpp) is the run-time form, a table of
// the same 16 tests.
template <int CC>
constexpr bool condition_of(const cpu_flag_record& f) {
    static_assert(CC >= 0 && CC < 16, "condition number out of range");
    if constexpr (CC == 0)
        return true;
    else if constexpr (CC == 1)
        return false;
    else if constexpr (CC == 2)
        return !f.c && !f.z;
    else if constexpr (CC == 3)
        return f.c || f.z;
    else if constexpr (CC == 4)
        return !f.c;
    else if constexpr (CC == 5)
        return f.c;
    else if constexpr (CC == 6)
        return !f.z;
    else if constexpr (CC == 7)
        return f.z;
    else if constexpr (CC == 8)
        return !f.v;
    else if constexpr (CC == 9)
        return f.v;
    else if constexpr (CC == 10)
        return !f.n;
    else if constexpr (CC == 11)
        return f.n;
    else if constexpr (CC == 12)
        return (f.n != 0) == (f.v != 0);
    else if constexpr (CC == 13)
        return (f.n != 0) != (f.v != 0);
    else if constexpr (CC == 14)
        return !f.z && (f.n != 0) == (f.v != 0);
    else
        return f.z || (f.n != 0) != (f.v != 0);
}
