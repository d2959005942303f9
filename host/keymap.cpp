// The key tables. Letters map in both cases: a lower-case Latin-1 letter is
// looked up as its capital.
#include "host/keymap.h"

#include <X11/keysym.h>

#include "core/options.h"

struct common_key {
    unsigned long keysym;
    int code;
};

// Keys with the same code in every layout, letters as capitals only. A, M, Q, W, Y and Z are
// absent because their codes differ between languages. Keypad keys appear under both their
// navigation and digit symbols, so XK_KP_Home and XK_KP_7 both give 0x3D whatever the Num Lock
// state.
static const common_key common_keys[] = {
    {XK_B, 0x35},
    {XK_C, 0x33},
    {XK_D, 0x22},
    {XK_E, 0x12},
    {XK_F, 0x23},
    {XK_G, 0x24},
    {XK_H, 0x25},
    {XK_I, 0x17},
    {XK_J, 0x26},
    {XK_K, 0x27},
    {XK_L, 0x28},
    {XK_N, 0x36},
    {XK_O, 0x18},
    {XK_P, 0x19},
    {XK_R, 0x13},
    {XK_S, 0x21},
    {XK_T, 0x14},
    {XK_U, 0x16},
    {XK_V, 0x34},
    {XK_X, 0x32},
    {XK_1, 0x01},
    {XK_2, 0x02},
    {XK_3, 0x03},
    {XK_4, 0x04},
    {XK_5, 0x05},
    {XK_6, 0x06},
    {XK_7, 0x07},
    {XK_8, 0x08},
    {XK_9, 0x09},
    {XK_0, 0x0A},
    {XK_space, 0x40},
    {XK_BackSpace, 0x41},
    {XK_Tab, 0x42},
    {XK_Return, 0x44},
    {XK_Scroll_Lock, HOST_KEY_DRAWING},
    {XK_Escape, 0x45},
    {XK_Home, 0x5A},
    {XK_Left, 0x4F},
    {XK_Up, 0x4C},
    {XK_Right, 0x4E},
    {XK_Down, 0x4D},
    {XK_Prior, 0x67},
    {XK_Next, 0x66},
    {XK_End, 0x5B},
    {XK_Insert, 0x5F},
    {XK_KP_Enter, 0x43},
    {XK_KP_Home, 0x3D},
    {XK_KP_Left, 0x2D},
    {XK_KP_Up, 0x3E},
    {XK_KP_Right, 0x2F},
    {XK_KP_Down, 0x1E},
    {XK_KP_Prior, 0x3F},
    {XK_KP_Next, 0x1F},
    {XK_KP_End, 0x1D},
    {XK_KP_Begin, 0x2E},
    {XK_KP_Insert, 0x0F},
    {XK_Delete, 0x46},
    {XK_KP_Multiply, 0x5D},
    {XK_KP_Add, 0x5E},
    {XK_KP_Subtract, 0x4A},
    {XK_KP_Decimal, 0x3C},
    {XK_KP_Divide, 0x5C},
    {XK_KP_0, 0x0F},
    {XK_KP_1, 0x1D},
    {XK_KP_2, 0x1E},
    {XK_KP_3, 0x1F},
    {XK_KP_4, 0x2D},
    {XK_KP_5, 0x2E},
    {XK_KP_6, 0x2F},
    {XK_KP_7, 0x3D},
    {XK_KP_8, 0x3E},
    {XK_KP_9, 0x3F},
    {XK_F1, 0x50},
    {XK_F2, 0x51},
    {XK_F3, 0x52},
    {XK_F4, 0x53},
    {XK_F5, 0x54},
    {XK_F6, 0x55},
    {XK_F7, 0x56},
    {XK_F8, 0x57},
    {XK_F9, 0x58},
    {XK_F10, 0x59},
    {XK_F11, 0x0D},
    {XK_F12, HOST_KEY_MOUSE_MODE},
    {XK_F14, HOST_KEY_DRAWING},
    {XK_Shift_L, 0x60},
    {XK_Shift_R, 0x61},
    {XK_Control_L, 0x63},
    {XK_Control_R, HOST_KEY_RIGHT_CONTROL},
    {XK_Caps_Lock, 0x62},
    {XK_Meta_L, 0x66},
    {XK_Hyper_L, 0x66},
    {XK_Meta_R, 0x67},
    {XK_Hyper_R, 0x67},
    {XK_Alt_L, 0x64},
    {XK_Alt_R, 0x65},
};

constexpr unsigned long NO_SYMBOL = 0;
// Equal to the unmapped result of the lookups, so a row found with N in the chosen column counts
// as a miss and the search moves on to the key's next symbol.
constexpr int N = -1;  // the language has no key for the symbol

struct language_key {
    unsigned long keysym;
    int code[KEYBOARD_LAYOUTS];  // us, de, se, fr, it, es
};

// One row for each symbol, one column for each layout, in the order of the lookup functions below.
// Several symbols may share a code when they sit on one key: in the German column both plus and
// asterisk give 0x1B. Y and Z trade places there, 0x31 and 0x15, and the French A takes 0x10,
// which is Q elsewhere.
static const language_key language_keys[] = {
    {XK_numbersign, {N, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B}},
    {XK_apostrophe, {0x2A, 0x0C, N, N, 0x0B, 0x0B}},
    {XK_parenright, {N, N, N, 0x0B, N, N}},
    {XK_asterisk, {N, 0x1B, N, N, 0x1B, 0x1B}},
    {XK_plus, {N, 0x1B, 0x0C, N, 0x1B, 0x1B}},
    {XK_comma, {0x38, 0x38, 0x38, 0x37, 0x38, 0x38}},
    {XK_minus, {0x0B, 0x3A, 0x3A, 0x0C, 0x3A, 0x3A}},
    {XK_period, {0x39, 0x39, 0x39, 0x38, 0x39, 0x39}},
    {XK_slash, {0x3A, N, N, 0x39, N, N}},
    {XK_semicolon, {0x29, N, N, N, N, N}},
    {XK_less, {N, 0x30, 0x30, 0x30, 0x30, 0x30}},
    {XK_equal, {0x0C, N, N, 0x3A, N, N}},
    {XK_greater, {N, 0x30, 0x30, 0x30, 0x30, 0x30}},
    {XK_question, {N, N, 0x0C, N, N, N}},
    {XK_at, {N, N, 0x00, N, N, N}},
    {XK_A, {0x20, 0x20, 0x20, 0x10, 0x20, 0x20}},
    {XK_M, {0x37, 0x37, 0x37, 0x29, 0x37, 0x37}},
    {XK_Q, {0x10, 0x10, 0x10, 0x20, 0x10, 0x10}},
    {XK_W, {0x11, 0x11, 0x11, 0x31, 0x11, 0x11}},
    {XK_Y, {0x15, 0x31, 0x15, 0x15, 0x15, 0x15}},
    {XK_Z, {0x31, 0x15, 0x31, 0x11, 0x31, 0x31}},
    {XK_bracketleft, {0x1A, N, N, 0x1A, N, N}},
    {XK_backslash, {0x0D, N, 0x0B, 0x0D, 0x00, 0x00}},
    {XK_bracketright, {0x1B, N, N, 0x1B, N, N}},
    {XK_asciicircum, {N, 0x00, 0x1B, N, N, N}},
    {XK_grave, {0x00, N, N, N, N, N}},
    {XK_bar, {N, N, 0x0B, N, 0x00, 0x00}},
    {XK_asciitilde, {N, N, 0x1B, N, N, N}},
    {XK_onehalf, {N, N, 0x00, N, N, N}},
    {XK_Agrave, {N, N, N, N, 0x2A, N}},
    {XK_Adiaeresis, {N, 0x2A, 0x2A, N, N, N}},
    {XK_Aring, {N, N, 0x1A, N, N, N}},
    {XK_Egrave, {N, N, N, N, 0x1A, N}},
    {XK_Igrave, {N, N, N, N, 0x0C, 0x0C}},
    {XK_Ntilde, {N, N, N, N, N, 0x29}},
    {XK_Ograve, {N, N, N, N, 0x29, N}},
    {XK_Odiaeresis, {N, 0x29, 0x29, N, N, N}},
    {XK_Udiaeresis, {N, 0x1A, N, N, N, N}},
    {XK_ssharp, {N, 0x0B, N, N, N, N}},
    {XK_dead_grave, {N, N, N, N, N, 0x1A}},
    {XK_dead_acute, {N, N, N, N, N, 0x2A}},
    {XK_dead_circumflex, {N, N, N, N, N, 0x1A}},
    {XK_dead_diaeresis, {N, N, N, N, N, 0x2A}},
};

// Lower-case Latin-1 letters to their capitals (ssharp and ydiaeresis have
// none in Latin-1, division is no letter).
static unsigned long capital_of(unsigned long s) {
    // Both ranges lie 0x20 above their capitals, so XK_a, 0x61, becomes XK_A, 0x41.
    if (s >= XK_a && s <= XK_z) return s - (XK_a - XK_A);
    // Division, 0xF7, falls inside the range and would turn into the multiplication sign, 0xD7, if
    // it were not left out.
    if (s >= XK_agrave && s <= XK_thorn && s != XK_division) return s - (XK_agrave - XK_Agrave);
    return s;
}

// Linear search in which the first matching row wins; the symbol is folded to its capital first
// because the table holds no lower-case letters.
int keysym_to_raw_key(unsigned long keysym) {
    const unsigned long s = capital_of(keysym);
    for (const common_key& k : common_keys)
        if (k.keysym == s) return k.code;
    return -1;
}

// The column is a template argument, so each language gets a plain function of one parameter that
// fits the pointer table below.
template <int LAYOUT>
static int language_lookup(unsigned long keysym) {
    const unsigned long s = capital_of(keysym);
    for (const language_key& k : language_keys)
        if (k.keysym == s) return k.code[LAYOUT];
    return -1;
}

int keysym_to_raw_key_us(unsigned long keysym) { return language_lookup<0>(keysym); }
int keysym_to_raw_key_de(unsigned long keysym) { return language_lookup<1>(keysym); }
int keysym_to_raw_key_se(unsigned long keysym) { return language_lookup<2>(keysym); }
int keysym_to_raw_key_fr(unsigned long keysym) { return language_lookup<3>(keysym); }
int keysym_to_raw_key_it(unsigned long keysym) { return language_lookup<4>(keysym); }
int keysym_to_raw_key_es(unsigned long keysym) { return language_lookup<5>(keysym); }

// Indexed by keyboard_layout, so the order must stay that of the columns in language_keys.
static int (*const language_tables[KEYBOARD_LAYOUTS])(unsigned long) = {
    keysym_to_raw_key_us, keysym_to_raw_key_de, keysym_to_raw_key_se,
    keysym_to_raw_key_fr, keysym_to_raw_key_it, keysym_to_raw_key_es,
};

// Trying further symbols finds keys whose unshifted symbol is in neither table. A French top-row
// key with ampersand and 1 misses on the ampersand, then XK_1 gives 0x01.
int raw_key_of_key_symbols(const unsigned long* symbols, int count) {
    const int layout = current_options.keyboard_layout;
    for (int i = 0; i < count; i++) {
        const unsigned long s = symbols[i];
        int code = keysym_to_raw_key(s);
        // The common table goes first, and a layout number outside 0 to 5 leaves it as the sole
        // source instead of indexing past the pointer table.
        if (code == -1 && layout >= 0 && layout < KEYBOARD_LAYOUTS) code = language_tables[layout](s);
        if (code != -1) return code;
        // An empty slot ends the search even when later slots hold symbols; it is tested after the
        // lookups, which find no row for 0.
        if (s == NO_SYMBOL) return -1;
    }
    return -1;
}
