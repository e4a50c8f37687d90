// Local mail servers for the session tests: the Python scripts of
// tests/servers run as child processes on 127.0.0.1 (native tests only).
#pragma once
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mail::test {

const char* const kUser = "guest@test.example";
const char* const kPassword = "secret";

std::string serverScript(const std::string& name);  // tests/servers/<name>

// The test CA and certificates of make_test_ca.sh, made in a folder of this test.
class Certificates {
 public:
  Certificates();
  std::string file(const std::string& name) const { return folder_.file(name); }

 private:
  qptest::TempFolder folder_;
};

// A child process that writes its listening port to a file; killed and reaped
// when this value goes.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Starts `arguments` (the program first) with "--port-file FILE" added and
  // waits until the port is written. False when it did not come up.
  bool start(std::vector<std::string> arguments);
  int port() const { return port_; }
  void stop();

 private:
  qptest::TempFolder folder_;
  int pid_ = -1;
  int port_ = 0;
};

// Open file descriptors of this process.
int openDescriptors();
std::string readWholeFile(const std::string& path);
// Runs a command line to its end; its exit code.
int runCommand(const std::vector<std::string>& arguments);

}  // namespace mail::test
