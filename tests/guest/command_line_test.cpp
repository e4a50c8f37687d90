#include <gtest/gtest.h>

#include "guest/command_line.h"

TEST(CommandLine, CheckAndCheckSendElseTheGuestWindow) {
  using M = guest::ProgramMode;
  const std::pair<const char*, M> cases[] = {
      {"", M::Guest},
      {"   ", M::Guest},
      {"/check", M::Check},
      {"  /CHECK  ", M::Check},
      {"-check", M::Check},
      {"/check send", M::CheckSend},
      {"/Check\tSEND", M::CheckSend},
      {"/check  send  ", M::CheckSend},
      {"/check sned", M::Check},  // never a message on a word it does not know
      {"/check /send", M::Check},
      {"send /check", M::Guest},
      {"/checksend", M::Guest},
      {"check", M::Guest},
      {"\"C:\\网吧留言\\msgboard.exe\"", M::Guest},
      {"/autostart", M::Guest},
  };
  for (const auto& c : cases) EXPECT_EQ(guest::programModeOf(c.first), c.second) << "[" << c.first << "]";
}
