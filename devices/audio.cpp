// The four audio channels: registers, the DMA state machine of each channel
// on its own event slot, and the AUDn interrupts. No sample reaches the host;
// with sound_enable 0 (always so in this build) every step lies 0xFFFF
// cycles after the last, so a channel that looks busy costs almost nothing.
#include "devices/audio.h"

#include <cstdio>
#include <cstring>

#include "chipset/custom.h"
#include "core/memory.h"
#include "core/options.h"

sound_channel sound_channel_table[4];

constexpr uint16_t PERIOD_NONE = 0xFFFF;  // a period of 0 never plays
constexpr uint16_t PERIOD_MIN = 113;      // the fastest DMA can feed a channel
constexpr int SOUND_EXACT = 3;

static uint16_t aud_irq_bit(int n) { return (uint16_t)(0x80 << n); }
static void raise_aud_irq(int n) { write_intreq((uint16_t)(SETCLR | aud_irq_bit(n))); }
static bool aud_irq_pending(int n) { return (read_intreqr() & aud_irq_bit(n)) != 0; }
// ADKCON USEnV: channel n modulates channel n+1's volume; USEnP its period.
static bool modulates_volume(int n) { return (adkcon_reg & (1 << n)) != 0; }
static bool modulates_period(int n) { return (adkcon_reg & (0x10 << n)) != 0; }

static uint16_t clamp_period(uint16_t value) {
    if (value == 0) return PERIOD_NONE;
    if (value < PERIOD_MIN && current_options.sound_enable != SOUND_EXACT) return PERIOD_MIN;
    return value;
}

void sound_channels_reset() {
    std::memset(sound_channel_table, 0, sizeof sound_channel_table);
    for (sound_channel& ch : sound_channel_table) ch.per = PERIOD_NONE;
}

// The next step one period from now; without sound emulation the period is
// the longest there is.
static void rearm_by_period(int n) {
    sound_channel& ch = sound_channel_table[n];
    if (current_options.sound_enable == 0) ch.per = PERIOD_NONE;
    arm_event(EV_AUDIO0 + n, ch.per);
}

void sound_channel_event(int n) {
    n &= 3;
    sound_channel& ch = sound_channel_table[n];
    const int slot = EV_AUDIO0 + n;
    switch (ch.state) {
        case 1: {
            // DMA starts at this line end; the first word plays one line later.
            const event_entry& e = event_table[slot];
            arm_event_at(slot, e.time + CYCLES_PER_LINE, e.last_time + CYCLES_PER_LINE);
            ch.state = 5;
            raise_aud_irq(n);
            if (ch.words_left != 1) ch.words_left--;
            ch.next_word = (uint16_t)chip_ram_wget(ch.pointer);
            ch.pointer += 2;
            break;
        }
        case 5:
            rearm_by_period(n);
            ch.state = 2;
            ch.dat = ch.next_word;
            ch.sample = (int8_t)(ch.dat >> 8);
            if (modulates_volume(n) || !modulates_period(n)) ch.new_sample = 2;
            break;
        case 2:
            rearm_by_period(n);
            ch.sample = (int8_t)(ch.dat & 0xFF);
            ch.state = 3;
            if (modulates_period(n)) {
                if (ch.irq_gate && ch.dma_on) raise_aud_irq(n);
                ch.irq_gate = 0;
                ch.dat = ch.next_word;
                if (ch.dma_on) ch.new_sample = 2;
                if (n < 3) sound_channel_table[n + 1].per = clamp_period(ch.dat);
            }
            break;
        case 3: {
            rearm_by_period(n);
            // A channel fed by the program whose interrupt went unserved.
            if (aud_irq_pending(n) && !ch.dma_on) {
                ch.state = 0;
                ch.sample = 0;
                disarm_event(slot);
                break;
            }
            const bool go = modulates_volume(n) || !modulates_period(n);
            ch.state = 2;
            if ((ch.irq_gate && ch.dma_on && go) || (go && !ch.dma_on)) raise_aud_irq(n);
            ch.irq_gate = 0;
            ch.dat = ch.next_word;
            ch.sample = (int8_t)(ch.dat >> 8);
            if (ch.dma_on && go) ch.new_sample = 2;
            if (modulates_volume(n) && n < 3) sound_channel_table[n + 1].volume = ch.dat;
            break;
        }
        case 0:
            // No path leaves an idle channel armed; should one, it must not
            // stay due at a cycle that has passed.
            std::fputs("Bug in sound code\n", stderr);
            disarm_event(slot);
            break;
        default:
            ch.state = 0;
            disarm_event(slot);
            break;
    }
}
void sound_channel_event_0() { sound_channel_event(0); }
void sound_channel_event_1() { sound_channel_event(1); }
void sound_channel_event_2() { sound_channel_event(2); }
void sound_channel_event_3() { sound_channel_event(3); }

void dump_sound_state() {}

static void audio_write_lch(uint16_t v, int n) {
    sound_channel& ch = sound_channel_table[n & 3];
    ch.lc = (ch.lc & 0xFFFF) | (uint32_t)v << 16;
}
static void audio_write_lcl(uint16_t v, int n) {
    sound_channel& ch = sound_channel_table[n & 3];
    ch.lc = (ch.lc & 0xFFFF0000) | (v & 0xFFFE);
}
static void audio_write_len(uint16_t v, int n) { sound_channel_table[n & 3].len = v; }
static void audio_write_per(uint16_t v, int n) { sound_channel_table[n & 3].per = clamp_period(v); }
static void audio_write_vol(uint16_t v, int n) {
    sound_channel_table[n & 3].volume = (v & 0x40) ? 63 : v & 0x3F;
}

// A write to an idle channel whose interrupt is not pending starts
// program-fed playback; a playing channel only takes the word.
static void audio_write_dat(uint16_t v, int n) {
    n &= 3;
    sound_channel& ch = sound_channel_table[n];
    ch.dat = v;
    if (ch.state == 0 && !aud_irq_pending(n)) {
        ch.state = 2;
        raise_aud_irq(n);
        arm_event(EV_AUDIO0 + n, ch.per);
    }
}

void audio_define_registers() {
    define_register_family(0x0A0, 0x10, 4, audio_write_lch);
    define_register_family(0x0A2, 0x10, 4, audio_write_lcl);
    define_register_family(0x0A4, 0x10, 4, audio_write_len);
    define_register_family(0x0A6, 0x10, 4, audio_write_per);
    define_register_family(0x0A8, 0x10, 4, audio_write_vol);
    define_register_family(0x0AA, 0x10, 4, audio_write_dat);
}
