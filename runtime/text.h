// UTF-8 texts and byte arrays: the value kinds the programs work with.
// A Text holds UTF-8 bytes without a terminator; positions are 1-based byte
// positions, and searches, cuts and splits step over a character's bytes
// whole (a byte that starts no UTF-8 sequence counts as a character of its
// own).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rt {

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;

// The byte offset just after the character that starts at byte offset i.
std::size_t characterEnd(const Text& text, std::size_t i);
// Characters (Unicode code points) of the text.
int characterCount(const Text& text);

// Lengths and cuts count bytes; a cut never splits a character: one that would
// be cut in two is left out whole.
int textLength(const Text& text);
Text leftText(const Text& text, int n);
Text rightText(const Text& text, int n);
// Bytes from 1-based start; "" when n <= 0 or start lies outside.
Text midText(const Text& text, int start, int n);

// 1-based position of the first match at or after start (omitted: whole text),
// -1 when none. Never matches inside a character.
int findText(const Text& text, const Text& sought, int start = 1, bool ignoreCase = false);
// Last match starting at or before start (omitted: end of text), -1 when none.
int findTextBackwards(const Text& text, const Text& sought, int start = -1, bool ignoreCase = false);

// Replaces count occurrences (omitted: all) from start on.
Text replaceText(const Text& text, const Text& old, const Text& replacement = "", int start = 1,
                 int count = -1, bool caseSensitive = false);

// "" gives none; empty fields between delimiters are kept, a trailing empty field
// is dropped; never cuts a character. mostParts < 0: no limit.
std::vector<Text> splitText(const Text& text, const Text& delimiter = ",", int mostParts = -1);

Text blankText(int n);
// The UTF-8 of one Unicode code point; "" for 0 and for no code point.
Text characterText(int code);

// Like C atoi: leading blanks, optional sign, digits; anything else gives 0.
int toInteger(const Text& text);
Text toText(int value);
Text toText(double value);  // printf "%.13g"
Text textOfBytes(const Bytes& bytes);  // bytes up to the first NUL

Bytes toBytes(const Text& text);
Bytes toBytes(std::int32_t value);  // little-endian
Bytes leftBytes(const Bytes& bytes, int n);
Bytes zeroBytes(int n);

}  // namespace rt
