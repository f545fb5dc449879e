#pragma once
// The synchronous HTTP GET of the account request and the balance poll. The call keeps the
// window's loop running while it waits, so other handlers (a timer tick, a click) may run inside
// it; one client does one request at a time.

#include <stdexcept>
#include <string>

namespace tessaly {

// Every failure the client reports as its own: no connection, a time-out, too many redirections,
// an HTTP status of 400 or more other than 401 and 407, the client busy with another request, the
// program ending during the wait. what() is the reason, in English.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // An HTTP/1.0 GET of `url` (bytes, already encoded), direct when `proxy` is empty, else through
  // the HTTP proxy "host:port". Follows up to 5 redirections. Returns the whole body (also of a
  // 401 or 407 answer). Throws HttpError; while a request of this client is under way, a second
  // one fails at once with "HTTP component <name> is busy" and leaves the first untouched.
  virtual std::string Get(const std::string& url, const std::string& proxy) = 0;
};

}  // namespace tessaly
