#include "notify/robot_file.h"

#include "common/password_file.h"
#include "common/write_sealed_file.h"
#include "runtime/files.h"
#include "runtime/secret_wipe.h"
#include "runtime/text_encoding.h"

namespace notify {

const char* const kRobotFileName = "notify.db";

RobotSetting::~RobotSetting() {
  rt::wipeText(address);
  rt::wipeText(secret);
}

namespace {

rt::Text robotFilePath(const rt::Text& programFolder) {
  const rt::Text separator = rt::pathSeparator();
  return programFolder + separator + "inc" + separator + kRobotFileName;
}

bool hasLineBreak(const rt::Text& text) { return text.find_first_of("\r\n") != rt::Text::npos; }

}  // namespace

rt::Text robotLines(const std::vector<RobotSetting>& robots) {
  // Room for every line at once: a growing text would leave copies of the
  // keys behind.
  std::size_t room = 0;
  for (const RobotSetting& r : robots) room += r.address.size() + r.secret.size() + 3;
  rt::Text lines;
  lines.reserve(room);
  for (const RobotSetting& r : robots) {
    // Piece by piece: no temporary string holds a copy of a key.
    lines += r.address;
    lines += "|";
    lines += r.secret;
    lines += "\r\n";
  }
  return lines;
}

std::vector<RobotSetting> robotsOfLines(const rt::Text& utf8Lines) {
  std::vector<RobotSetting> robots;
  std::size_t at = 0;
  while (at < utf8Lines.size()) {
    std::size_t end = utf8Lines.find_first_of("\r\n", at);
    if (end == rt::Text::npos) end = utf8Lines.size();
    rt::Text line = utf8Lines.substr(at, end - at);
    at = end + 1;
    if (line.find_first_not_of(" \t") == rt::Text::npos) continue;
    const std::size_t bar = line.find('|');
    robots.emplace_back(line.substr(0, bar), bar == rt::Text::npos ? rt::Text() : line.substr(bar + 1));
    rt::wipeText(line);
  }
  return robots;
}

rt::Text robotsProblem(const std::vector<RobotSetting>& robots) {
  if (robots.size() > kMostRobots) return "最多只能设置 3 个机器人";
  for (const RobotSetting& r : robots) {
    if (r.address.find('|') != rt::Text::npos) return "机器人地址中不能有“|”";
    if (hasLineBreak(r.address) || hasLineBreak(r.secret)) return "机器人地址和密钥中不能有换行";
  }
  return rt::Text();
}

rt::Bytes sealRobots(const std::vector<RobotSetting>& robots, const rt::Text& keyText) {
  rt::Text lines = robotLines(robots);
  rt::Bytes clear = rt::toBytes(lines);
  rt::wipeText(lines);
  rt::Bytes sealed = common::encryptPasswordFile(clear, keyText);
  rt::wipeBytes(clear);
  return sealed;
}

bool unsealRobots(const rt::Bytes& file, const rt::Text& keyText, std::vector<RobotSetting>* robots) {
  robots->clear();
  rt::Bytes clear = common::decryptPasswordFile(file, keyText);
  if (clear.empty()) return false;
  rt::Text lines(clear.begin(), clear.end());
  rt::wipeBytes(clear);
  // The sealing cannot tell a wrong key from the right one by itself: what
  // comes out must be UTF-8 text.
  bool ok = rt::isUtf8(lines.data(), lines.size());
  for (char c : lines)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') ok = false;
  if (ok) *robots = robotsOfLines(lines);
  rt::wipeText(lines);
  return ok;
}

RobotFile readRobotFile(const rt::Text& programFolder) {
  RobotFile f;
  const rt::Text path = robotFilePath(programFolder);
  // Anything at the path but nothing at all is named: a folder of that
  // name, or a file the system does not let the program look at, is no
  // "no robots".
  if (rt::nothingAt(path)) return f;
  f.present = true;
  if (rt::folderExists(path)) {
    f.readable = false;
    f.problem = path + " 是一个文件夹，不是机器人设置文件：请删除或改名这个文件夹，再在设置窗口里重新保存机器人";
    return f;
  }
  rt::Bytes sealed;
  if (!rt::readFile(path, &sealed)) {
    f.readable = false;
    f.problem = "无法读取 " + path + "：" + rt::lastFileErrorText();
    return f;
  }
  if (!unsealRobots(sealed, common::passwordKeyText(), &f.robots)) {
    f.readable = false;
    f.problem = path + " 已损坏，或不是用同样的密钥文字保存的：请重新设置机器人";
    return f;
  }
  if (f.robots.size() > kMostRobots) {
    f.robots.resize(kMostRobots);
    f.problem = path + " 中有 3 个以上的机器人，只用前 3 个";
  }
  return f;
}

rt::Text writeRobotFile(const rt::Text& programFolder, const std::vector<RobotSetting>& robots) {
  if (const rt::Text problem = robotsProblem(robots); !problem.empty()) return problem;
  if (robots.empty()) {
    const rt::Text path = robotFilePath(programFolder);
    if (!rt::fileExists(path) || rt::deleteFile(path)) return rt::Text();
    return "无法删除 " + path + "：" + rt::lastFileErrorText();
  }
  rt::Bytes sealed = sealRobots(robots, common::passwordKeyText());
  if (sealed.empty()) return "无法加密机器人设置";
  return common::writeSealedFile(programFolder, kRobotFileName, sealed);
}

}  // namespace notify
