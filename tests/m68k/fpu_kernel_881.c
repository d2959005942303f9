/* Numeric kernel of the FPU test: series, square roots, trigonometry and
   conversions in float and double. Built twice: for the 68020 with 68881
   (results as 32-bit words at RESULTS, then the word DONE) and, as C++, into
   the host test, which compares the two word for word. Needs no library:
   the square root is the FPU's, the sine and cosine are computed here. */
typedef unsigned int u32;
typedef unsigned long long u64;

#define KERNEL_WORDS 600
#define KERNEL_DONE 0x600DF00Du

#ifdef __mc68000__
#define RESULTS ((volatile u32*)0x40000)
#else
static u32 kernel_results[KERNEL_WORDS + 1];
#define RESULTS kernel_results
#endif

static int out_count;

static void put_u32(u32 v) {
    if (out_count < KERNEL_WORDS) RESULTS[out_count++] = v;
}
static void put_double(double d) {
    u64 u;
    __builtin_memcpy(&u, &d, sizeof u);
    put_u32((u32)(u >> 32));
    put_u32((u32)u);
}
static void put_float(float f) {
    u32 u;
    __builtin_memcpy(&u, &f, sizeof u);
    put_u32(u);
}

/* Inputs the compiler cannot fold. */
static volatile double seed_double = 0.7853981633974483;
static volatile float seed_float = 1.25f;
static volatile int seed_int = 37;
static volatile float half_ulp_of_one = 0x1p-24f;

static double leibniz_pi(int terms) {
    double sum = 0.0, sign = 1.0;
    for (int k = 0; k < terms; k++) {
        sum += sign / (2 * k + 1);
        sign = -sign;
    }
    return 4.0 * sum;
}

static float harmonic_float(int terms) {
    float sum = 0.0f;
    for (int k = 1; k <= terms; k++) {
        float term = 1.0f / (float)k;
        sum = sum + term;
    }
    return sum;
}

static double basel(int terms) {
    double sum = 0.0;
    for (int k = terms; k >= 1; k--) sum += 1.0 / ((double)k * k);
    return sum;
}

static double exp_series(double x) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; k++) {
        term = term * x / k;
        sum += term;
    }
    return sum;
}

/* Sine and cosine by reduction to [-pi/4, pi/4] and Taylor polynomials. */
static const double PI_2 = 1.5707963267948966;
static double poly_sin(double x) {
    double x2 = x * x;
    return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110 * (1 - x2 / 156))))));
}
static double poly_cos(double x) {
    double x2 = x * x;
    return 1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56 * (1 - x2 / 90 * (1 - x2 / 132)))));
}
static double kernel_sin(double x) {
    int q = (int)(x / PI_2 + (x < 0 ? -0.5 : 0.5));
    double r = x - q * PI_2;
    switch (q & 3) {
        case 0: return poly_sin(r);
        case 1: return poly_cos(r);
        case 2: return -poly_sin(r);
        default: return -poly_cos(r);
    }
}

static double newton_sqrt(double a) {
    double x = a > 1 ? a : 1;
    for (int i = 0; i < 60; i++) x = 0.5 * (x + a / x);
    return x;
}

int kernel_run(void) {
    out_count = 0;
    put_double(leibniz_pi(2000));
    put_float(harmonic_float(3000));
    put_double(basel(5000));
    put_double(exp_series(1.0));
    put_double(exp_series(-2.5));

    /* Square roots: the FPU's and Newton's, double and float. */
    for (int i = 1; i <= 24; i++) {
        double a = i * seed_double;
        put_double(__builtin_sqrt(a));
        put_double(newton_sqrt(a));
        float f = (float)i * seed_float;
        put_float(__builtin_sqrtf(f));
    }

    /* Trigonometry: sin^2 + cos^2, and a table of sines. */
    for (int i = -20; i <= 20; i++) {
        double x = i * seed_double * 0.37;
        double s = kernel_sin(x), c = kernel_sin(x + PI_2);
        put_double(s);
        put_double(s * s + c * c);
        float fs = (float)s;
        float fc = (float)c;
        float product = fs * fc;
        put_float(product);
    }

    /* Float sums exactly halfway between two floats round to even. */
    for (int k = 0; k < 16; k++) {
        float x = 1.0f + (float)k * 0x1p-23f;
        float sum = x + half_ulp_of_one;
        put_float(sum);
    }

    /* Conversions: truncation toward zero, int and unsigned to double and
       back, float and double both ways, comparisons. */
    for (int i = 0; i < 40; i++) {
        double v = (i - 20) * 2.75 * seed_double * seed_int;
        int t = (int)v;
        unsigned u = (unsigned)(v < 0 ? -v : v) * 1000u;
        put_u32((u32)t);
        put_u32(u);
        put_double((double)u / 3.0);
        put_double((double)t * 0.1);
        float f = (float)v;
        put_float(f);
        put_double((double)f - v);
        put_u32((u32)(short)(int)(v * 100));
        put_u32((u32)(signed char)t);
        put_u32((v < t) | (v > t) << 1 | (v == t) << 2 | (v >= -10.0) << 3);
    }
    RESULTS[KERNEL_WORDS] = KERNEL_DONE;
    return out_count;
}

#ifdef __mc68000__
int main(void) {
    kernel_run();
    for (;;) {
    }
}
#endif
