#include "mail/mail_attachment.h"

#include "runtime/files.h"

namespace mail {

rt::Text fileNameOf(const rt::Text& path) {
  // Searched character by character (rt::findTextBackwards).
  int cut = rt::findTextBackwards(path, "\\");
  const rt::Text native = rt::pathSeparator();
  if (native != "\\") {
    int other = rt::findTextBackwards(path, native);
    if (other > cut) cut = other;
  }
  if (cut < 0) return path;
  return path.substr(static_cast<std::size_t>(cut));
}

}  // namespace mail
