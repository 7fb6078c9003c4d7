// File names a memory card can hold. MPC cards and drives are FAT32 or exFAT,
// and are read by Windows too: neither file system stores the characters
// " * / : < > ? \ | or control characters in a name, both drop a name's
// leading spaces and its trailing dots and spaces on the way (so the name a
// program refers to is no longer there), Windows refuses its device names
// (CON, nul.wav, COM1 ...), and a card compares names without regard to
// letter case, so "Kick.wav" and "KICK.wav" cannot lie side by side.
//
// One rule turns any name into one that survives the card unchanged, so that
// every writer of a card (the expansion builder, the drive sync) renames the
// same way and the producer meets the same name everywhere:
//   1. each forbidden character and each control character becomes "_";
//   2. white space at the start and white space and dots at the end go
//      (a program's sample reference is read trimmed too);
//   3. a name whose part before its first dot is a device name gets "_"
//      after that part ("CON.wav" -> "CON_.wav", "nul" -> "nul_");
//   4. a name left empty is "_".
// Names are UTF-8; bytes that are not well-formed UTF-8 are kept as they are
// (the caller decides what to do with a name that is not text).
#pragma once

#include <string>
#include <string_view>

namespace text {

// The name as a card holds it; `name` itself when it already survives.
std::string card_name(std::string_view name);

// Whether a card holds the name unchanged.
inline bool card_holds(std::string_view name) { return card_name(name) == name; }

// The form two names on a card are compared in: they name one file when
// these are equal (full Unicode lower case).
std::string card_key(std::string_view name);

}  // namespace text
