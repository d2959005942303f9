// Host key symbols (X11 keysym values) to Amiga raw key codes: one table for
// every keyboard language and one per language of -l.
#pragma once

// Host key codes above the Amiga's 0x00-0x67.
constexpr int HOST_KEY_MOUSE_MODE = 0x100;     // switches the mouse mode
constexpr int HOST_KEY_DRAWING = 0x101;        // toggles the drawing of Amiga frames
constexpr int HOST_KEY_RIGHT_CONTROL = 0x103;  // the host's right Ctrl key
constexpr int HOST_KEY_CODES = 0x104;
constexpr int KEYBOARD_LAYOUTS = 6;  // us, de, se, fr, it, es

// keymap.cpp
int keysym_to_raw_key(unsigned long keysym);  // the common table; -1 unmapped
int keysym_to_raw_key_us(unsigned long keysym);
int keysym_to_raw_key_de(unsigned long keysym);
int keysym_to_raw_key_se(unsigned long keysym);
int keysym_to_raw_key_fr(unsigned long keysym);
int keysym_to_raw_key_it(unsigned long keysym);
int keysym_to_raw_key_es(unsigned long keysym);
// The symbols of one key in index order (unshifted first): the code of the
// first one that maps in the common table or in the language table of
// keyboard_layout; -1 when none does before the first NoSymbol (0).
int raw_key_of_key_symbols(const unsigned long* symbols, int count);
