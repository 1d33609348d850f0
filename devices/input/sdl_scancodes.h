// The one table between SDL's keyboard scancodes and the engine's keyboard codes.
//
// The engine numbers keyboard keys by the scan codes of the PC keyboard's first set, with the
// extended (E0-prefixed) keys moved to 128 + their second byte: right Ctrl is 157, the arrows are
// 200, 203, 205 and 208, keypad Enter is 156. Bindings and option files hold these numbers, so the
// table keeps them whatever SDL calls the key. SDL scancodes name physical key positions (USB usage
// ids), so a binding follows the key's place on the keyboard, not the letter printed on it.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace zr {

struct SdlScancodeMapping {
    SDL_Scancode sdl;
    int32_t code;
};

// The table in its order. Where several SDL scancodes share one engine code (the numeric keypad's
// comma and the Brazilian keypad key, Print Screen and SysRq, ...), the first entry is the one
// that names the code.
const SdlScancodeMapping* SdlScancodeTable();
int32_t SdlScancodeTableSize();

// The engine's code of an SDL scancode; kKeyNone for keys the code space has no place for.
int32_t KeyCodeFromSdlScancode(SDL_Scancode scancode);
// The SDL scancode that names an engine keyboard code; SDL_SCANCODE_UNKNOWN when none does.
SDL_Scancode SdlScancodeFromKeyCode(int32_t code);

}  // namespace zr
