#include "mail/trust_file.h"

#include "runtime/files.h"

namespace mail {

rt::Text resolveTrustFile(const rt::Text& value, const rt::Text& programFolder) {
  if (value.empty()) return rt::Text();
  const bool absolute = value[0] == '\\' || value[0] == '/' || (value.size() >= 2 && value[1] == ':');
  if (absolute) return value;
  return programFolder + rt::pathSeparator() + value;
}

}  // namespace mail
