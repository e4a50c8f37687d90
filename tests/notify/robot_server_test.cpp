// The posts against local robots that check each body's JSON shape and
// signature exactly and answer as the real ones do (run_with_robot_server.sh:
// the robots' real host names lead to 127.0.0.1 in namespaces of the test's
// own). Native with the system's libcurl; under Wine with libcurl.dll.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "notify/robot_file.h"
#include "notify/robot_post.h"
#include "notify/robot_posting.h"
#include "notify/robot_report.h"
#include "notify/robot_request.h"
#include "runtime/deadline.h"
#include "tests/support/test_support.h"

namespace {

using Json = nlohmann::json;
using notify::PostFailure;
using notify::Refusal;
using notify::RobotKind;
using notify::RobotResult;
using notify::RobotSetting;

std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A path of the machine as this program names it (under Wine: drive Z:).
std::string here(std::string path) {
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& c : path)
      if (c == '/') c = '\\';
  }
#endif
  return path;
}

bool underServer() { return !variable("QP_ROBOT_RECORD").empty(); }
#define NEEDS_SERVER() \
  if (!underServer()) GTEST_SKIP() << "runs under run_with_robot_server.sh (ctest entries notify_robots_*)"

notify::TrustOptions testTrust() { return {here(variable("QP_ROBOT_CA_FILE")), ""}; }

// What the server recorded for a token, one entry a request.
std::vector<Json> records(const std::string& token) {
  std::vector<Json> out;
  std::ifstream in(here(variable("QP_ROBOT_RECORD") + "/" + token + ".jsonl"));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(Json::parse(line));
  return out;
}

Json bodyOf(const Json& record) { return Json::parse(record["body"].get<std::string>()); }

// Words of every script a guest may type, GBK or not: CJK Extension A and B,
// an emoji, Korean, a joiner sequence and a skin tone, kana, Tibetan, Uyghur,
// Mongolian.
const char* const kBeyondGbk = u8" 王䶮𠮷 耳机没有声音😊 안녕하세요 👨‍👩‍👧👍🏽 ありがとう བཀྲ་ཤིས་བདེ་ལེགས། ياخشىمۇسىز ᠮᠣᠩᠭᠣᠯ";

notify::Notice guestNotice() {
  notify::Notice n;
  n.cafe = "幸福网吧";
  n.seat = "PC-012";
  n.type = "网络问题";
  n.name = "王\"喆\"";
  n.contact = "qq:123\\456";
  n.message = "网速太慢\r\n\t引号\"反斜杠\\控制" + std::string("\x01\x1f", 2) + "堃喆" + kBeyondGbk;
  n.time = "2019-05-01 14:03:09";
  n.screenshotByMail = true;
  return n;
}
const std::string kGuestMessageUtf8 = std::string(u8"网速太慢\r\n\t引号\"反斜杠\\控制\x01\x1f堃喆") + kBeyondGbk;

std::string wecom(const std::string& token) { return "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=" + token; }
std::string dingtalk(const std::string& token) { return "https://oapi.dingtalk.com/robot/send?access_token=" + token; }
std::string feishu(const std::string& token) { return "https://open.feishu.cn/open-apis/bot/v2/hook/" + token; }
std::string lark(const std::string& token) { return "https://open.larksuite.com/open-apis/bot/v2/hook/" + token; }
std::string plain(const std::string& token) { return "https://hooks.example.test/" + token; }

std::vector<RobotResult> post(const std::vector<RobotSetting>& robots, const notify::Notice& notice = guestNotice(),
                              long long milliseconds = 30000) {
  return notify::postNotice(robots, notice, testTrust(), rt::deadlineIn(milliseconds));
}

// Nothing of a robot's key or secret in what the operator reads.
void expectNoKeys(const std::vector<RobotResult>& results, const std::vector<RobotSetting>& robots,
                  const std::vector<std::string>& keys) {
  const rt::Text log = notify::formatRobotResults(results, "  ");
  for (const std::string& key : keys) EXPECT_EQ(log.find(key), rt::Text::npos) << key << " in\n" << log;
  for (const RobotSetting& r : robots) {
    EXPECT_EQ(log.find(r.address), rt::Text::npos);
    if (!r.secret.empty()) {
      EXPECT_EQ(log.find(r.secret), rt::Text::npos);
    }
  }
}

TEST(RobotServer, EachKindTakesTheNoticeInItsOwnShape) {
  NEEDS_SERVER();
  const std::vector<RobotSetting> robots = {{wecom("ok-wecom"), ""}, {dingtalk("ok-ding"), ""},
                                            {feishu("ok-feishu"), ""}, {lark("ok-lark"), ""},
                                            {plain("ok-plain"), "unused"}};
  const std::vector<RobotResult> results = post(robots);
  ASSERT_EQ(results.size(), robots.size());
  const RobotKind kinds[] = {RobotKind::WeCom, RobotKind::DingTalk, RobotKind::Feishu, RobotKind::Lark,
                             RobotKind::Generic};
  const char* const hosts[] = {"qyapi.weixin.qq.com", "oapi.dingtalk.com", "open.feishu.cn", "open.larksuite.com",
                               "hooks.example.test"};
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(hosts[i]);
    const RobotResult& r = results[i];
    EXPECT_TRUE(r.delivered) << notify::formatRobotResults({r}, "");
    EXPECT_EQ(r.number, i + 1);
    EXPECT_EQ(r.kind, kinds[i]);
    EXPECT_EQ(r.host, hosts[i]);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_FALSE(r.signedWithSecret);
    EXPECT_EQ(r.trust.source, mail::TrustSource::TrustFile);  // the test CA, given as the operator's caFile
    EXPECT_EQ(r.hasCode, kinds[i] != RobotKind::Generic);
    EXPECT_EQ(r.code, 0);
  }
  EXPECT_TRUE(results[4].secretUnused);
  EXPECT_TRUE(notify::anyDelivered(results));

  const notify::Notice n = guestNotice();
  const std::vector<Json> w = records("ok-wecom");
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["content_type"], "application/json; charset=utf-8");
  EXPECT_EQ(bodyOf(w[0]), (Json{{"msgtype", "text"}, {"text", {{"content", notify::noticeText(n, 2048)}}}}));
  const std::vector<Json> d = records("ok-ding");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["query"], (Json{{"access_token", "ok-ding"}}));
  EXPECT_EQ(bodyOf(d[0]), (Json{{"msgtype", "text"}, {"text", {{"content", notify::noticeText(n)}}}}));
  for (const char* token : {"ok-feishu", "ok-lark"}) {
    const std::vector<Json> f = records(token);
    ASSERT_EQ(f.size(), 1u) << token;
    EXPECT_EQ(bodyOf(f[0]), (Json{{"msg_type", "text"}, {"content", {{"text", notify::noticeText(n)}}}}));
  }
  const std::vector<Json> p = records("ok-plain");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(bodyOf(p[0]), (Json{{"seat", "PC-012"},
                                {"cafe", u8"幸福网吧"},
                                {"name", u8"王\"喆\""},
                                {"contact", u8"qq:123\\456"},
                                {"type", u8"网络问题"},
                                {"message", kGuestMessageUtf8},
                                {"time", "2019-05-01 14:03:09"}}));
}

TEST(RobotServer, TheGuestsTextArrivesIntact) {
  NEEDS_SERVER();
  const std::vector<RobotResult> results =
      post({{wecom("ok-intact-wecom"), ""}, {dingtalk("ok-intact-ding"), ""}, {feishu("ok-intact-feishu"), ""}});
  for (const RobotResult& r : results) EXPECT_TRUE(r.delivered) << notify::formatRobotResults({r}, "");
  const std::string wanted = std::string(u8"姓名：王\"喆\"\n联系方式：qq:123\\456\n留言：") + kGuestMessageUtf8 +
                             u8"\n时间：2019-05-01 14:03:09\n截图见邮件";
  for (const char* token : {"ok-intact-wecom", "ok-intact-ding", "ok-intact-feishu"}) {
    SCOPED_TRACE(token);
    const std::vector<Json> got = records(token);
    ASSERT_EQ(got.size(), 1u);
    const Json body = bodyOf(got[0]);
    const std::string text = body.contains("text") ? body["text"]["content"] : body["content"]["text"];
    EXPECT_NE(text.find(wanted), std::string::npos) << text;
  }
}

TEST(RobotServer, ALongMessageIsCutForWeComAndWholeForThePlainHook) {
  NEEDS_SERVER();
  notify::Notice n = guestNotice();
  n.message.clear();
  for (int i = 0; i < 1500; ++i) n.message += "堃";
  const std::vector<RobotResult> results = post({{wecom("ok-long-wecom"), ""}, {plain("ok-long-plain"), ""}}, n);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].delivered) << notify::formatRobotResults(results, "");
  EXPECT_TRUE(results[1].delivered);
  const std::string content = bodyOf(records("ok-long-wecom").at(0))["text"]["content"];
  EXPECT_LE(content.size(), 2048u);
  const std::string end = u8"…（全文见邮件）\n时间：2019-05-01 14:03:09\n截图见邮件";
  EXPECT_EQ(content.substr(content.size() - end.size()), end);
  EXPECT_EQ(bodyOf(records("ok-long-plain").at(0))["message"].get<std::string>().size(), 1500u * 3);
}

TEST(RobotServer, SignedRobotsAreSignedAsTheyCheck) {
  NEEDS_SERVER();
  const std::vector<RobotSetting> robots = {{dingtalk("signed-ding"), "SECsigned-ding"},
                                            {feishu("signed-feishu"), "SECsigned-feishu"},
                                            {lark("signed-lark"), "SECsigned-lark"}};
  const std::vector<RobotResult> results = post(robots);
  for (const RobotResult& r : results) {
    EXPECT_TRUE(r.delivered) << notify::formatRobotResults({r}, "");
    EXPECT_TRUE(r.signedWithSecret);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_TRUE(r.hasClockOffset);
    EXPECT_LE(std::llabs(r.clockOffsetSeconds), notify::kClockSlackSeconds);
  }
  const Json ding = records("signed-ding").at(0);
  EXPECT_TRUE(ding["query"].contains("timestamp"));
  EXPECT_TRUE(ding["query"].contains("sign"));
  const Json body = bodyOf(records("signed-feishu").at(0));
  EXPECT_TRUE(body["timestamp"].is_string());
  EXPECT_TRUE(body["sign"].is_string());
  expectNoKeys(results, robots, {"signed-ding", "signed-feishu", "signed-lark"});
}

TEST(RobotServer, AWrongOrMissingSecretIsRefusedOnceWithAHint) {
  NEEDS_SERVER();
  const std::vector<RobotSetting> robots = {{dingtalk("signed-wrong-ding"), "SECnot-this-one"},
                                            {feishu("signed-wrong-feishu"), "SECnot-this-one"},
                                            {dingtalk("signed-missing-ding"), ""}};
  const std::vector<RobotResult> results = post(robots);
  ASSERT_EQ(results.size(), 3u);
  for (const RobotResult& r : results) {
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.failure, PostFailure::Refused);
    EXPECT_EQ(r.refusal, Refusal::SignatureRefused);
    EXPECT_EQ(r.attempts, 1);  // the server's clock agrees with ours: signing again would not help
  }
  EXPECT_EQ(results[0].code, 310000);
  EXPECT_EQ(results[0].message, "sign not match, more: [https://ding-doc.dingtalk.com/doc#/serverapi2/qf2nxq]");
  EXPECT_EQ(results[1].code, 19021);
  EXPECT_NE(notify::robotHint(results[0]).find("核对填写的密钥"), rt::Text::npos);
  EXPECT_NE(notify::robotHint(results[2]).find("没有填写密钥"), rt::Text::npos);
  for (const char* token : {"signed-wrong-ding", "signed-wrong-feishu", "signed-missing-ding"})
    EXPECT_EQ(records(token).size(), 1u) << token;
  expectNoKeys(results, robots, {"signed-wrong-ding", "signed-wrong-feishu", "signed-missing-ding"});
}

TEST(RobotServer, AClockAnHourOffIsSignedOnceMoreWithTheServersTime) {
  NEEDS_SERVER();
  const std::vector<RobotSetting> robots = {{dingtalk("skewed-ding"), "SECskewed-ding"},
                                            {feishu("skewed-feishu"), "SECskewed-feishu"},
                                            {feishu("skewed-wrong-feishu"), "SECnot-this-one"},
                                            {dingtalk("skewed-wrong-ding"), "SECnot-this-one"}};
  const std::vector<RobotResult> results = post(robots);
  ASSERT_EQ(results.size(), 4u);
  for (const RobotResult& r : results) {
    EXPECT_TRUE(r.hasClockOffset);
    EXPECT_NEAR(static_cast<double>(r.clockOffsetSeconds), 3700.0, 60.0);  // the server's clock is ahead
  }
  EXPECT_TRUE(results[0].delivered) << notify::formatRobotResults(results, "");
  EXPECT_TRUE(results[1].delivered);
  EXPECT_EQ(results[0].attempts, 2);
  EXPECT_EQ(results[1].attempts, 2);
  EXPECT_NE(results[0].firstAttempt.find("errcode 310000：invalid timestamp"), rt::Text::npos) << results[0].firstAttempt;
  EXPECT_NE(results[1].firstAttempt.find("code 19021"), rt::Text::npos);
  const rt::Text log = notify::formatRobotResults(results, "");
  EXPECT_NE(log.find("已按服务器的时间重新签名再发一次"), rt::Text::npos);
  EXPECT_NE(log.find("本机时钟比服务器慢 62 分钟"), rt::Text::npos);

  // The second post is signed with the server's time; the first with ours.
  const std::vector<Json> ding = records("skewed-ding");
  ASSERT_EQ(ding.size(), 2u);
  const long long serverMs = ding[1]["server_time"].get<long long>() * 1000;
  EXPECT_NEAR(static_cast<double>(std::stoll(ding[1]["query"]["timestamp"].get<std::string>())),
              static_cast<double>(serverMs), 5000.0);
  EXPECT_NEAR(static_cast<double>(std::stoll(ding[0]["query"]["timestamp"].get<std::string>())),
              static_cast<double>(serverMs - 3700 * 1000), 60000.0);
  const std::vector<Json> fei = records("skewed-feishu");
  ASSERT_EQ(fei.size(), 2u);
  EXPECT_NEAR(static_cast<double>(std::stoll(bodyOf(fei[1])["timestamp"].get<std::string>())),
              static_cast<double>(fei[1]["server_time"].get<long long>()), 5.0);

  // A wrong secret stays wrong with the server's time: Feishu, which does not
  // tell the time from the signature, is tried once more and no further;
  // DingTalk says it is the signature, and is not tried again.
  EXPECT_FALSE(results[2].delivered);
  EXPECT_EQ(results[2].refusal, Refusal::SignatureRefused);
  EXPECT_EQ(results[2].attempts, 2);
  EXPECT_EQ(records("skewed-wrong-feishu").size(), 2u);
  EXPECT_FALSE(results[3].delivered);
  EXPECT_EQ(results[3].refusal, Refusal::SignatureRefused);
  EXPECT_EQ(results[3].attempts, 1);
  EXPECT_EQ(records("skewed-wrong-ding").size(), 1u);
  for (std::size_t i : {2u, 3u}) EXPECT_NE(notify::robotHint(results[i]).find("核对填写的密钥"), rt::Text::npos) << i;
  expectNoKeys(results, robots, {"skewed-ding", "skewed-feishu", "skewed-wrong-feishu", "skewed-wrong-ding"});
}

TEST(RobotServer, RefusalsAreReportedWithTheRobotsOwnWordsAndNotRetried) {
  NEEDS_SERVER();
  const struct {
    std::string address;
    std::string token;
    long status;
    bool hasCode;
    long long code;
    Refusal refusal;
    const char* hintHolds;
  } cases[] = {
      {wecom("nokey-wecom"), "nokey-wecom", 200, true, 93000, Refusal::InvalidKey, "重新复制"},
      {dingtalk("nokey-ding"), "nokey-ding", 200, true, 300001, Refusal::InvalidKey, "重新复制"},
      {feishu("nokey-feishu"), "nokey-feishu", 200, true, 19001, Refusal::InvalidKey, "重新复制"},
      {wecom("limit-wecom"), "limit-wecom", 200, true, 45009, Refusal::RateLimited, "每分钟约 20 条"},
      {dingtalk("limit-ding"), "limit-ding", 200, true, 130101, Refusal::RateLimited, "每分钟约 20 条"},
      {feishu("limit-feishu"), "limit-feishu", 200, true, 11232, Refusal::RateLimited, "每分钟约 20 条"},
      {wecom("ipblock-wecom"), "ipblock-wecom", 200, true, 60020, Refusal::IpNotAllowed, "IP 白名单"},
      {dingtalk("ipblock-ding"), "ipblock-ding", 200, true, 310000, Refusal::IpNotAllowed, "IP 白名单"},
      {lark("ipblock-lark"), "ipblock-lark", 200, true, 19022, Refusal::IpNotAllowed, "IP 白名单"},
      {dingtalk("keyword-other-ding"), "keyword-other-ding", 200, true, 310000, Refusal::KeywordMissing, "留言"},
      {feishu("keyword-other-feishu"), "keyword-other-feishu", 200, true, 19024, Refusal::KeywordMissing, "留言"},
      {wecom("fail500-wecom"), "fail500-wecom", 500, false, 0, Refusal::ServerError, "服务器出错"},
      {feishu("fail500-feishu"), "fail500-feishu", 500, false, 0, Refusal::ServerError, "服务器出错"},
      {plain("fail500-plain"), "fail500-plain", 500, false, 0, Refusal::ServerError, "服务器出错"},
      {plain("nokey-plain"), "nokey-plain", 404, false, 0, Refusal::HttpStatus, "地址是否完整"},
  };
  std::vector<RobotSetting> robots;
  for (const auto& c : cases) robots.emplace_back(c.address, "");
  const std::vector<RobotResult> results = post(robots);
  ASSERT_EQ(results.size(), robots.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& c = cases[i];
    const RobotResult& r = results[i];
    SCOPED_TRACE(c.token);
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.failure, PostFailure::Refused);
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.httpStatus, c.status);
    EXPECT_EQ(r.hasCode, c.hasCode);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_NE(notify::robotHint(r).find(c.hintHolds), rt::Text::npos) << notify::robotHint(r);
    EXPECT_EQ(records(c.token).size(), 1u);
    if (c.hasCode) {
      EXPECT_FALSE(r.message.empty());
    }
  }
  EXPECT_FALSE(notify::anyDelivered(results));
  const rt::Text log = notify::formatRobotResults(results, "  ");
  EXPECT_NE(log.find("（HTTP 200，errcode 93000：invalid webhook url, hint: [1700000000_77_abc], from ip: 127.0.0.1"),
            rt::Text::npos) << log;
  EXPECT_NE(log.find("（HTTP 200，code 19024：Key Words Not Found）"), rt::Text::npos);
  EXPECT_NE(log.find("（HTTP 500）"), rt::Text::npos);
  std::vector<std::string> tokens;
  for (const auto& c : cases) tokens.push_back(c.token);
  expectNoKeys(results, robots, tokens);
}

// What a robot says is outside words: its key, in whatever case it is
// repeated, never reaches the operator, its line breaks cannot start a line
// of the log, and a reply of no known shape is shown by its first words.
TEST(RobotServer, WhatARobotSaysIsShownOnItsLineWithoutTheKey) {
  NEEDS_SERVER();
  const std::string echo = "echo-k7f3a9c2e1b8d4f6", html = "html-a1b2c3d4e5f60718";
  const std::vector<RobotSetting> robots = {{dingtalk(echo), ""}, {wecom(html), ""}};
  const std::vector<RobotResult> results = post(robots);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].refusal, Refusal::RateLimited);
  EXPECT_EQ(results[1].refusal, Refusal::Unrecognised);
  const rt::Text log = notify::formatRobotResults(results, "  ");
  // Every line starts with the indent: a robot's line, or the hint under it.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < log.size(); at = log.find("\r\n", at) + 2) {
    EXPECT_EQ(log.compare(at, 2, "  "), 0) << log.substr(at);
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << log;
  EXPECT_NE(log.find("send too fast for ACCESS_TOKEN=***\\r\\n---- 2026-01-01 00:00:00"), rt::Text::npos) << log;
  EXPECT_NE(log.find("结果（客人看到的）：发送成功\\x1b[0m）"), rt::Text::npos) << log;
  // The page's first 200 characters, its key blanked, and where it was cut.
  const rt::Text shown = "（HTTP 200，机器人原话：<!DOCTYPE html>\\r\\n<html><head><title>网关错误 502</title></head>\\r\\n"
                         "<body><h1>Bad Gateway</h1><p>upstream *** failed</p><p>说明";
  EXPECT_NE(log.find(shown), rt::Text::npos) << log;
  EXPECT_NE(log.find("说明…）"), rt::Text::npos) << log;
  EXPECT_NE(log.find("请看上面机器人的原话"), rt::Text::npos) << log;
  rt::Text upper = echo;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  expectNoKeys(results, robots, {echo, upper, html});
}

// A page that quotes the notice (a content filter's refusal): the guest's
// words are blanked before the page is cut to its first 200 characters and
// its control characters are written out, so none of them reaches the log.
TEST(RobotServer, ARefusalQuotingTheGuestShowsNoneOfTheGuestsWords) {
  NEEDS_SERVER();
  notify::Notice n = guestNotice();
  n.name = "Wang Lei";
  n.contact = "13900001111";
  n.message = "耳机\t没有声音，";
  for (int i = 0; i < 60; ++i) n.message += "很长的留言";
  const std::vector<RobotResult> results = post({{wecom("quote-5e6f7a8b9c0d1e2f"), ""}}, n);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].refusal, Refusal::Unrecognised);
  const rt::Text log = notify::formatRobotResults(results, "  ");
  EXPECT_NE(log.find("内容未通过审核：【幸福网吧】PC-012 号机留言\\n类型：网络问题\\n姓名：***"), rt::Text::npos) << log;
  for (const char* word : {"Wang Lei", "13900001111", "没有声音", "很长的留言"})
    EXPECT_EQ(log.find(word), rt::Text::npos) << word << " in\n" << log;
}

TEST(RobotServer, AKeywordRobotTakesEveryNotice) {
  NEEDS_SERVER();
  const notify::Notice test = notify::testNotice("幸福网吧", "PC-012", "2019-05-01 14:03:09");
  const std::vector<RobotResult> results =
      post({{dingtalk("keyword-ding"), ""}, {feishu("keyword-feishu"), ""}}, test);
  for (const RobotResult& r : results) EXPECT_TRUE(r.delivered) << notify::formatRobotResults({r}, "");
  const std::vector<RobotResult> guest = post({{dingtalk("keyword-guest-ding"), ""}});
  EXPECT_TRUE(guest.at(0).delivered);
}

TEST(RobotServer, SilenceEndsAtTheDeadlineAndTheOthersStillGoOut) {
  NEEDS_SERVER();
  // All at once: a robot after two silent ones still goes out within the
  // deadline they use up.
  const std::vector<RobotSetting> robots = {{wecom("silent-wecom"), ""}, {plain("silent-plain"), ""},
                                            {dingtalk("ok-after-silence"), ""}};
  const rt::Clock::time_point start = rt::Clock::now();
  const std::vector<RobotResult> results = post(robots, guestNotice(), 8000);
  const long long elapsed = rt::millisecondsSince(start);
  ASSERT_EQ(results.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(results[i].delivered);
    EXPECT_EQ(results[i].failure, PostFailure::TimedOut) << notify::formatRobotResults({results[i]}, "");
    EXPECT_EQ(results[i].httpStatus, 0);
    EXPECT_NE(notify::robotHint(results[i]).find("没有收到"), rt::Text::npos);
  }
  EXPECT_TRUE(results[2].delivered) << notify::formatRobotResults(results, "");
  EXPECT_LT(elapsed, 8000 + 20000);  // a bound, not a measurement: the posts end by their deadline
  EXPECT_EQ(records("silent-wecom").size(), 1u);
}

TEST(RobotServer, ADeliveryIsKnownWhileASilentRobotStillPosts) {
  NEEDS_SERVER();
  // What the guest's prompt waits for: the first delivery, not the silent robot.
  const rt::Deadline deadline = rt::deadlineIn(20000);
  notify::RobotPosting posting;
  posting.start({{wecom("silent-beside-ok"), ""}, {wecom("ok-beside-silent"), ""}}, guestNotice(), testTrust(),
                deadline);
  EXPECT_TRUE(posting.waitForDelivery());
  rt::Clock::time_point first{};
  ASSERT_TRUE(posting.firstDelivery(&first));
  EXPECT_LE(first, rt::Clock::now());
  // Well before the deadline the silent robot is still posting.
  if (rt::Clock::now() + std::chrono::seconds(5) < deadline) {
    EXPECT_FALSE(posting.waitUntil(rt::deadlineIn(500)));
  }
  // It ends by the deadline, and then every post has ended.
  EXPECT_TRUE(posting.waitUntil(deadline + std::chrono::seconds(20)));
  const std::vector<RobotResult> results = posting.wait();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].failure, PostFailure::TimedOut) << notify::formatRobotResults(results, "");
  EXPECT_TRUE(results[1].delivered) << notify::formatRobotResults(results, "");
  EXPECT_EQ(records("silent-beside-ok").size(), 1u);

  // Without a delivery the wait ends when every post has ended.
  notify::RobotPosting refused;
  refused.start({{wecom("nosuchrobot-alone"), ""}}, guestNotice(), testTrust(), rt::deadlineIn(20000));
  EXPECT_FALSE(refused.waitForDelivery());
  EXPECT_FALSE(refused.firstDelivery(&first));
  EXPECT_TRUE(refused.waitUntil(rt::Clock::now()));
  EXPECT_EQ(refused.wait().at(0).failure, PostFailure::Refused);
}

TEST(RobotServer, AHostThatNeverCompletesTheConnectionCostsTheConnectTimeOutOnly) {
  NEEDS_SERVER();
  // It takes the TCP connection and never answers the TLS hello (as behind a
  // firewall that swallows the port): the post ends at the connection's own
  // bound, long before the deadline, and a robot beside it still delivers.
  const long long deadlineMs = 45000;
  const rt::Clock::time_point start = rt::Clock::now();
  const std::vector<RobotResult> results =
      post({{"https://mute.example.test/ok-behind-mute", ""}, {wecom("ok-beside-mute"), ""}}, guestNotice(), deadlineMs);
  const long long elapsed = rt::millisecondsSince(start);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].delivered);
  EXPECT_EQ(results[0].failure, PostFailure::TimedOut) << notify::formatRobotResults(results, "");
  EXPECT_EQ(results[0].httpStatus, 0);
  EXPECT_TRUE(results[1].delivered) << notify::formatRobotResults(results, "");
  // Bounds, not measurements: at least the connect time-out, and well short of the deadline.
  EXPECT_GE(results[0].milliseconds, notify::kConnectMilliseconds - 1000);
  EXPECT_LT(elapsed, deadlineMs - 10000);
  EXPECT_TRUE(records("ok-behind-mute").empty());
}

TEST(RobotServer, CertificatesAreCheckedNeverWaved) {
  NEEDS_SERVER();
  const std::vector<RobotSetting> robots = {{"https://untrusted.example.test/ok-untrusted", ""},
                                            {"https://wrongname.example.test/ok-wrongname", ""}};
  const std::vector<RobotResult> results = post(robots);
  for (const RobotResult& r : results) {
    EXPECT_FALSE(r.delivered);
    EXPECT_EQ(r.failure, PostFailure::Certificate) << notify::formatRobotResults({r}, "");
    EXPECT_EQ(r.trust.source, mail::TrustSource::None);
    EXPECT_NE(notify::robotHint(r).find("证书"), rt::Text::npos);
  }
  EXPECT_TRUE(records("ok-untrusted").empty());
  EXPECT_TRUE(records("ok-wrongname").empty());
  // The test CA only counts where it is given: as the caFile, or as the
  // root bundle beside the program, the mail's sources in the mail's order.
  const std::vector<RobotResult> without =
      notify::postNotice({{plain("ok-without-ca"), ""}}, guestNotice(), notify::TrustOptions{}, rt::deadlineIn(30000));
  EXPECT_EQ(without.at(0).failure, PostFailure::Certificate) << notify::formatRobotResults(without, "");
  EXPECT_TRUE(records("ok-without-ca").empty());
  const std::vector<RobotResult> bundle = notify::postNotice(
      {{plain("ok-bundle"), ""}}, guestNotice(), notify::TrustOptions{"", here(variable("QP_ROBOT_CA_FILE"))},
      rt::deadlineIn(30000));
  EXPECT_TRUE(bundle.at(0).delivered) << notify::formatRobotResults(bundle, "");
  EXPECT_EQ(bundle.at(0).trust.source, mail::TrustSource::RootBundle);
  EXPECT_EQ(records("ok-bundle").size(), 1u);
}

TEST(RobotServer, TheRobotsOfNotifyDbGoOut) {
  NEEDS_SERVER();
  qptest::TempFolder folder;
  ASSERT_EQ(notify::writeRobotFile(folder.path(), {{wecom("ok-file-wecom"), ""},
                                                   {dingtalk("signed-file-ding"), "SECsigned-file-ding"},
                                                   {feishu("signed-file-feishu"), "SECsigned-file-feishu"}}),
            "");
  const notify::RobotFile file = notify::readRobotFile(folder.path());
  ASSERT_EQ(file.robots.size(), 3u);
  notify::RobotPosting posting;
  posting.start(file.robots, guestNotice(), testTrust(), rt::deadlineIn(30000));
  const std::vector<RobotResult> results = posting.wait();
  ASSERT_EQ(results.size(), 3u);
  for (const RobotResult& r : results) EXPECT_TRUE(r.delivered) << notify::formatRobotResults({r}, "");
  EXPECT_TRUE(results[1].signedWithSecret);
  EXPECT_TRUE(results[2].signedWithSecret);
}

}  // namespace
