// The four audio channels: registers, DMA states, timing and interrupts.
#pragma once

#include <cstdint>

struct sound_channel {
    uint32_t lc;       // AUDxLC, the sample block
    uint32_t pointer;  // DMA address of the next word
    int state;         // 0 idle, 1 DMA starting, 5 first word waiting, 2/3 playing the high/low byte
    int period_copy;
    int words_left;
    int sample;
    int volume;
    const int* volume_table;
    int output_mask;
    uint8_t dma_on, irq_gate, new_sample;
    uint16_t dat, next_word, per, len;
};

extern sound_channel sound_channel_table[4];

// audio.cpp
void audio_define_registers();
void sound_channels_reset();
void sound_channel_event(int n);
void sound_channel_event_0();
void sound_channel_event_1();
void sound_channel_event_2();
void sound_channel_event_3();
void dump_sound_state();
