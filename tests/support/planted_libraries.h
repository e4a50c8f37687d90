// Tests of where a program's libraries come from: look-alike system libraries
// planted beside a program, and the libraries a program file imports.
#pragma once
#include <string>
#include <vector>

namespace qptest {

// System libraries the programs use, themselves or through the libraries
// they ship (libcurl.dll imports bcrypt.dll and crypt32.dll), that are not on
// Windows' list of known libraries (the key KnownDLLs of
// HKLM\System\CurrentControlSet\Control\Session Manager, Windows 7 and
// later), so that a search by name could find a file of the same name in the
// program's folder.
extern const std::vector<std::string> kPlantableLibraries;

// Copies the look-alike library (planted_library.dll of the build) into the
// folder under each name.
bool plantLibraries(const std::string& folder, const std::vector<std::string>& names = kPlantableLibraries);
// The planted libraries of the folder whose code ran, by file name.
std::vector<std::string> plantedLibrariesRun(const std::string& folder);

// While it lives, the program of that file name (for example "msgboard.exe")
// takes a library file that the search finds, such as one planted beside it,
// over Wine's own copy of the libraries named, as Windows does for every
// library that is not a known one. Does nothing outside Wine.
class SearchLikeWindows {
 public:
  explicit SearchLikeWindows(const std::string& programName,
                             const std::vector<std::string>& names = kPlantableLibraries);
  ~SearchLikeWindows();
  SearchLikeWindows(const SearchLikeWindows&) = delete;
  SearchLikeWindows& operator=(const SearchLikeWindows&) = delete;

 private:
  std::string key_;
};

// The file names of the libraries a program or library file imports when it
// is loaded (its import directory), as written there; empty when the file is
// not a 32-bit PE file.
std::vector<std::string> importedLibraries(const std::string& file);
// True for a library on Windows 7's list of known libraries, which Windows
// always takes from the system folder.
bool isKnownLibrary(const std::string& name);

}  // namespace qptest
