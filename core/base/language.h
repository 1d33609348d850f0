// Language tables: every text the player reads is looked up by a numeric key.
//
// A table is read from "Misc\<name>.ZRL": "ZR2", two int32 that are not read, the text width
// (0: 8-bit texts, 1: wide texts), the entry count, then per entry an int32 key and its scrambled
// text (8-bit or wide string). After unscrambling, trailing blanks and NULs are trimmed.
//
// Scrambling works on the units of a text (bytes or 16-bit units, arithmetic wrapping at the unit's
// width). Reading, with "complement" meaning the unit's bits inverted: the chaining value c starts
// as the last stored unit, complemented when its index is even; then for each unit i in order,
// u = stored unit i, complemented when i is even; plain i = u - c; c = plain i. A one-unit text
// therefore always reads as 0: a text needs two units to carry a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "core/base/fixed_array.h"
#include "core/base/strings.h"

namespace zr {

class Stream;

template <class Unit>
void UnscrambleUnits(Unit* units, size_t count) {
    if (count == 0) return;
    auto complementIfEven = [](Unit u, size_t i) { return (i % 2 == 0) ? static_cast<Unit>(~u) : u; };
    Unit chain = complementIfEven(units[count - 1], count - 1);
    for (size_t i = 0; i < count; ++i) {
        Unit u = complementIfEven(units[i], i);
        units[i] = static_cast<Unit>(u - chain);
        chain = units[i];
    }
}

// The inverse of UnscrambleUnits for texts of two or more units. (A one-unit text has no
// scrambled form that reads back as anything but 0; it is stored as its complement.)
template <class Unit>
void ScrambleUnits(Unit* units, size_t count) {
    if (count == 0) return;
    auto complementIfEven = [](Unit u, size_t i) { return (i % 2 == 0) ? static_cast<Unit>(~u) : u; };
    if (count == 1) {
        units[0] = static_cast<Unit>(~units[0]);
        return;
    }
    // Units 1.. chain on the plain unit before them; unit 0 chains on the stored last unit.
    Unit first = units[0];
    for (size_t i = count - 1; i >= 1; --i)
        units[i] = complementIfEven(static_cast<Unit>(units[i] + units[i - 1]), i);
    Unit chain = complementIfEven(units[count - 1], count - 1);
    units[0] = complementIfEven(static_cast<Unit>(first + chain), 0);
}

class Language {
public:
    // Key to text. The first text entered for a key stays.
    using TextMap = std::map<int32_t, WString>;

    // An empty language over the map (not owned).
    explicit Language(TextMap* texts) : texts_(texts) {}
    // Stores both, then loads.
    Language(WStringView path, TextMap* texts);
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;

    // "Misc\<name>.ZRL".
    static WString PathForName(WStringView name);

    // Empties the map, then reads the file at the path through the mounted file systems. A missing,
    // foreign or damaged file is logged; the entries read before damage stay. True when the whole
    // file was read.
    bool Load();
    // The same from a stream's position (the path names it in log messages).
    bool LoadFrom(Stream& stream);

    // The key's text. A key the map lacks is logged once and then reads as "Undefined key ^1<key>^7".
    const WString& GetText(int32_t key);

    const WString& GetPath() const { return path_; }
    void SetPath(WStringView path) { path_.assign(path); }
    TextMap* GetTexts() const { return texts_; }
    // Every distinct character above U+00FF of a wide table, in order of first appearance.
    const FixedArray<char16_t>& GetCharacters() const { return characters_; }

private:
    WString path_;
    FixedArray<char16_t> characters_;
    TextMap* texts_;
};

}  // namespace zr
