#include "settings/save_settings.h"

#include "runtime/files.h"
#include "settings/guest_ini_sample.h"
#include "settings/write_password_file.h"

namespace settings {
namespace {

const char* const kWhatToDo =
    "请关闭本程序，右键点 qpconfig.exe 选“以管理员身份运行”后再保存；或者去掉这个文件夹（和其中文件）的只读属性；"
    "或者把整个程序文件夹复制到可以写入的地方（例如 D:\\Quillpost）再运行。";

// Why the folder cannot take a new file, "" when it can: a file is made and
// removed again.
rt::Text whyNotWritable(const rt::Text& folder, const rt::Text& probeName) {
  const rt::Text probe = folder + rt::pathSeparator() + probeName;
  if (!rt::writeFile(probe, rt::Bytes())) {
    rt::Text why = rt::lastFileErrorText();
    rt::deleteFile(probe);
    return why.empty() ? rt::Text("拒绝写入") : why;
  }
  rt::deleteFile(probe);
  return rt::Text();
}

rt::Text folderMessage(const rt::Text& folder, const rt::Text& why) {
  return "无法保存：文件夹 " + folder + " 不能写入（" + why + "）。\r\n\r\n设置和密码都没有保存，Guest.ini 和 "
         "inc\\config.db 保持原样。\r\n\r\n" + kWhatToDo;
}

}  // namespace

std::vector<rt::Text> valuesGuestIniCannotHold(const SaveRequest& request) {
  const rt::Text iniPath = request.programFolder + rt::pathSeparator() + "Guest.ini";
  rt::Bytes content;
  if (!rt::readFile(iniPath, &content)) content = rt::fileExists(iniPath) ? rt::Bytes() : guestIniSample();
  rt::Bytes updated;
  std::vector<rt::Text> keys;
  rt::iniWithValues(content, request.values, &updated, &keys);
  return keys;
}

rt::Text utf8Question(const std::vector<rt::Text>& keys) {
  rt::Text names;
  for (const rt::Text& key : keys) names += (names.empty() ? "“" : "、“") + key + "”";
  return "Guest.ini 是 ANSI（GBK）编码的文件，存不下" + names +
         "里的一些字符（例如表情符号、生僻字、中文以外的文字）。\r\n\r\n要把 Guest.ini 改存为 UTF-8 编码（带 BOM，"
         "记事本默认的保存方式）吗？文件里其他每一行（包括说明和注释）都原样保留，留言窗口照样能读。\r\n\r\n"
         "选“否”则这次什么都不保存，可以先改掉这些字符。";
}

rt::Text saveSettings(const SaveRequest& request) {
  const rt::Text separator = rt::pathSeparator();
  const rt::Text folder = request.programFolder;
  const rt::Text iniPath = folder + separator + "Guest.ini";
  const rt::Text inc = folder + separator + "inc";
  const bool iniToWrite = !request.values.empty() || !rt::fileExists(iniPath);
  const bool passwordToWrite = !request.sealedPassword.empty();
  if (!iniToWrite && !passwordToWrite && !request.otherIncFileToWrite) return rt::Text();

  // Every folder that will be written, before anything is.
  if (iniToWrite) {
    const rt::Text why = whyNotWritable(folder, rt::Text("Guest.ini") + rt::kIniTemporarySuffix);
    if (!why.empty()) return folderMessage(folder, why);
  }
  if (passwordToWrite || request.otherIncFileToWrite) {
    // A missing inc is made in the program's folder.
    const bool incFound = rt::folderExists(inc);
    const rt::Text target = incFound ? inc : folder;
    const rt::Text why = whyNotWritable(target, incFound ? rt::Text(settings::kPasswordFileTemporaryName)
                                                         : rt::Text("Guest.ini") + rt::kIniTemporarySuffix);
    if (!why.empty()) return folderMessage(target, why);
  }

  if (iniToWrite) {
    std::vector<rt::Text> notHeld;
    const rt::Text failure = rt::writeIniValues(iniPath, request.values, guestIniSample(),
                                                request.iniAsUtf8 ? rt::IniStorage::Utf8WithBom : rt::IniStorage::AsItIs,
                                                &notHeld);
    if (!notHeld.empty())
      return "没有保存：" + failure + "。\r\n\r\n设置和密码都没有保存，Guest.ini 保持原样。";
    if (!failure.empty())
      return "无法保存 Guest.ini：" + failure + "。\r\n\r\n设置和密码都没有保存，Guest.ini 保持原样。\r\n\r\n" +
             "Guest.ini 是只读文件时，请在它的属性里去掉“只读”。" + kWhatToDo;
  }
  if (passwordToWrite) {
    const rt::Text failure = settings::writePasswordFile(folder, request.sealedPassword);
    if (!failure.empty())
      return rt::Text(iniToWrite ? "Guest.ini 已保存，但密码没有保存：" : "密码没有保存：") + failure +
             "。\r\n\r\n原来的 inc\\config.db 保持不变。\r\n\r\n" + kWhatToDo;
  }
  return rt::Text();
}

}  // namespace settings
