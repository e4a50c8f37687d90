#include "sendlog/send_log.h"

#include "runtime/files.h"
#include "runtime/local_app_data.h"
#include "runtime/system_lock.h"
#include "runtime/text_encoding.h"

namespace sendlog {

SendLogPlaces sendLogPlaces() {
  const rt::Text separator = rt::pathSeparator();
  SendLogPlaces places;
  places.folder = rt::runDirectory() + separator + "inc";
  const rt::Text local = rt::localAppDataFolder();
  if (!local.empty()) places.fallbackFolder = local + separator + "Quillpost";
  return places;
}

namespace {

const rt::Bytes kByteOrderMark = {0xEF, 0xBB, 0xBF};

}  // namespace

bool appendToLogFile(const rt::Text& path, const rt::Text& record, long long cap) {
  // A server's words may hold bytes that are no UTF-8: they go as U+FFFD.
  rt::Bytes bytes = rt::toBytes(rt::validUtf8(record));
  long long size = rt::fileSize(path);
  const bool marked = size > 0 && rt::readFileStart(path, kByteOrderMark.size()) == kByteOrderMark;
  if (size > 0 && (!marked || size + static_cast<long long>(bytes.size()) > cap)) {
    const rt::Text older = path + ".1";
    if (!rt::replaceFile(path, older)) {
      // An older file that cannot be replaced goes first; a log that cannot
      // be rolled at all begins again rather than growing without end.
      rt::deleteFile(older);
      if (!rt::replaceFile(path, older)) {
        bytes.insert(bytes.begin(), kByteOrderMark.begin(), kByteOrderMark.end());
        return rt::writeFile(path, bytes);
      }
    }
    size = 0;
  }
  // A new file begins with the mark.
  if (size <= 0) bytes.insert(bytes.begin(), kByteOrderMark.begin(), kByteOrderMark.end());
  return rt::appendFile(path, bytes);
}

rt::Text appendToSendLog(const rt::Text& record, const SendLogPlaces& places, long long cap) {
  // One writer at a time on the machine: a record goes in whole, and one
  // roll does not meet another (which would drop the older file).
  const rt::SystemLock lock(kSendLogLockName, kSendLogLockWaitMs);
  const rt::Text separator = rt::pathSeparator();
  if (!places.folder.empty() && rt::folderExists(places.folder)) {
    const rt::Text path = places.folder + separator + kSendLogName;
    if (appendToLogFile(path, record, cap)) return path;
  }
  if (places.fallbackFolder.empty()) return rt::Text();
  if (!rt::folderExists(places.fallbackFolder)) rt::createFolder(places.fallbackFolder);
  const rt::Text path = places.fallbackFolder + separator + kSendLogName;
  return appendToLogFile(path, record, cap) ? path : rt::Text();
}

}  // namespace sendlog
