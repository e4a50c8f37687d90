// The providers the settings program knows. One entry a provider; to add
// one, add an entry: its domains, the endings of the MX host names of the
// company domains it hosts, its SMTP server, port and encryption, and the
// note that tells the operator where to turn SMTP on.
#include "configtool/mail_providers.h"

namespace configtool {

const std::vector<MailProvider>& mailProviders() {
  static const std::vector<MailProvider> table = {
      {"QQ 邮箱", {"qq.com", "vip.qq.com", "foxmail.com"}, {"mx1.qq.com", "mx2.qq.com", "mx3.qq.com"},
       "smtp.qq.com", 465, true, false,
       "QQ 邮箱网页版：设置 → 账号 → “POP3/IMAP/SMTP 服务”，开启 SMTP 服务，按提示生成授权码；授权码/密码 一栏填授权码，"
       "不是 QQ 密码。"},
      {"网易 163 邮箱", {"163.com", "vip.163.com"}, {"163mx01.mxmail.netease.com", "163mx02.mxmail.netease.com",
                                                  "163mx03.mxmail.netease.com", "163mx00.mxmail.netease.com"},
       "smtp.163.com", 465, true, false,
       "163 邮箱网页版：设置 → POP3/SMTP/IMAP，开启 SMTP 服务，按提示获取授权码；授权码/密码 一栏填授权码，不是登录密码。"},
      {"网易 126 邮箱", {"126.com", "vip.126.com"}, {"126mx01.mxmail.netease.com", "126mx02.mxmail.netease.com",
                                                  "126mx03.mxmail.netease.com", "126mx00.mxmail.netease.com"},
       "smtp.126.com", 465, true, false,
       "126 邮箱网页版：设置 → POP3/SMTP/IMAP，开启 SMTP 服务，按提示获取授权码；授权码/密码 一栏填授权码，不是登录密码。"},
      {"网易 yeah.net 邮箱", {"yeah.net"}, {"yeahmx01.mxmail.netease.com", "yeahmx00.mxmail.netease.com"},
       "smtp.yeah.net", 465, true, false,
       "yeah.net 邮箱网页版：设置 → POP3/SMTP/IMAP，开启 SMTP 服务，按提示获取授权码；授权码/密码 一栏填授权码。"},
      {"139 邮箱", {"139.com"}, {"mx1.mail.139.com", "mx2.mail.139.com", "mx3.mail.139.com"},
       "smtp.139.com", 465, true, false,
       "139 邮箱网页版：设置 → 常用设置 → POP3/SMTP/IMAP，开启 SMTP 服务并获取授权码；授权码/密码 一栏填授权码。"},
      {"新浪邮箱", {"sina.com", "sina.cn", "vip.sina.com"}, {"freemx1.sinamail.sina.com.cn",
                                                          "freemx2.sinamail.sina.com.cn", "freemx3.sinamail.sina.com.cn"},
       "smtp.sina.com", 465, true, false,
       "新浪邮箱网页版：设置 → 客户端 POP/IMAP/SMTP，开启 SMTP 服务，按提示获取授权码；授权码/密码 一栏填授权码。"},
      {"搜狐邮箱", {"sohu.com"}, {"mx.sohu.com"},
       "smtp.sohu.com", 465, true, false,
       "搜狐邮箱网页版：选项 → 设置 → POP3/SMTP/IMAP，开启 SMTP 服务并设置独立密码（授权码）；授权码/密码 一栏填它。"},
      {"阿里云邮箱", {"aliyun.com"}, {"mx1.aliyun.com", "mx2.aliyun.com"},
       "smtp.aliyun.com", 465, true, false,
       "阿里云邮箱网页版：设置 → 账户与安全（或 POP3/SMTP/IMAP），开启 SMTP 服务；授权码/密码 一栏填邮箱密码或生成的授权码。"},
      {"腾讯企业邮", {}, {"mxbiz1.qq.com", "mxbiz2.qq.com"},
       "smtp.exmail.qq.com", 465, true, false,
       "腾讯企业邮网页版：设置 → 客户端设置，勾选开启 SMTP 服务；开启了安全登录时在 “微信绑定/安全登录” 里生成客户端专用密码，"
       "授权码/密码 一栏填它。"},
      {"网易企业邮", {}, {"qiye163mx01.mxmail.netease.com", "qiye163mx02.mxmail.netease.com",
                                       "mx.qiye.163.com", "mx2.qiye.163.com"},
       "smtp.qiye.163.com", 465, true, false,
       "网易企业邮网页版：设置 → 客户端设置（POP/SMTP/IMAP），开启 SMTP 服务；开启了客户端授权密码时，授权码/密码 一栏填授权密码。"},
      {"阿里企业邮", {}, {"mxhichina.com", "qiye.aliyun.com"},
       "smtp.qiye.aliyun.com", 465, true, false,
       "阿里企业邮网页版：设置 → 账户与安全 → 客户端设置，开启 POP3/SMTP 服务；开启了三方客户端安全密码时，授权码/密码 一栏填该密码。"},
      {"Gmail", {"gmail.com", "googlemail.com"}, {"aspmx.l.google.com", "googlemail.com", "smtp.google.com"},
       "smtp.gmail.com", 465, true, false,
       "Gmail：Google 账号 → 安全性，开启两步验证，再在 “应用专用密码” 里生成一个 16 位密码；授权码/密码 一栏填它。"
       "注意：国内网络一般连不上 Gmail。"},
      {"Outlook / Hotmail", {"outlook.com", "hotmail.com", "live.com", "msn.com", "outlook.cn", "hotmail.cn", "live.cn"},
       {"olc.protection.outlook.com", "mail.protection.outlook.com"},
       "", 0, true, true,
       "Outlook、Hotmail 只接受微软自己的网页登录（OAuth），不接受授权码，本程序不能用它们发信：请换用表中其他邮箱作为发件邮箱"
       "（收件邮箱 可以是 Outlook）。"},
  };
  return table;
}

}  // namespace configtool
