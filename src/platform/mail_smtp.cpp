// Direct sending through an SMTP server with libcurl.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

#include "platform/mail_transports.h"

namespace vigilorix::platform {

using mail::MailResult;

namespace {

// libcurl's global set-up is not safe to race with other threads' first use.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Header texts come from single-line settings, but a line break in them would
// start a header of its own.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A header text outside ASCII as RFC 2047 encoded words, folded so that no
// header line grows past the limit; encoded words never split a UTF-8 character.
std::string EncodeHeaderText(const std::string& text) {
  if (IsAscii(text)) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.size(), i + 45);
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
    if (end == i) end = std::min(text.size(), i + 45);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// "Name <address>" or a bare address: the address.
std::string AddressOf(const std::string& entry) {
  const size_t open = entry.rfind('<');
  const size_t close = entry.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open)
    return Trim(entry.substr(open + 1, close - open - 1));
  return Trim(entry);
}

// An address goes into the SMTP commands as it is: a line break would end the
// command and start one of the sender's choosing, and "<" or ">" would end
// the address early. Blanks and other control characters are no part of an
// address either.
bool SafeAddress(const std::string& address) {
  if (address.empty()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '<' || c == '>';
  });
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// "Name <address>" with the name encoded when it needs to be.
std::string EncodeMailbox(const std::string& entry) {
  const size_t open = entry.rfind('<');
  if (open == std::string::npos || IsAscii(entry)) return Trim(entry);
  return EncodeHeaderText(Trim(entry.substr(0, open))) + " " + Trim(entry.substr(open));
}

std::string QuotedName(const std::string& name) {
  if (!IsAscii(name)) return EncodeHeaderText(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DateHeader(std::time_t now) {
  static const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&now, &local);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[80];
  std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string MessageIdHeader(std::time_t now, const std::string& senderAddress) {
  static std::atomic<uint32_t> counter{0};
  std::random_device device;
  const size_t at = senderAddress.rfind('@');
  std::string domain = at == std::string::npos ? "" : senderAddress.substr(at + 1);
  if (domain.empty()) domain = "localhost";
  char text[160];
  std::snprintf(text, sizeof text, "Message-ID: <%lld.%d.%u.%08x@%s>", static_cast<long long>(now),
                static_cast<int>(getpid()), counter.fetch_add(1), device(), domain.c_str());
  return text;
}

// SMTP wants CRLF line ends; the settings' texts have "\n".
std::string WithCrlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool ReadableFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

struct CurlHandles {
  CURL* curl = nullptr;
  curl_mime* mime = nullptr;
  curl_slist* recipients = nullptr;
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);
    curl_mime_free(mime);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

int NoteCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  auto* dialogue = static_cast<SmtpDialogue*>(user);
  // One call may carry several lines (a multi-line reply).
  std::string text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!Trim(line).empty()) NoteSmtpLine(*dialogue, type == CURLINFO_HEADER_IN, line);
    start = end + 1;
  }
  return 0;
}

}  // namespace

std::string NormalizeSmtpUrl(const std::string& server) {
  std::string url = Trim(server);
  if (url.empty()) return {};
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) {
    url = "smtp://" + url;
  } else {
    const std::string name = Lower(url.substr(0, scheme));
    if (name != "smtp" && name != "smtps") return {};
    url = name + url.substr(scheme);
  }
  const size_t hostStart = url.find("://") + 3;
  if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == ':') return {};
  return url;
}

bool IsLoopbackSmtpUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  std::string host = url.substr(scheme == std::string::npos ? 0 : scheme + 3);
  host = host.substr(0, host.find('/'));
  if (const size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    host = host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  host = Lower(host);
  // libcurl answers "localhost" itself with the loopback addresses, without asking DNS.
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

void NoteSmtpLine(SmtpDialogue& dialogue, bool fromServer, const std::string& line) {
  const std::string text = Trim(line);
  // libcurl says QUIT after a failure too; the goodbye says nothing of it.
  if (dialogue.quitting) return;
  if (fromServer) {
    dialogue.lastReply = text;
    // The EHLO answer lists the extensions, AUTH among them when logins are taken now.
    if (dialogue.lastCommand == "EHLO" && text.size() >= 8 && Lower(text).compare(4, 4, "auth") == 0)
      dialogue.authOffered = true;
    if (dialogue.lastCommand == "STARTTLS" && text.rfind("220", 0) == 0) dialogue.encrypted = true;
    return;
  }
  // Only a command's verb is kept: an AUTH line and the answers to the
  // server's login questions carry the credentials, and are kept as "AUTH".
  std::string verb = text.substr(0, text.find(' '));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT",
                                       "DATA", "RSET", "NOOP",     "VRFY", "QUIT"};
  if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&verb](const char* known) { return verb == known; }))
    verb = "AUTH";
  if (verb == "QUIT") {
    dialogue.quitting = true;
    return;
  }
  if (verb == "EHLO") dialogue.authOffered = false;
  dialogue.lastCommand = verb;
}

MailResult MapSmtpResult(int curlCode, long replyCode, const SmtpDialogue& dialogue) {
  switch (curlCode) {
    case CURLE_OK: return MailResult::kSuccess;
    case CURLE_READ_ERROR: return MailResult::kAttachmentNotFound;
    case CURLE_USE_SSL_FAILED: return MailResult::kNoEncryption;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return MailResult::kUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
      // No greeting at all is a server that does not answer; a stall later is a failed send.
      if (replyCode == 0) return MailResult::kUnreachable;
      break;
    default: break;
  }
  const std::string reply = Lower(dialogue.lastReply);
  const bool mentionsEncryption = reply.find("tls") != std::string::npos ||
                                  reply.find("encrypt") != std::string::npos || reply.find("ssl") != std::string::npos;
  // 538: the mechanism needs encryption. 530 naming TLS: "must issue a
  // STARTTLS command first". 530 to a login we could not give because the
  // server listed no AUTH on a clear connection: it offers logins only after
  // encrypting (servers that take logins only over TLS hide AUTH until then).
  if (replyCode == 538) return MailResult::kEncryptionRequired;
  if (replyCode == 530 && mentionsEncryption) return MailResult::kEncryptionRequired;
  if (replyCode == 530 && dialogue.loginGiven && !dialogue.authOffered && !dialogue.encrypted)
    return MailResult::kEncryptionRequired;
  if (curlCode == CURLE_LOGIN_DENIED) return MailResult::kLoginFailure;
  // 530: the server wants a login we did not give; 534, 535: it refused the one we gave.
  if (replyCode == 530 || replyCode == 534 || replyCode == 535) return MailResult::kLoginFailure;
  if (dialogue.lastCommand == "RCPT" && replyCode >= 500 && replyCode < 600) return MailResult::kRecipientRefused;
  return MailResult::kFailure;
}

std::string ContentTypeForFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "mpg" || ext == "mpeg" || ext == "m1v") return "video/mpeg";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "bmp") return "image/bmp";
  if (ext == "gif") return "image/gif";
  if (ext == "wav") return "audio/wav";
  if (ext == "mp2") return "audio/mpeg";
  return "application/octet-stream";
}

std::vector<std::string> MailAddresses(const std::string& text) {
  std::vector<std::string> addresses;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (!quoted && (text[i] == ',' || text[i] == ';'))) {
      std::string address = AddressOf(text.substr(start, i - start));
      if (!address.empty()) addresses.push_back(address);
      start = i + 1;
    }
  }
  return addresses;
}

SmtpTransport::SmtpTransport(SmtpConfig config) : config_(std::move(config)) {}

MailResult SmtpTransport::SendMail(const mail::MailMessage& message, uint32_t flags) {
  if ((flags & mail::kMailDialog) != 0) return MailResult::kNotSupported;
  const std::string url = NormalizeSmtpUrl(config_.url);
  if (url.empty()) return MailResult::kFailure;

  std::vector<std::string> toAddresses;
  std::string toHeader;
  for (const auto& recipient : message.recipients) {
    if (HasControl(recipient.name) || HasControl(recipient.address)) return MailResult::kBadAddress;
    std::vector<std::string> found =
        recipient.address.empty() ? MailAddresses(recipient.name) : std::vector<std::string>{recipient.address};
    for (const auto& address : found)
      if (!SafeAddress(address)) return MailResult::kBadAddress;
    toAddresses.insert(toAddresses.end(), found.begin(), found.end());
    if (!found.empty()) toHeader += (toHeader.empty() ? "" : ", ") + EncodeMailbox(recipient.name);
  }
  if (toAddresses.empty()) return MailResult::kUnknownRecipient;

  // "From" normally holds the sender's address; when it holds only a name, the
  // login's address is the sender and the name is shown with it.
  const std::string from = Trim(message.originator.name);
  if (HasControl(from)) return MailResult::kBadAddress;
  std::string sender;
  std::string fromHeader;
  if (from.find('@') != std::string::npos) {
    const std::vector<std::string> addresses = MailAddresses(from);
    sender = addresses.empty() ? from : addresses.front();
    fromHeader = EncodeMailbox(from);
  } else {
    sender = config_.user.empty() ? std::string(app::kPlaceholderAddress) : config_.user;
    fromHeader = from.empty() ? sender : QuotedName(from) + " <" + sender + ">";
  }
  if (!SafeAddress(sender)) return MailResult::kBadAddress;

  for (const auto& file : message.files)
    if (!ReadableFile(file.pathName)) return MailResult::kAttachmentNotFound;

  InitCurlOnce();
  CurlHandles h;
  h.curl = curl_easy_init();
  if (h.curl == nullptr) return MailResult::kFailure;

  curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server must not hold the worker for ever; a slow link with a
  // large recording still gets through.
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, 120L);
  if (url.rfind("smtp://", 0) == 0) {
    // Encryption is taken when offered. A login must never travel in clear
    // beyond this machine: an attacker on the way can strip the server's
    // STARTTLS offer, so with a user set TLS is required unless the server is
    // local. libcurl then stops after EHLO, before AUTH.
    const bool mustEncrypt = !config_.user.empty() && !IsLoopbackSmtpUrl(url);
    curl_easy_setopt(h.curl, CURLOPT_USE_SSL, static_cast<long>(mustEncrypt ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  }
  if (!config_.caFile.empty()) curl_easy_setopt(h.curl, CURLOPT_CAINFO, config_.caFile.c_str());
  if (!config_.user.empty()) {
    curl_easy_setopt(h.curl, CURLOPT_USERNAME, config_.user.c_str());
    curl_easy_setopt(h.curl, CURLOPT_PASSWORD, config_.password.c_str());
  }

  const std::string mailFrom = "<" + sender + ">";
  curl_easy_setopt(h.curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  for (const auto& address : toAddresses) h.recipients = curl_slist_append(h.recipients, ("<" + address + ">").c_str());
  curl_easy_setopt(h.curl, CURLOPT_MAIL_RCPT, h.recipients);

  const std::time_t now = std::time(nullptr);
  const std::string headers[] = {
      DateHeader(now),
      "From: " + fromHeader,
      "To: " + toHeader,
      "Subject: " + EncodeHeaderText(OneLine(message.subject)),
      MessageIdHeader(now, sender),
  };
  for (const auto& header : headers) h.headers = curl_slist_append(h.headers, header.c_str());
  curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);

  h.mime = curl_mime_init(h.curl);
  curl_mimepart* text = curl_mime_addpart(h.mime);
  const std::string body = WithCrlf(message.noteText);
  curl_mime_data(text, body.data(), body.size());
  curl_mime_type(text, "text/plain; charset=UTF-8");
  curl_mime_encoder(text, "quoted-printable");
  for (const auto& file : message.files) {
    curl_mimepart* part = curl_mime_addpart(h.mime);
    if (curl_mime_filedata(part, file.pathName.c_str()) != CURLE_OK) return MailResult::kAttachmentNotFound;
    if (!file.fileName.empty()) curl_mime_filename(part, file.fileName.c_str());
    curl_mime_type(part, ContentTypeForFile(file.fileName.empty() ? file.pathName : file.fileName).c_str());
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, h.mime);

  SmtpDialogue dialogue;
  dialogue.encrypted = url.rfind("smtps://", 0) == 0;
  dialogue.loginGiven = !config_.user.empty();
  curl_easy_setopt(h.curl, CURLOPT_DEBUGFUNCTION, &NoteCurlDebug);
  curl_easy_setopt(h.curl, CURLOPT_DEBUGDATA, &dialogue);
  curl_easy_setopt(h.curl, CURLOPT_VERBOSE, 1L);  // the debug callback sees nothing without it

  const CURLcode code = curl_easy_perform(h.curl);
  long reply = 0;
  curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &reply);
  return MapSmtpResult(code, reply, dialogue);
}

}  // namespace vigilorix::platform
