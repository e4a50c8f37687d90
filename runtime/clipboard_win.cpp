#include "runtime/clipboard.h"

#include <cstring>
#include <string>

#include "runtime/handle.h"
#include "runtime/text_encoding.h"

namespace rt {
namespace {

// A movable block holding the bytes; empty when memory runs out.
GlobalMemory blockOf(const void* data, std::size_t size) {
  GlobalMemory block(GlobalAlloc(GMEM_MOVEABLE, size));
  if (!block) return block;
  void* target = GlobalLock(block.get());
  if (!target) return GlobalMemory();
  std::memcpy(target, data, size);
  GlobalUnlock(block.get());
  return block;
}

class OpenClipboardScope {
 public:
  explicit OpenClipboardScope(HWND owner) : open_(OpenClipboard(owner) != 0) {}
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() { if (open_) CloseClipboard(); }
  bool isOpen() const { return open_; }

 private:
  bool open_;
};

}  // namespace

bool copyTextToClipboard(HWND owner, const Text& text) {
  const std::u16string wide = utf16FromUtf8(text);
  GlobalMemory unicode = blockOf(wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  if (!unicode) return false;
  OpenClipboardScope clipboard(owner);
  if (!clipboard.isOpen() || !EmptyClipboard()) return false;
  // The clipboard owns a block once it has taken it.
  if (!SetClipboardData(CF_UNICODETEXT, unicode.get())) return false;
  unicode.release();
  return true;
}

}  // namespace rt
