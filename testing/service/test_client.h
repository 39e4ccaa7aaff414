// A libcurl client for the service's own tests, as strict as the program's:
// TLS 1.3, the test CA, the pin, the API host name resolved to the service.
#pragma once

#include <string>

#include <curl/curl.h>

#include "testing/service/service_fixture.h"

namespace veltra::testing {

// curl keeps the lowest version in the low bits and the highest in the upper ones, so the two can
// be combined with |. This one means 1.3 or later, the next exactly 1.2.
constexpr long kTls13 = long{CURL_SSLVERSION_TLSv1_3} | long{CURL_SSLVERSION_MAX_DEFAULT};
constexpr long kTls12Max = long{CURL_SSLVERSION_TLSv1_2} | long{CURL_SSLVERSION_MAX_TLSv1_2};

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  int presented_certs = 0;  // certificates the server sent, when asked for
};

struct Call {
  std::string method = "GET";
  std::string path;
  std::string body;
  std::string bearer;
  std::string pin = "sha256//" + std::string(pki::kPin);
  long tls = kTls13;
  bool cert_info = false;
  bool gzip = false;  // ask for gzip (curl decodes the answer)
  long timeout_ms = 20000;
};

// The write callback for both body and headers; user is the string to extend. Returning anything
// but size * n would make curl abort the transfer.
inline size_t Append(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Holds one easy handle for its lifetime, so successive calls can share a connection. Options also
// persist on the handle, so Send sets each one anew. The service must outlive the client.
class Client {
 public:
  explicit Client(const TestService& svc) : svc_(svc), curl_(curl_easy_init()) {}
  ~Client() {
    curl_easy_cleanup(curl_);
    curl_slist_free_all(resolve_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Reply Send(const Call& call) {
    Reply r;
    CURL* c = curl_;
    std::string url = svc_.Origin() + call.path;
    // Built on the first call and kept until the destructor, since curl does not copy the list.
    resolve_ = resolve_ ? resolve_ : curl_slist_append(nullptr, svc_.ResolveEntry().c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string auth = "Authorization: Bearer " + call.bearer;
    if (!call.bearer.empty()) headers = curl_slist_append(headers, auth.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, call.tls);
    // curl copies string options, so the temporary may end here.
    curl_easy_setopt(c, CURLOPT_CAINFO, std::string(pki::kCaFile).c_str());
    curl_easy_setopt(c, CURLOPT_PINNEDPUBLICKEY, call.pin.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Ignores proxies set in the environment.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, call.timeout_ms);
    curl_easy_setopt(c, CURLOPT_CERTINFO, call.cert_info ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, call.gzip ? "gzip" : nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // HTTPGET undoes an earlier POST on this handle, and the null clears the custom method set
    // above.
    if (call.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
      // curl does not copy this body, so call must live until the transfer ends. The custom method
      // still names the verb, so a DELETE goes out with a zero-length body.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.c_str());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    r.code = curl_easy_perform(c);
    // Stays 0 when no answer arrived, so check code first.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    if (call.cert_info) {
      curl_certinfo* info = nullptr;
      if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &info) == CURLE_OK && info) r.presented_certs = info->num_of_certs;
    }
    curl_slist_free_all(headers);
    return r;
  }

 private:
  const TestService& svc_;
  CURL* curl_;
  curl_slist* resolve_ = nullptr;
};

}  // namespace veltra::testing
