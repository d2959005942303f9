/* What gcc makes of everyday floating-point C for the 68020 with 68881 at
   -O2: branches on values just moved into FP registers, the absolute value
   and negation idioms, conversions to and from (unsigned) long long through
   libgcc, and every relation between zeros of both signs, infinities, NaNs
   and ordinary values, in double and in float.

   Built twice: for tyx (linked at 0x1000 with crt0.s; the records at
   RESULTS, then the word DONE) and, with TYX_LINUX_ORACLE, as a static
   Linux program for qemu-m68k that writes the same words to standard
   output. The host test compares the two record by record. A record is
   three words: the row (row << 16 | case), the high and the low word of the
   value (the high word 0 for 32-bit values). The rows are named in
   tests/fpu/c_program_test.cpp. */
typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;

#define IDIOMS_WORDS 6000
#define IDIOMS_DONE 0x1D10D0E5u

#ifdef TYX_LINUX_ORACLE
static u32 results[IDIOMS_WORDS + 2];
#define RESULTS results
#else
#define RESULTS ((volatile u32*)0x40000)
#endif

/* RESULTS[0]: the number of record words; RESULTS[1]: DONE once complete;
   the records from RESULTS[2]. */
static int out_count;

static void put_record(u32 row, u32 index, u32 high, u32 low) {
    if (out_count + 3 > IDIOMS_WORDS) return;
    RESULTS[2 + out_count++] = row << 16 | index;
    RESULTS[2 + out_count++] = high;
    RESULTS[2 + out_count++] = low;
}

/* A NaN is recorded as one pattern: its sign and payload are the host
   arithmetic's, not part of what is compared. */
static void put_double(u32 row, u32 index, double d) {
    u64 u;
    __builtin_memcpy(&u, &d, sizeof u);
    if ((u & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (u & 0xFFFFFFFFFFFFFull))
        u = 0x7FF8000000000000ull;
    put_record(row, index, (u32)(u >> 32), (u32)u);
}
static void put_float(u32 row, u32 index, float f) {
    u32 u;
    __builtin_memcpy(&u, &f, sizeof u);
    if ((u & 0x7F800000u) == 0x7F800000u && (u & 0x7FFFFFu)) u = 0x7FC00000u;
    put_record(row, index, 0, u);
}
static void put_u64(u32 row, u32 index, u64 v) { put_record(row, index, (u32)(v >> 32), (u32)v); }

/* Inputs the compiler cannot fold. */
static volatile double zero = 0.0;
static volatile double special[] = {0.0,  -0.0, 1.0, -1.0, 2.0,
                                    -2.0, 0.0,  0.0, 0.0}; /* +inf, -inf, NaN set at run time */
#define SPECIALS 9
static volatile double ordinary[] = {
    2.0,      -2.0,      0.5,          -0.75,         1.5e10,       -3.25e9,      4.5e15,        -9.0e18,
    1.0e300,  -1.0e-300, 2147483647.5, -2147483648.0, 3.0e9,        1.8e19,       0x1p53 + 2,    -0x1p62,
    0.999999, -0.0,      123.456,      -65536.5,      4294967295.0, 4294967296.0, 0x1p63 - 1024, 7.0};
#define ORDINARIES 24
static volatile s64 integers[] = {0,
                                  1,
                                  -1,
                                  2,
                                  -7,
                                  0x7FFFFFFF,
                                  -0x80000000ll,
                                  0x100000000ll,
                                  0x20000000000001ll,
                                  -0x20000000000001ll,
                                  0x123456789ABCDEFll,
                                  0x7FFFFFFFFFFFFFFFll,
                                  -0x7FFFFFFFFFFFFFFFll - 1,
                                  0x4000000000000400ll,
                                  -1000000007ll};
#define INTEGERS 15

enum row {
    ROW_ABS_BRANCH = 1,
    ROW_ABS_BUILTIN,
    ROW_NEGATE,
    ROW_IS_NEGATIVE,
    ROW_IS_ZERO,
    ROW_IS_POSITIVE,
    ROW_NONZERO_BRANCH,
    ROW_TO_S64,
    ROW_TO_U64,
    ROW_TO_INT,
    ROW_TO_UNSIGNED,
    ROW_FROM_S64,
    ROW_FROM_U64,
    ROW_FLOAT_FROM_S64,
    ROW_RELATIONS_DOUBLE,
    ROW_RELATIONS_FLOAT,
    ROW_MIN_MAX,
    ROW_ABS_FLOAT,
    ROW_NEGATE_FLOAT,
    ROW_CLAMP,
};

/* Out of line, so that each takes its argument from the stack as compiled
   code does: fmove.d 4(%sp),%fp0 and a branch on the condition it set. */
#define NOINLINE __attribute__((noinline))
static NOINLINE double abs_branch(double x) {
    if (x < 0) x = -x;
    return x;
}
static NOINLINE double abs_builtin(double x) { return __builtin_fabs(x); }
static NOINLINE double negate(double x) { return -x; }
static NOINLINE int is_negative(double x) { return x < 0; }
static NOINLINE int is_zero(double x) { return x == 0; }
static NOINLINE int is_positive(double x) { return x > 0; }
static NOINLINE int nonzero_branch(double x) {
    if (x) return 3;
    return 5;
}
static NOINLINE s64 to_s64(double x) { return (s64)x; }
static NOINLINE u64 to_u64(double x) { return (u64)x; }
static NOINLINE int to_int(double x) { return (int)x; }
static NOINLINE unsigned to_unsigned(double x) { return (unsigned)x; }
static NOINLINE double from_s64(s64 v) { return (double)v; }
static NOINLINE double from_u64(u64 v) { return (double)v; }
static NOINLINE float float_from_s64(s64 v) { return (float)v; }
static NOINLINE u32 relations(double a, double b) {
    return (u32)(a < b) | (u32)(a <= b) << 1 | (u32)(a > b) << 2 | (u32)(a >= b) << 3 | (u32)(a == b) << 4 |
           (u32)(a != b) << 5 | (u32)__builtin_isunordered(a, b) << 6 | (u32) !(a < b) << 7 |
           (u32)__builtin_isless(a, b) << 8 | (u32)__builtin_isgreaterequal(a, b) << 9 |
           (u32)__builtin_islessgreater(a, b) << 10;
}
static NOINLINE u32 relations_float(float a, float b) {
    return (u32)(a < b) | (u32)(a <= b) << 1 | (u32)(a > b) << 2 | (u32)(a >= b) << 3 | (u32)(a == b) << 4 |
           (u32)(a != b) << 5 | (u32)__builtin_isunordered(a, b) << 6 | (u32) !(a > b) << 7;
}
static NOINLINE double minimum(double a, double b) { return a < b ? a : b; }
static NOINLINE double maximum(double a, double b) { return a > b ? a : b; }
static NOINLINE float abs_float(float x) {
    if (x < 0) x = -x;
    return x;
}
static NOINLINE float negate_float(float x) { return -x; }
static NOINLINE double clamp(double x) { return x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x; }

static double value(int i) { return i < SPECIALS ? special[i] : ordinary[i - SPECIALS]; }
#define VALUES (SPECIALS + ORDINARIES)

int idioms_run(void) {
    out_count = 0;
    special[6] = 1.0 / zero;
    special[7] = -1.0 / zero;
    special[8] = zero / zero;
    for (int i = 0; i < VALUES; i++) {
        const double x = value(i);
        put_double(ROW_ABS_BRANCH, i, abs_branch(x));
        put_double(ROW_ABS_BUILTIN, i, abs_builtin(x));
        put_double(ROW_NEGATE, i, negate(x));
        put_record(ROW_IS_NEGATIVE, i, 0, is_negative(x));
        put_record(ROW_IS_ZERO, i, 0, is_zero(x));
        put_record(ROW_IS_POSITIVE, i, 0, is_positive(x));
        put_record(ROW_NONZERO_BRANCH, i, 0, nonzero_branch(x));
        put_double(ROW_CLAMP, i, clamp(x));
        put_float(ROW_ABS_FLOAT, i, abs_float((float)x));
        put_float(ROW_NEGATE_FLOAT, i, negate_float((float)x));
        /* The conversions to integers only where C defines them: finite
           values inside the target's range. */
        if (x > -0x1p63 && x < 0x1p63) put_u64(ROW_TO_S64, i, (u64)to_s64(x));
        if (x > -1.0 && x < 0x1p64) put_u64(ROW_TO_U64, i, to_u64(x));
        if (x > -2147483649.0 && x < 2147483648.0) put_record(ROW_TO_INT, i, 0, (u32)to_int(x));
        if (x > -1.0 && x < 4294967296.0) put_record(ROW_TO_UNSIGNED, i, 0, to_unsigned(x));
    }
    for (int i = 0; i < INTEGERS; i++) {
        put_double(ROW_FROM_S64, i, from_s64(integers[i]));
        put_double(ROW_FROM_U64, i, from_u64((u64)integers[i]));
        put_float(ROW_FLOAT_FROM_S64, i, float_from_s64(integers[i]));
    }
    /* Every relation between the special values and a few ordinary ones. */
    for (int i = 0; i < SPECIALS + 4; i++)
        for (int j = 0; j < SPECIALS + 4; j++) {
            const double a = value(i), b = value(j);
            const u32 pair = (u32)(i * 64 + j);
            put_record(ROW_RELATIONS_DOUBLE, pair, 0, relations(a, b));
            put_record(ROW_RELATIONS_FLOAT, pair, 0, relations_float((float)a, (float)b));
            put_double(ROW_MIN_MAX, pair, minimum(a, b));
            put_double(ROW_MIN_MAX, pair | 0x8000, maximum(a, b));
        }
    RESULTS[0] = (u32)out_count;
    RESULTS[1] = IDIOMS_DONE;
    return out_count;
}

#ifdef TYX_LINUX_ORACLE
static long linux_call(long number, long a, long b, long c) {
    register long d0 __asm__("d0") = number;
    register long d1 __asm__("d1") = a;
    register long d2 __asm__("d2") = b;
    register long d3 __asm__("d3") = c;
    __asm__ volatile("trap #0" : "+d"(d0) : "d"(d1), "d"(d2), "d"(d3) : "memory");
    return d0;
}

/* The Linux entry: the records on standard output, then exit(0). */
void _start(void) {
    idioms_run();
    const char* p = (const char*)results;
    long left = (long)(sizeof(u32) * (u32)(2 + out_count));
    while (left > 0) {
        const long n = linux_call(4, 1, (long)p, left);
        if (n <= 0) linux_call(1, 1, 0, 0);
        p += n;
        left -= n;
    }
    linux_call(1, 0, 0, 0);
    for (;;) {
    }
}
#else
int main(void) {
    idioms_run();
    for (;;) {
    }
}
#endif
