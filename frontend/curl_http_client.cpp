#include "frontend/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tessaly {

namespace {

// How long one wait on the sockets lasts before pending events are handled.
constexpr int kPumpMs = 20;

// The body as it arrives, up to its limit: a longer answer is no answer the front-end reads.
struct Body {
  std::string bytes;
  size_t limit;
  bool tooLong = false;
};

size_t Append(char* data, size_t size, size_t count, void* context) {
  Body& body = *static_cast<Body*>(context);
  const size_t n = size * count;
  if (n > body.limit - body.bytes.size()) {
    body.tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  body.bytes.append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Removes the transfer from its multi handle on every way out, also when the wait is abandoned.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) { curl_multi_add_handle(multi, easy); }
  ~Attached() { curl_multi_remove_handle(m_multi, m_easy); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* m_multi;
  CURL* m_easy;
};

}  // namespace

CurlHttpClient::CurlHttpClient(MessageLoop& loop, std::string name, long timeoutMs, size_t maxBody)
    : m_loop(loop), m_name(std::move(name)), m_timeoutMs(timeoutMs), m_maxBody(maxBody) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpClient::~CurlHttpClient() = default;

std::string CurlHttpClient::Get(const std::string& url, const std::string& proxy) {
  // The busy check comes before anything else: the running request keeps its own state.
  if (m_busy) throw HttpError("HTTP component " + m_name + " is busy");
  m_busy = true;
  struct Release {
    bool& busy;
    ~Release() { busy = false; }
  } release{m_busy};

  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!multi || !easy) throw HttpError("cannot create an HTTP request");

  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
  // libcurl's own addition for proxies; an empty header removes it.
  if (!proxy.empty()) headers.reset(curl_slist_append(headers.release(), "Proxy-Connection:"));
  Body body{{}, m_maxBody};
  char error[CURL_ERROR_SIZE] = "";
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; ICS)");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // "" is direct, also when http_proxy is set; NOPROXY "" keeps no_proxy from sending a proxied
  // request to a local host direct.
  const std::string proxyUrl = proxy.empty() ? "" : "http://" + proxy;
  curl_easy_setopt(e, CURLOPT_PROXY, proxyUrl.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, m_timeoutMs);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  // An answer that announces its length is refused before its body.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBody));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);

  Attached attached(multi.get(), e);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) throw HttpError("HTTP transfer failed");
    if (running == 0) break;
    curl_multi_poll(multi.get(), nullptr, 0, kPumpMs, nullptr);
    m_loop.ProcessMessages();
    if (m_loop.Terminated()) throw HttpError("the request was abandoned: the program is ending");
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  if (body.tooLong || result == CURLE_FILESIZE_EXCEEDED) {
    throw HttpError("the answer is longer than " + std::to_string(m_maxBody) + " bytes");
  }
  if (result != CURLE_OK) throw HttpError(*error ? error : curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // 401 and 407 answers carry a body the caller reads like any other.
  if (status >= 400 && status != 401 && status != 407) throw HttpError("HTTP status " + std::to_string(status));
  return std::move(body.bytes);
}

}  // namespace tessaly
