// The provider table and how an address or its domain's mail servers find an
// entry in it.
#include <gtest/gtest.h>

#include <set>

#include "configtool/mail_providers.h"
#include "configtool/server_detection.h"

namespace {

TEST(MailProviders, TheProvidersOfCafesFillServerPortAndEncryption) {
  const struct {
    const char* mailbox;
    const char* provider;
    const char* server;
    int port;
    bool useSsl;
  } cases[] = {
      {"service@qq.com", "QQ 邮箱", "smtp.qq.com", 465, true},
      {" Boss@QQ.COM ", "QQ 邮箱", "smtp.qq.com", 465, true},
      {"a@foxmail.com", "QQ 邮箱", "smtp.qq.com", 465, true},
      {"cafe@163.com", "网易 163 邮箱", "smtp.163.com", 465, true},
      {"cafe@126.com", "网易 126 邮箱", "smtp.126.com", 465, true},
      {"cafe@yeah.net", "网易 yeah.net 邮箱", "smtp.yeah.net", 465, true},
      {"13800000000@139.com", "139 邮箱", "smtp.139.com", 465, true},
      {"cafe@sina.com", "新浪邮箱", "smtp.sina.com", 465, true},
      {"cafe@sohu.com", "搜狐邮箱", "smtp.sohu.com", 465, true},
      {"cafe@aliyun.com", "阿里云邮箱", "smtp.aliyun.com", 465, true},
      {"cafe@gmail.com", "Gmail", "smtp.gmail.com", 465, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mailbox);
    const configtool::DetectedServer d = configtool::detectFromTable(c.mailbox);
    ASSERT_EQ(d.source, configtool::DetectedServer::Source::Table);
    EXPECT_EQ(d.provider->name, c.provider);
    EXPECT_EQ(d.server, c.server);
    EXPECT_EQ(d.port, c.port);
    EXPECT_EQ(d.useSsl, c.useSsl);
    EXPECT_FALSE(d.provider->note.empty());
  }
}

TEST(MailProviders, OutlookIsMarkedAndFillsNothing) {
  for (const char* mailbox : {"a@outlook.com", "a@hotmail.com", "a@live.com"}) {
    SCOPED_TRACE(mailbox);
    const configtool::DetectedServer d = configtool::detectFromTable(mailbox);
    ASSERT_NE(d.provider, nullptr);
    EXPECT_TRUE(d.provider->needsOwnSignIn);
    EXPECT_EQ(d.server, "");
    EXPECT_NE(d.summary.find("本程序不能用它发信"), std::string::npos) << d.summary;
  }
}

TEST(MailProviders, AddressesWithoutAKnownDomainFindNothing) {
  for (const char* mailbox : {"", "service", "service@", "a@example.com", "a@qq.com.cn", "a@mail.qq.com", "qq.com"}) {
    SCOPED_TRACE(mailbox);
    EXPECT_EQ(configtool::detectFromTable(mailbox).source, configtool::DetectedServer::Source::None);
  }
}

TEST(MailProviders, TheDomainOfAnAddress) {
  EXPECT_EQ(configtool::mailDomainOf(" Service@Example.COM. "), "example.com");
  EXPECT_EQ(configtool::mailDomainOf("a@b@qq.com"), "qq.com");
  EXPECT_EQ(configtool::mailDomainOf("no address"), "");
  EXPECT_EQ(configtool::mailDomainOf("a@"), "");
}

TEST(MailProviders, ACompanyDomainIsKnownByItsMailServers) {
  const struct {
    std::vector<std::string> exchangers;
    const char* provider;  // nullptr: none
  } cases[] = {
      {{"mxbiz1.qq.com"}, "腾讯企业邮"},
      {{"MXBIZ2.QQ.COM."}, "腾讯企业邮"},
      {{"qiye163mx01.mxmail.netease.com"}, "网易企业邮"},
      {{"mxw.mxhichina.com", "mxn.mxhichina.com"}, "阿里企业邮"},
      {{"company-com.mail.protection.outlook.com"}, "Outlook / Hotmail"},
      {{"aspmx.l.google.com"}, "Gmail"},
      {{"mx.example.net", "mxbiz1.qq.com"}, "腾讯企业邮"},  // the first one the table knows
      {{"evilmxhichina.com"}, nullptr},                      // an ending counts after a dot only
      {{"mxbiz1.qq.com.example.net"}, nullptr},
      {{"mx.example.net"}, nullptr},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exchangers.empty() ? "(none)" : c.exchangers.front());
    const configtool::MailProvider* p = configtool::providerOfExchangers(c.exchangers);
    if (!c.provider) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, c.provider);
  }
}

TEST(MailProviders, TheTableIsWhole) {
  std::set<std::string> domains;
  for (const configtool::MailProvider& p : configtool::mailProviders()) {
    SCOPED_TRACE(p.name);
    EXPECT_FALSE(p.note.empty());
    EXPECT_FALSE(p.domains.empty() && p.exchangers.empty());
    if (p.needsOwnSignIn) {
      EXPECT_EQ(p.server, "");
    } else {
      EXPECT_EQ(p.server.compare(0, 5, "smtp."), 0) << p.server;
      EXPECT_TRUE(p.useSsl ? p.port == 465 : p.port == 587) << p.port;
    }
    for (const std::string& d : p.domains) EXPECT_TRUE(domains.insert(d).second) << d << " is in two entries";
  }
  for (const char* wanted : {"qq.com", "163.com", "126.com", "yeah.net", "139.com", "sina.com", "sohu.com",
                             "aliyun.com", "gmail.com", "outlook.com", "hotmail.com"})
    EXPECT_EQ(domains.count(wanted), 1u) << wanted;
}

}  // namespace
