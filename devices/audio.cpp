// Audio channels as far as their registers go. The channel events only end
// a started channel; playing comes with the audio unit proper.
#include "devices/audio.h"

#include <cstring>

#include "chipset/custom.h"

sound_channel sound_channel_table[4];

void sound_channels_reset() {
    std::memset(sound_channel_table, 0, sizeof sound_channel_table);
    for (sound_channel& ch : sound_channel_table) ch.per = 0xFFFF;
}

void sound_channel_event(int n) {
    sound_channel_table[n & 3].state = 0;
    disarm_event(EV_AUDIO0 + (n & 3));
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
static void audio_write_per(uint16_t v, int n) { sound_channel_table[n & 3].per = v; }
static void audio_write_vol(uint16_t v, int n) {
    sound_channel_table[n & 3].volume = (v & 0x40) ? 63 : v & 0x3F;
}
static void audio_write_dat(uint16_t v, int n) { sound_channel_table[n & 3].dat = v; }

void audio_define_registers() {
    define_register_family(0x0A0, 0x10, 4, audio_write_lch);
    define_register_family(0x0A2, 0x10, 4, audio_write_lcl);
    define_register_family(0x0A4, 0x10, 4, audio_write_len);
    define_register_family(0x0A6, 0x10, 4, audio_write_per);
    define_register_family(0x0A8, 0x10, 4, audio_write_vol);
    define_register_family(0x0AA, 0x10, 4, audio_write_dat);
}
