// The key tables: the common table, the table of every keyboard language
// of -l, and the order in which the symbols of one key are tried.
#include "host/keymap.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/options.h"

namespace {

// Checks how X keysyms become raw key codes, with -1 standing for a keysym that has no key. The
// common table is tested alone here, then each language table both directly and through
// raw_key_of_key_symbols, which chooses the language by the global
// current_options.keyboard_layout. Tests that go through it therefore set that option first.
TEST(KeyTables, CommonTable) {
    struct Case {
        unsigned long keysym;
        int code;
    };
    // Several keysyms may share a code: XK_b and XK_B both give 0x35, XK_Next and XK_Hyper_L both
    // 0x66. XK_a, XK_m and XK_comma give -1 because their place depends on the language, so only
    // the language tables hold them.
    const Case cases[] = {
        {XK_b, 0x35},
        {XK_B, 0x35},
        {XK_x, 0x32},
        {XK_1, 0x01},
        {XK_0, 0x0A},
        {XK_space, 0x40},
        {XK_BackSpace, 0x41},
        {XK_Return, 0x44},
        {XK_Escape, 0x45},
        {XK_Delete, 0x46},
        {XK_Prior, 0x67},
        {XK_Next, 0x66},
        {XK_Insert, 0x5F},
        {XK_Home, 0x5A},
        {XK_End, 0x5B},
        {XK_KP_Home, 0x3D},
        {XK_KP_Begin, 0x2E},
        {XK_KP_0, 0x0F},
        {XK_KP_9, 0x3F},
        {XK_F1, 0x50},
        {XK_F10, 0x59},
        {XK_F11, 0x0D},
        {XK_F12, 0x100},
        {XK_F14, 0x101},
        {XK_Scroll_Lock, 0x101},
        {XK_Control_L, 0x63},
        {XK_Control_R, 0x103},
        {XK_Hyper_L, 0x66},
        {XK_Meta_R, 0x67},
        {XK_Alt_R, 0x65},
        {XK_a, -1},
        {XK_m, -1},
        {XK_comma, -1},
        {XK_F13, -1},
        {0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(keysym_to_raw_key(c.keysym), c.code) << std::hex << c.keysym;
}

// Rows of the language tables, every language, both cases of the letters.
TEST(KeyTables, EveryLanguageTable) {
    constexpr int N = -1;
    struct Case {
        unsigned long keysym;
        int code[KEYBOARD_LAYOUTS];  // us, de, se, fr, it, es
    };
    // Each row lists one keysym's code per language. German swaps y and z (0x31 and 0x15), and
    // French puts a at 0x10 and Q at 0x20, the reverse of the others.
    const Case cases[] = {
        {XK_numbersign, {N, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B}},
        {XK_apostrophe, {0x2A, 0x0C, N, N, 0x0B, 0x0B}},
        {XK_comma, {0x38, 0x38, 0x38, 0x37, 0x38, 0x38}},
        {XK_minus, {0x0B, 0x3A, 0x3A, 0x0C, 0x3A, 0x3A}},
        {XK_slash, {0x3A, N, N, 0x39, N, N}},
        {XK_at, {N, N, 0x00, N, N, N}},
        {XK_a, {0x20, 0x20, 0x20, 0x10, 0x20, 0x20}},
        {XK_Q, {0x10, 0x10, 0x10, 0x20, 0x10, 0x10}},
        {XK_w, {0x11, 0x11, 0x11, 0x31, 0x11, 0x11}},
        {XK_y, {0x15, 0x31, 0x15, 0x15, 0x15, 0x15}},
        {XK_z, {0x31, 0x15, 0x31, 0x11, 0x31, 0x31}},
        {XK_m, {0x37, 0x37, 0x37, 0x29, 0x37, 0x37}},
        {XK_backslash, {0x0D, N, 0x0B, 0x0D, 0x00, 0x00}},
        {XK_grave, {0x00, N, N, N, N, N}},
        {XK_onehalf, {N, N, 0x00, N, N, N}},
        {XK_agrave, {N, N, N, N, 0x2A, N}},
        {XK_Adiaeresis, {N, 0x2A, 0x2A, N, N, N}},
        {XK_aring, {N, N, 0x1A, N, N, N}},
        {XK_ntilde, {N, N, N, N, N, 0x29}},
        {XK_odiaeresis, {N, 0x29, 0x29, N, N, N}},
        {XK_udiaeresis, {N, 0x1A, N, N, N, N}},
        {XK_ssharp, {N, 0x0B, N, N, N, N}},
        {XK_dead_acute, {N, N, N, N, N, 0x2A}},
        {XK_dead_circumflex, {N, N, N, N, N, 0x1A}},
        {XK_division, {N, N, N, N, N, N}},  // no letter: not folded onto a capital
    };
    // The order must match both the columns of code and the values of keyboard_layout, since l
    // indexes all three.
    int (*const tables[KEYBOARD_LAYOUTS])(unsigned long) = {
        keysym_to_raw_key_us, keysym_to_raw_key_de, keysym_to_raw_key_se,
        keysym_to_raw_key_fr, keysym_to_raw_key_it, keysym_to_raw_key_es,
    };
    for (const Case& c : cases) {
        for (int l = 0; l < KEYBOARD_LAYOUTS; l++) {
            EXPECT_EQ(tables[l](c.keysym), c.code[l]) << std::hex << c.keysym << " layout " << l;
            current_options.keyboard_layout = l;
            // The 0 ends the symbol list. The combined lookup must agree with the language table
            // even where that gives -1, so no keysym in these rows may be in the common table.
            const unsigned long symbols[] = {c.keysym, 0};
            EXPECT_EQ(raw_key_of_key_symbols(symbols, 2), c.code[l])
                << std::hex << c.keysym << " layout " << l;
        }
    }
    // One past the last language index, 5.
    current_options.keyboard_layout = 6;  // no language: the common table alone
    const unsigned long a[] = {XK_a, 0};
    EXPECT_EQ(raw_key_of_key_symbols(a, 2), -1);
    // The option is global and outlives this test, so it goes back to 0.
    current_options.keyboard_layout = 0;
}

TEST(KeyTables, SymbolsOfAKeyAreTriedInOrder) {
    current_options.keyboard_layout = 0;
    struct Case {
        std::vector<unsigned long> symbols;
        int code;
    };
    // With layout 0, XK_numbersign has no key, so the search goes on to XK_apostrophe and gives
    // 0x2A. In the last row XK_a would give 0x20 if it were reached.
    const Case cases[] = {
        {{XK_F13, XK_plus, 0}, -1},                 // nothing maps before NoSymbol
        {{XK_numbersign, XK_apostrophe, 0}, 0x2A},  // the shifted symbol maps
        {{XK_2, XK_at, 0}, 0x02},                   // the unshifted symbol first
        {{XK_F13, 0, XK_a}, -1},                    // nothing after NoSymbol
    };
    // The count passed includes the 0 and whatever follows it, so the 0 itself must stop the
    // search.
    for (const Case& c : cases)
        EXPECT_EQ(raw_key_of_key_symbols(c.symbols.data(), (int)c.symbols.size()), c.code) << c.symbols[0];
}

}  // namespace
