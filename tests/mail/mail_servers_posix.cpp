#include "tests/mail/mail_servers.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mail::test {
namespace {

int spawn(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

std::string serverScript(const std::string& name) { return qptest::sourceDir() + "/tests/servers/" + name; }

int runCommand(const std::vector<std::string>& arguments) {
  const int pid = spawn(arguments);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Certificates::Certificates() {
  if (runCommand({"/bin/bash", serverScript("make_test_ca.sh"), folder_.path()}) != 0)
    ADD_FAILURE() << "make_test_ca.sh failed";
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(std::vector<std::string> arguments) {
  stop();
  const std::string portFile = folder_.file("port");
  std::remove(portFile.c_str());
  port_ = 0;
  arguments.push_back("--port-file");
  arguments.push_back(portFile);
  pid_ = spawn(arguments);
  if (pid_ < 0) return false;
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(portFile);
    if (in >> port_ && port_ > 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

int openDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++count;
    closedir(d);
  }
  return count - 1;  // the listing's own
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace mail::test
