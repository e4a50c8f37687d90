#include "notify/robot_report.h"

#include <string>

namespace notify {
namespace {

const char* const kCrLf = "\r\n";

rt::Text number(long long value) { return std::to_string(value); }

bool isFeishu(RobotKind kind) { return kind == RobotKind::Feishu || kind == RobotKind::Lark; }

rt::Text replyText(const RobotResult& r) {
  rt::Text text = "HTTP " + number(r.httpStatus);
  if (r.hasCode) text += rt::Text("，") + (isFeishu(r.kind) ? "code " : "errcode ") + number(r.code);
  if (!r.message.empty()) text += "：" + r.message;
  else if (!r.replyExcerpt.empty()) text += "，机器人原话：" + r.replyExcerpt;
  return text;
}

rt::Text minutesText(long long seconds) {
  const long long s = seconds < 0 ? -seconds : seconds;
  return s >= 120 ? number((s + 30) / 60) + " 分钟" : number(s) + " 秒";
}

}  // namespace

rt::Text robotLabel(const RobotResult& r) {
  return "机器人 " + number(static_cast<long long>(r.number)) + "（" + robotKindName(r.kind) +
         (r.host.empty() ? rt::Text() : " " + r.host) + "）";
}

rt::Text robotOutcome(const RobotResult& r) {
  rt::Text text;
  if (r.delivered) {
    text = "已送达（" + replyText(r) + "）";
  } else {
    text = rt::Text("未送达：") + (r.failure == PostFailure::Refused ? refusalName(r.refusal) : postFailureName(r.failure));
    if (r.httpStatus > 0)
      text += "（" + replyText(r) + "）";
    else if (!r.detail.empty())
      text += "（" + r.detail + "）";
  }
  if (r.signedWithSecret) text += "，加签";
  if (r.secretUnused) text += "，这种机器人不用密钥，填写的密钥未使用";
  if (r.attempts == 2) text += "，第一次" + r.firstAttempt + "，已按服务器的时间重新签名再发一次";
  if (r.hasClockOffset && (r.clockOffsetSeconds > kClockSlackSeconds || r.clockOffsetSeconds < -kClockSlackSeconds))
    text += rt::Text("，本机时钟比服务器") + (r.clockOffsetSeconds > 0 ? "慢 " : "快 ") + minutesText(r.clockOffsetSeconds);
  if (r.trust.source != mail::TrustSource::None) text += rt::Text("，证书信任来源：") + mail::trustSourceName(r.trust.source);
  text += "，" + number(r.milliseconds) + " ms";
  return text;
}

rt::Text robotHint(const RobotResult& r) {
  if (r.delivered) return rt::Text();
  switch (r.failure) {
    case PostFailure::BadAddress:
      return "请在机器人设置里重新粘贴完整的 Webhook 地址（https:// 开头）。";
    case PostFailure::NoLibrary:
      return "程序文件夹里缺少 libcurl.dll 或 OpenSSL 的 DLL：请把安装包里的文件全部复制过来。";
    case PostFailure::NoSignature:
      return "无法计算签名：请确认程序文件夹里的 libcrypto-3.dll 完好。";
    case PostFailure::Connection:
      return "连不上机器人的服务器：请检查本机能否上网、DNS 是否正常，以及防火墙是否拦截了 443 端口。";
    case PostFailure::Certificate:
      return "机器人服务器的证书未通过检查：请检查本机的日期时间，以及网络中是否有拦截 HTTPS 的设备或软件。";
    case PostFailure::TimedOut:
      return "在限定时间内没有收到机器人服务器的回复：请检查网络是否通畅。";
    default:
      break;
  }
  switch (r.refusal) {
    case Refusal::InvalidKey:
      return "机器人地址无效（地址中的 key 或 access_token 不对，或机器人已被移出群）：请在群设置里重新复制机器人的 Webhook 地址。";
    case Refusal::IpNotAllowed:
      return "本店的公网 IP 不在机器人的 IP 白名单里：请在机器人的安全设置中加入本店的公网 IP，或改用加签。";
    case Refusal::SignatureRefused:
      if (!r.signedWithSecret)
        return "机器人开启了加签（签名校验），但没有填写密钥：请把机器人安全设置里的密钥（SEC 开头等）填到地址后面。";
      // Signed once more with the server's time and still refused, or refused
      // for the signature itself: the secret.
      if (r.attempts < 2 && r.timeMayBeRefused && r.hasClockOffset &&
          (r.clockOffsetSeconds > kClockSlackSeconds || r.clockOffsetSeconds < -kClockSlackSeconds))
        return "签名的时间被拒绝：本机时钟与标准时间相差太多，请校准本机的日期和时间。";
      return "签名被拒绝：请核对填写的密钥与机器人安全设置里的“加签”（飞书为“签名校验”）密钥完全一致。";
    case Refusal::KeywordMissing:
      return rt::Text("机器人设置了自定义关键词，而通知里没有：请把关键词设为“") + kNoticeKeyword + "”（每条通知都含有这个词）。";
    case Refusal::RateLimited:
      return "机器人发送太频繁（每个机器人每分钟约 20 条）：请稍后再试，并把留言间隔设得长一些。";
    case Refusal::ServerError:
      return "机器人的服务器出错：请稍后再试。";
    case Refusal::HttpStatus:
      return "机器人的服务器拒绝了请求：请核对机器人地址是否完整。";
    default:
      return "机器人没有接受通知：请看上面机器人的原话。";
  }
}

rt::Text formatRobotResults(const std::vector<RobotResult>& results, const rt::Text& indent) {
  rt::Text out;
  for (const RobotResult& r : results) {
    out += indent + robotLabel(r) + "：" + robotOutcome(r) + kCrLf;
    if (!r.delivered) out += indent + "  提示：" + robotHint(r) + kCrLf;
  }
  return out;
}

}  // namespace notify
