// Settings files (profile files: [section] lines and key=value lines) as
// Notepad saves them: ANSI (GBK), UTF-8 with or without a byte order mark, or
// UTF-16 with a byte order mark (little- or big-endian). Names and values go
// in and come out as UTF-8 texts whatever the file's encoding.
//
// The file's encoding: a byte order mark names it; without one, bytes that are
// well-formed UTF-8 and not all ASCII are UTF-8, and anything else is GBK. A
// GBK file is read as GB 18030, GBK's superset, so that every character such
// a file can hold is read; what is written into it is GBK, and a value GBK
// cannot hold is never written (no "?" in its place).
//
// Reading follows the Windows profile functions: section and key names are
// matched without regard to ASCII case and with the blanks around them
// dropped; the first matching key line of a section of that name counts; a
// value loses the blanks around it and one pair of enclosing quotes (' or "),
// and is cut to 10239 bytes of UTF-8 (the profile functions' 10240-byte
// buffer less its terminator) without splitting a character. Comment lines (first
// non-blank character ";"), lines without "=" and lines before the first
// section hold no keys.
#pragma once
#include <memory>
#include <vector>

#include "runtime/text.h"

namespace rt {

// The encoding a settings file's bytes are read in, by the rule above
// (iniEncoding below).
enum class IniEncoding { Gbk, Utf8, Utf8WithBom, Utf16Le, Utf16Be };

// A settings file read and parsed once, for reading many of its keys: each
// read gives what readIni gives for the file as it was when the reader was made.
class IniReader {
 public:
  // A file that another program holds without sharing it is tried again for
  // up to heldWaitMilliseconds (readIniBytes).
  explicit IniReader(const Text& file, long long heldWaitMilliseconds = 0);
  // A file's bytes, read as that file would be (a sample compiled in).
  explicit IniReader(const Bytes& content);
  Text read(const Text& section, const Text& key, const Text& defaultValue = "") const;
  // "" when the file was read or is missing; otherwise the system's words for
  // why it could not be read (every key then reads as missing).
  const Text& readError() const;
  // True when the file holds the key in the section (read then gives the
  // key's value, not the default).
  bool has(const Text& section, const Text& key) const;
  // The encoding the file was read in (GBK for a missing or unreadable one).
  IniEncoding encoding() const;

 private:
  struct Lines;
  static std::shared_ptr<Lines> linesOf(const Bytes& content);
  std::shared_ptr<const Lines> lines_;
};

// The bytes of a settings file. A file that another program holds open
// without sharing it (a copy tool, a sync client; Windows' sharing violation
// or lock violation) is tried again every 100 ms for up to
// heldWaitMilliseconds. True with the bytes, or with none for a missing file;
// false when the file is there but cannot be read, with the system's words in
// *why (when given) and no bytes.
bool readIniBytes(const Text& file, Bytes* content, Text* why, long long heldWaitMilliseconds);

// The value of key in section, or defaultValue (less its trailing blanks) when
// the file, the section or the key is missing. Leading bytes up to 0x20 are
// cut from file, section and key; if one is then empty the result is "".
Text readIni(const Text& file, const Text& section, const Text& key, const Text& defaultValue = "");

// True when the file holds the key in the section (readIni then returns the
// key's value, not the default).
bool hasIniKey(const Text& file, const Text& section, const Text& key);

// The encoding of a settings file's bytes.
IniEncoding iniEncoding(const Bytes& content);

// Sets key in section to value and changes nothing else of the file: the key
// line that readIni reads keeps its bytes up to the "=" and the blanks after
// it and gets the new value; without one, a line key=value follows the last
// key line of the first section of that name (or its header); without the
// section, the section and the key are added at the end. The file keeps its
// encoding, its byte order mark and its line ends (those of its first line;
// CR LF when it has none). A missing file is created in GBK. False when the
// file cannot be written, or its encoding cannot hold the value (the file is
// then left as it was).
bool writeIni(const Text& file, const Text& section, const Text& key, const Text& value);

// One value to set: key in section.
struct IniValue {
  Text section;
  Text key;
  Text value;
};

// The bytes of a settings file with each value set in turn as writeIni sets
// one; a key that already reads as its value keeps its bytes. False, with
// *updated left alone and the keys in *notHeld (when given), when the file's
// encoding cannot hold some of the values.
bool iniWithValues(const Bytes& content, const std::vector<IniValue>& values, Bytes* updated,
                   std::vector<Text>* notHeld);
// The same where every value is known to fit (an ASCII one, a Unicode file);
// when one does not, the content as it was.
Bytes iniWithValues(const Bytes& content, const std::vector<IniValue>& values);

// The same settings file saved as UTF-8 with a byte order mark (Notepad's own
// default): every line re-encoded, each line end, comment and blank line kept
// in its place.
Bytes iniAsUtf8WithBom(const Bytes& content);

// How writeIniValues stores the file.
enum class IniStorage {
  AsItIs,       // in the file's own encoding
  Utf8WithBom,  // changed to UTF-8 with a byte order mark first (iniAsUtf8WithBom)
};

// Appended to the file's name for the temporary file of writeIniValues.
extern const char* const kIniTemporarySuffix;

// The file's content with the values set, as writeIniValues writes it: the
// file is read at this moment (what another program wrote since it was last
// read stays; one that holds it is waited for up to heldWaitMilliseconds, as
// readIniBytes waits); a missing file starts from whenMissing; with storage
// Utf8WithBom it is made UTF-8 with a byte order mark first. "" with the bytes
// in *updated and *changed false when the file holds them already; otherwise
// the reason. A value holding a line break is refused (it would make a line
// of its own). Values that the file's encoding cannot hold are refused, their
// keys in *notHeld (when given): nothing is ever written as "?" in their place.
Text iniWithValuesNow(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing, Bytes* updated,
                      bool* changed, long long heldWaitMilliseconds = 0, IniStorage storage = IniStorage::AsItIs,
                      std::vector<Text>* notHeld = nullptr);

// Sets the values in the file in one step, changing nothing else
// (iniWithValuesNow): the new content goes to a temporary file in the same
// folder, flushed to the disk, which then replaces the file (replaceFile: what
// was set on it stays), waiting up to heldWaitMilliseconds for a program that
// holds it. "" when the file holds the values, else the reason; the file is
// then as it was and no temporary file stays. Values that the file's encoding
// cannot hold are refused with their keys in *notHeld (when given): the file
// can be saved with storage Utf8WithBom instead.
Text writeIniValues(const Text& file, const std::vector<IniValue>& values, const Bytes& whenMissing = Bytes(),
                    long long heldWaitMilliseconds = 5000, IniStorage storage = IniStorage::AsItIs,
                    std::vector<Text>* notHeld = nullptr);

}  // namespace rt
