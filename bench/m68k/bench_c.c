/* Compiled workload: CRC-32 over a buffer, a Shell sort and a string search. */
typedef unsigned int u32;
typedef unsigned char u8;

static u8 buffer[4096];
static int numbers[512];
static const char haystack[] =
    "the quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs; "
    "sphinx of black quartz, judge my vow; how vexingly quick daft zebras jump";

static u32 crc32(const u8* p, int n) {
    u32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < n; i++) {
        crc ^= p[i];
        /* -(crc & 1) is all ones or zero, so the polynomial is applied without a branch, and only
           when the low bit is set. */
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

static void shell_sort(int* a, int n) {
    /* For 512 numbers the gaps run 256, 128 and so on down to 1; the last pass is a plain
       insertion sort, which completes the order. */
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++) {
            int v = a[i], j = i;
            while (j >= gap && a[j - gap] > v) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = v;
        }
}

static int find(const char* h, const char* needle) {
    for (int i = 0; h[i]; i++) {
        int k = 0;
        while (needle[k] && h[i + k] == needle[k]) k++;
        /* Reaching the needle's end means a full match. The end of h stops the comparison, since
           its zero differs from any needle character left. */
        if (!needle[k]) return i;
    }
    return -1;
}

/* Volatile, so the compiler must store the sum and cannot drop the work behind it. */
volatile u32 result;
static u32 seed = 12345;

int main(void) {
    for (int i = 0; i < 4096; i++) buffer[i] = (u8)(i * 7 + seed);
    u32 r = crc32(buffer, 4096);
    for (int i = 0; i < 512; i++) {
        seed = seed * 1103515245u + 12345u;
        numbers[i] = (int)(seed >> 8);
    }
    shell_sort(numbers, 512);
    r += (u32)numbers[17];
    r += (u32)find(haystack, "zebras");
    r += (u32)find(haystack, "quartz");
    result = r;
    return 0;
}
