#include "settings/save_settings.h"

#include <string>

#include "runtime/files.h"
#include "settings/guest_ini_sample.h"
#include "settings/write_password_file.h"

namespace settings {
namespace {

const char* const kNothingSaved = "设置和密码都没有保存，Guest.ini 和 inc 里的文件都保持原样。";
const char* const kWhatToDo =
    "请关闭本程序，右键点 qpconfig.exe 选“以管理员身份运行”后再保存；或者去掉这个文件夹（和其中文件）的只读属性；"
    "或者把整个程序文件夹复制到可以写入的地方（例如 D:\\Quillpost）再运行。";

// One file the save writes.
struct Target {
  rt::Text shownName;  // as the operator knows it: "Guest.ini", "inc\config.db"
  rt::Text path;
  rt::Text temporary;
  rt::Bytes content;
  bool remove = false;  // the file goes (no robots left)
  bool written = false;
};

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

SaveOutcome outcome(SaveResult result, const rt::Text& message) { return SaveOutcome{result, message}; }

rt::Text seconds(long long milliseconds) { return std::to_string((milliseconds + 999) / 1000); }

// Whether the file can be replaced, before anything is written.
SaveOutcome checkTarget(const Target& t, const rt::Text& folder, long long heldWait) {
  switch (rt::replaceableNow(t.path, heldWait)) {
    case rt::Replaceable::Yes:
      return SaveOutcome();
    case rt::Replaceable::ReadOnly:
      return outcome(SaveResult::FileInTheWay,
                     "无法保存：" + t.shownName + " 是只读文件（在 " + folder + " 里）。\r\n\r\n" + kNothingSaved +
                         "\r\n\r\n请在资源管理器里右键点这个文件，选“属性”，去掉“只读”的勾，再点“保存”。");
    case rt::Replaceable::Folder:
      return outcome(SaveResult::FileInTheWay,
                     "无法保存：" + t.path + " 是一个文件夹，不是文件。\r\n\r\n" + kNothingSaved +
                         "\r\n\r\n请把这个文件夹移走或改名，再点“保存”。");
    case rt::Replaceable::Held:
      return outcome(SaveResult::FileHeld,
                     "无法保存：另一个程序正打开着 " + t.shownName + "（例如正在运行的 msgboard.exe、另一个 qpconfig.exe、"
                         "复制工具或网盘同步），等了 " + seconds(heldWait) + " 秒仍没有放开。\r\n\r\n" + kNothingSaved +
                         "\r\n\r\n请关掉那个程序，再点“保存”。");
    case rt::Replaceable::Denied:
      break;
  }
  const rt::Text why = rt::lastFileErrorText();
  return outcome(SaveResult::FileInTheWay, "无法保存：不能替换 " + t.path + (why.empty() ? "" : "（" + why + "）") +
                                               "。\r\n\r\n" + kNothingSaved + "\r\n\r\n" + kWhatToDo);
}

// The files that hold the new content and those that do not, after a replace failed.
SaveOutcome partlySaved(const std::vector<Target>& targets, const rt::Text& why) {
  rt::Text saved, notSaved;
  for (const Target& t : targets) {
    if (t.written) saved += (saved.empty() ? "" : "、") + t.shownName;
    else notSaved += (notSaved.empty() ? "" : "、") + t.shownName;
  }
  return outcome(SaveResult::PartlySaved,
                 (saved.empty() ? rt::Text("没有保存：") : saved + " 已保存，但 " + notSaved + " 没有保存：") + why +
                     "。\r\n\r\n" + notSaved + " 保持原样；窗口里仍是你填的内容，解决后再点一次“保存”。");
}

}  // namespace

std::vector<rt::Text> valuesGuestIniCannotHold(const SaveRequest& request) {
  // Read as saving reads it (a file another program holds is waited for).
  rt::Bytes updated;
  bool changed = false;
  std::vector<rt::Text> keys;
  rt::iniWithValuesNow(request.programFolder + rt::pathSeparator() + "Guest.ini", request.values, guestIniSample(),
                       &updated, &changed, request.heldWaitMilliseconds, rt::IniStorage::AsItIs, &keys);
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

SaveOutcome saveSettings(const SaveRequest& request) {
  const rt::Text separator = rt::pathSeparator();
  const rt::Text folder = request.programFolder;
  const rt::Text inc = folder + separator + "inc";
  const rt::Text iniPath = folder + separator + "Guest.ini";

  // ---- what is to be written ----
  std::vector<Target> targets;
  // Guest.ini with the changed values (a missing one from the sample); its
  // content is made once it has been checked.
  if (!request.values.empty() || !rt::fileExists(iniPath))
    targets.push_back(Target{"Guest.ini", iniPath, iniPath + rt::kIniTemporarySuffix, rt::Bytes(), false, false});
  if (!request.sealedPassword.empty())
    targets.push_back(Target{rt::Text("inc\\") + kPasswordFileName, inc + separator + kPasswordFileName,
                             inc + separator + common::sealedTemporaryName(kPasswordFileName), request.sealedPassword,
                             false, false});
  for (const SealedIncFile& f : request.otherIncFiles) {
    const rt::Text path = inc + separator + f.name;
    // No robots left and no file: nothing to do.
    if (f.sealed.empty() && !rt::fileExists(path)) continue;
    targets.push_back(Target{"inc\\" + f.name, path, inc + separator + common::sealedTemporaryName(f.name), f.sealed,
                             f.sealed.empty(), false});
  }
  if (targets.empty()) return SaveOutcome();

  // ---- every folder and file checked before anything is written ----
  bool toProgramFolder = false, toInc = false;
  for (const Target& t : targets) (t.path == iniPath ? toProgramFolder : toInc) = true;
  // A missing inc is made in the program's folder.
  const bool incFound = rt::folderExists(inc);
  if (toInc && !incFound) toProgramFolder = true;
  const struct {
    bool used;
    rt::Text folder, probeName;
  } places[] = {{toProgramFolder, folder, rt::Text("Guest.ini") + rt::kIniTemporarySuffix},
                {toInc && incFound, inc, common::sealedTemporaryName(kPasswordFileName)}};
  for (const auto& place : places) {
    if (!place.used) continue;
    const rt::Text why = whyNotWritable(place.folder, place.probeName);
    if (!why.empty())
      return outcome(SaveResult::NotWritable, "无法保存：文件夹 " + place.folder + " 不能写入（" + why + "）。\r\n\r\n" +
                                                  kNothingSaved + "\r\n\r\n" + kWhatToDo);
  }
  for (const Target& t : targets) {
    const SaveOutcome checked = checkTarget(t, folder, request.heldWaitMilliseconds);
    if (checked.result != SaveResult::Saved) return checked;
  }
  if (targets.front().path == iniPath) {
    // Guest.ini as it is now (a lastTime msgboard wrote since it was shown
    // stays) with the changed values; one that holds them already is left alone.
    bool changed = false;
    std::vector<rt::Text> notHeld;
    const rt::Text problem = rt::iniWithValuesNow(
        iniPath, request.values, guestIniSample(), &targets.front().content, &changed, request.heldWaitMilliseconds,
        request.iniAsUtf8 ? rt::IniStorage::Utf8WithBom : rt::IniStorage::AsItIs, &notHeld);
    if (!notHeld.empty())
      return outcome(SaveResult::NotHeld, "没有保存：" + problem + "。\r\n\r\n" + kNothingSaved);
    if (!problem.empty())
      return outcome(SaveResult::NotWritten, "无法保存 Guest.ini：" + problem + "。\r\n\r\n" + kNothingSaved);
    if (!changed) targets.erase(targets.begin());
    if (targets.empty()) return SaveOutcome();
  }

  // ---- every new content in a temporary file ----
  if (toInc && !rt::folderExists(inc) && !rt::createFolder(inc)) {
    const rt::Text why = rt::lastFileErrorText();  // before another call sets the error again
    if (!rt::folderExists(inc))
      return outcome(SaveResult::NotWritten, "无法保存：无法创建文件夹 " + inc + "：" + why + "。\r\n\r\n" + kNothingSaved);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    if (t.remove || rt::writeFileFlushed(t.temporary, t.content)) continue;
    const rt::Text why = rt::lastFileErrorText();
    for (std::size_t j = 0; j <= i; ++j) rt::deleteFile(targets[j].temporary);
    return outcome(SaveResult::NotWritten, "无法保存：无法写入临时文件 " + t.temporary + "：" + why + "。\r\n\r\n" +
                                               kNothingSaved + "\r\n\r\n" + kWhatToDo);
  }

  // ---- then each takes its file's place ----
  for (Target& t : targets) {
    const bool done = t.remove ? rt::deleteFile(t.path) || !rt::fileExists(t.path)
                               : rt::replaceFileWhenFree(t.temporary, t.path, request.heldWaitMilliseconds);
    if (done) {
      t.written = true;
      continue;
    }
    const rt::Text why = t.remove ? "无法删除 " + t.path + "：" + rt::lastFileErrorText()
                                  : rt::replaceFailureText(t.path, request.heldWaitMilliseconds);
    for (const Target& left : targets)
      if (!left.written && !left.remove) rt::deleteFile(left.temporary);
    return partlySaved(targets, why);
  }
  return SaveOutcome();
}

}  // namespace settings
