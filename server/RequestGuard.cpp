/*
 * Turns a request address into an accepted or refused outcome. The token parameter is cut from the
 * raw query, percent-decoded and handed to TokenCodec, and a failed decode status becomes the
 * refusal. A decoded token must then carry the fixed usermark, a plain-digit timestamp inside the
 * window, and a user and password that match a stored student. Refusals made after decoding keep
 * the decoded parameters, so callers can log what the client sent either way.
 */
#include "server/RequestGuard.h"

#include "server/TimeText.h"
#include "updater/HexText.h"

#include <cstdlib>

namespace
{

// Decodes %XX only; "+" stays "+" (it is a Base64 character here).
std::string PercentDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two characters after it; a "%4" at the end, or "%zz", is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexText::DigitValue(text[i + 1]);
            const int low = HexText::DigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // Example: "%2B" gives 2*16+11 = 43, the character "+".
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

RequestGuard::Outcome Refuse(const char *code, const char *message)
{
    RequestGuard::Outcome outcome;
    outcome.accepted = false;
    outcome.code = code;
    outcome.message = message;
    return outcome;
}

} // namespace

std::string RequestGuard::Outcome::Value(const std::string &name) const
{
    for (const auto &parameter : parameters) {
        if (parameter.first == name)
            return parameter.second;
    }
    return std::string();
}

bool RequestGuard::Outcome::Has(const std::string &name) const
{
    for (const auto &parameter : parameters) {
        if (parameter.first == name)
            return true;
    }
    return false;
}

std::string RequestGuard::RawToken(const std::string &target)
{
    const size_t question = target.find('?');
    if (question == std::string::npos)
        return std::string();
    size_t start = question + 1;
    // Walks the "&"-separated pieces and returns the first one whose name is exactly token.
    // Example: "?a=1&token=ab%2Bc+d" yields "ab+c+d".
    while (start < target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos)
            end = target.size();
        if (target.compare(start, 6, "token=") == 0)
            return PercentDecode(target.substr(start + 6, end - start - 6));
        start = end + 1;
    }
    return std::string();
}

RequestGuard::Outcome RequestGuard::Check(const std::string &target) const
{
    const TokenCodec::Result decoded = TokenCodec::Decode(RawToken(target));
    switch (decoded.status) {
    case TokenCodec::Status::Ok:
        break;
    case TokenCodec::Status::Missing:
        return Refuse("401", "缺少身份令牌，请重新登录");
    case TokenCodec::Status::BadBase64:
    case TokenCodec::Status::BadCipher:
        return Refuse("401", "身份令牌无法解析");
    case TokenCodec::Status::NoSignature:
        return Refuse("403", "请求缺少签名");
    case TokenCodec::Status::BadSignature:
        return Refuse("403", "请求签名校验失败");
    }

    Outcome outcome;
    outcome.parameters = decoded.parameters;
    // Unlike Refuse, this returns a copy that still holds the decoded parameters.
    const auto refuse = [&outcome](const char *code, const char *message) {
        outcome.accepted = false;
        outcome.code = code;
        outcome.message = message;
        return outcome;
    };
    if (outcome.Value("usermark") != "plzk0")
        return refuse("403", "客户端标识无效");

    const std::string stamp = outcome.Value("timestamp");
    // At most 15 digits keeps atoll below the long long limit; a sign, a blank or an empty value
    // is refused.
    bool digits = !stamp.empty() && stamp.size() <= 15;
    for (char c : stamp)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return refuse("403", "请求时间戳无效");
    const long long sent = std::atoll(stamp.c_str());
    const long long now = TimeText::NowMilliseconds();
    // The window is symmetric. With now at 1,000,000,000,000 ms, stamps from 999,999,400,000 to
    // 1,000,000,600,000 pass.
    if (sent < now - kWindowMilliseconds || sent > now + kWindowMilliseconds)
        return refuse("403", "请求已过期，请检查本机时间后重试");

    const auto student = m_database.FindStudent(outcome.Value("user"));
    // The user is looked up by user code or by mobile, and the password must match exactly; an
    // unknown user gets the same refusal as a wrong password.
    if (!student || student->password != outcome.Value("pwd"))
        return refuse("401", "用户名或密码错误");
    outcome.student = *student;
    outcome.accepted = true;
    outcome.code = "200";
    return outcome;
}
