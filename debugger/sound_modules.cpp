// The M command: searches chip RAM for tracker modules and for the start of
// two kinds of music player, one line per hit, so that the user can save a
// module with the S command. It only reads chip RAM.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "debugger/debug.h"

// Layout of a 31-sample tracker module.
constexpr uint32_t MODULE_SIGNATURE_AT = 1080;
constexpr uint32_t MODULE_TITLE_LENGTH = 20;
constexpr uint32_t MODULE_SAMPLE_LENGTHS_AT = 42;  // in words, big-endian, every 30 bytes
constexpr int MODULE_SAMPLES = 31;
constexpr uint32_t MODULE_SAMPLE_HEADER_SIZE = 30;
constexpr uint32_t MODULE_ORDER_TABLE_AT = 952;
constexpr uint32_t MODULE_ORDER_TABLE_LENGTH = 128;
constexpr uint32_t MODULE_PATTERN_SIZE = 1024;
// 1084 is the signature offset plus its four bytes. The extra 1024 is there because pattern
// numbers start at 0, so the highest number is one less than the count.
constexpr uint32_t MODULE_HEADER_AND_ONE_PATTERN = 1084 + 1024;
// Keeps the fixed-offset tests inside chip RAM: the longest, whittaker_player_at, reads up to byte
// 27 from the candidate address.
constexpr uint32_t SEARCH_END_MARGIN = 40;
// MarkII: LEA d16(PC),A0 at +4, then ASL.W #3,D2; LEA d16(PC),A0 within 576
// bytes, then ADDA.L d16(PC),A0 within 50 bytes after that.
constexpr uint32_t MARKII_FIRST_WINDOW = 574;
constexpr uint32_t MARKII_SECOND_WINDOW = 50;

static bool bytes_at(const uint8_t* p, const uint8_t* want, size_t n) { return std::memcmp(p, want, n) == 0; }

// The offset is the module's start, not its signature. No range is checked here: the caller must
// have found the signature at offset + 1080, and every field read below lies before that point.
void report_tracker_module(uint32_t offset, const char* format_name) {
    const uint8_t* m = chip_ram + offset;
    std::printf("Found possible %s module at 0x%lx.\n", format_name, (unsigned long)offset);
    // A title may fill all 20 bytes without a zero, hence the extra byte for a terminator.
    char title[MODULE_TITLE_LENGTH + 1];
    std::memcpy(title, m, MODULE_TITLE_LENGTH);
    title[MODULE_TITLE_LENGTH] = 0;
    unsigned highest_pattern = 0;
    for (uint32_t i = 0; i < MODULE_ORDER_TABLE_LENGTH; i++)
        if (m[MODULE_ORDER_TABLE_AT + i] > highest_pattern) highest_pattern = m[MODULE_ORDER_TABLE_AT + i];
    // With 3 as the highest pattern, this gives 3 * 1024 + 2108 = 5180 bytes before the samples
    // are added.
    unsigned long length = highest_pattern * MODULE_PATTERN_SIZE + MODULE_HEADER_AND_ONE_PATTERN;
    for (int s = 0; s < MODULE_SAMPLES; s++)
        length += 2ul * read_be16(m + MODULE_SAMPLE_LENGTHS_AT + MODULE_SAMPLE_HEADER_SIZE * (uint32_t)s);
    std::printf("Name \"%s\", Length 0x%lx bytes.\n", title, length);
}

// Twice MOVEM.L regs,-(A7); BSR.W; MOVEM.L (A7)+,regs; RTS.
static bool whittaker_player_at(const uint8_t* p) {
    // Each half is 14 bytes. The register masks and the branch displacement (bytes 2-3, 6-7 and
    // 10-11) are not compared, as they may differ between players.
    for (uint32_t half = 0; half < 28; half += 14) {
        const uint8_t* q = p + half;
        if (q[0] != 0x48 || q[1] != 0xE7 || q[4] != 0x61 || q[5] != 0x00 || q[8] != 0x4C || q[9] != 0xDF ||
            q[12] != 0x4E || q[13] != 0x75)
            return false;
    }
    return true;
}

// Needs the RAM size because its windows reach over 600 bytes past i, far beyond the search
// margin; both loops therefore check their own end.
static bool markii_player_at(uint32_t i, uint32_t size) {
    const uint8_t* p = chip_ram + i;
    if (p[4] != 0x41 || p[5] != 0xFA) return false;
    static const uint8_t asl_lea[4] = {0xE7, 0x42, 0x41, 0xFA};
    for (uint32_t j = 0; j <= MARKII_FIRST_WINDOW && i + j + 4 <= size; j += 2) {
        if (!bytes_at(p + j, asl_lea, 4)) continue;
        for (uint32_t k = j + 4; k <= j + MARKII_SECOND_WINDOW && i + k + 2 <= size; k += 2)
            if (p[k] == 0xD1 && p[k + 1] == 0xFA) return true;
        // Only the first ASL/LEA pair counts; without an ADDA after it, later pairs are not tried.
        return false;
    }
    return false;
}

void find_sound_modules() {
    const uint32_t size = chip_ram_allocated;
    // The sizes are unsigned, so a smaller RAM would make the loop bound below wrap to a huge
    // value.
    if (!chip_ram || size <= SEARCH_END_MARGIN) return;
    static const uint8_t mk[4] = {0x4D, 0x2E, 0x4B, 0x2E};    // M.K.
    static const uint8_t flt4[4] = {0x46, 0x4C, 0x54, 0x34};  // FLT4
    // Steps by words, so a signature at an odd address is not found.
    for (uint32_t i = 0; i < size - SEARCH_END_MARGIN; i += 2) {
        const uint8_t* p = chip_ram + i;
        // Below 1080 the subtraction would wrap; a signature at exactly 1080 reports a module at
        // 0.
        if (i >= MODULE_SIGNATURE_AT && bytes_at(p, mk, 4))
            report_tracker_module(i - MODULE_SIGNATURE_AT, "ProTracker (31 samples)");
        if (i >= MODULE_SIGNATURE_AT && bytes_at(p, flt4, 4))
            report_tracker_module(i - MODULE_SIGNATURE_AT, "Startrekker");
        if (bytes_at(p, reinterpret_cast<const uint8_t*>("SMOD"), 4))
            std::printf("Found possible FutureComposer 1.3 module at 0x%lx, length unknown.\n",
                        (unsigned long)i);
        if (bytes_at(p, reinterpret_cast<const uint8_t*>("FC14"), 4))
            std::printf("Found possible FutureComposer 1.4 module at 0x%lx, length unknown.\n",
                        (unsigned long)i);
        if (whittaker_player_at(p))
            std::printf("Found possible Whittaker module at 0x%lx, length unknown.\n", (unsigned long)i);
        if (markii_player_at(i, size))
            std::printf("Found possible MarkII module at %lx, length unknown.\n", (unsigned long)i);
        // Tested after each address, so the hits of the current one are still printed in full.
        if (debugger_listing_stop) return;
    }
}
