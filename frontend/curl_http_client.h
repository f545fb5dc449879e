#pragma once
// The HTTP client over libcurl. A request runs on the caller's thread: between short waits on
// its sockets it lets the window's loop handle pending events, and gives up when the program ends.

#include "frontend/http_client.h"
#include "frontend/message_loop.h"

#include <cstddef>
#include <string>

namespace tessaly {

class CurlHttpClient : public HttpClient {
 public:
  // The longest body read: an account answer is a few hundred bytes.
  static constexpr size_t kMaxBody = 1024 * 1024;

  // name: the component's name in the busy error. timeoutMs: the limit of a whole request,
  // redirections included; a server that accepts and never answers (or drips) would otherwise
  // keep the client busy for good. maxBody: a longer body fails the request, so that an endless
  // answer takes no more memory than that.
  explicit CurlHttpClient(MessageLoop& loop, std::string name = "HttpCli1", long timeoutMs = 30000,
                          size_t maxBody = kMaxBody);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // Sends exactly the request line, Host, "User-Agent: Mozilla/4.0 (compatible; ICS)" and the
  // Accept list of the program's browser heritage; through a proxy, the request line in absolute
  // form. The environment's proxy settings are never used.
  std::string Get(const std::string& url, const std::string& proxy) override;

 private:
  MessageLoop& m_loop;
  std::string m_name;
  long m_timeoutMs;
  size_t m_maxBody;
  bool m_busy = false;
};

}  // namespace tessaly
