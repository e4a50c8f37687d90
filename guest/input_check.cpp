#include "guest/input_check.h"

namespace guest {

bool isBlankInput(const rt::Text& text) {
  const rt::Text fullWidthSpace = "　";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (text.compare(i, fullWidthSpace.size(), fullWidthSpace) == 0) {
      i += fullWidthSpace.size() - 1;
      continue;
    }
    return false;
  }
  return true;
}

rt::Text missingInputPrompt(const rt::Text& name, const rt::Text& contact, const rt::Text& message) {
  if (isBlankInput(name)) return "请填写 您的大名 后再发送留言";
  if (isBlankInput(contact)) return "请填写 联系方式 后再发送留言";
  if (isBlankInput(message)) return "请填写 留言内容 后再发送留言";
  return rt::Text();
}

}  // namespace guest
