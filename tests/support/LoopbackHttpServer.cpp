/*
 * Serves a folder over HTTP or HTTPS from a background thread while the test's own thread scripts
 * what goes wrong. A request enters through handle(), which calls admit() to record it, check
 * credentials and spend a turn of the path's fault, then answers with a redirect, an overriding
 * body or a file. Both sides meet in Impl, whose mutex guards the logs, the faults and the held
 * paths. The constructor returns once the server is running, and the destructor wakes held
 * requests before it stops the server and joins the thread.
 */
#include "LoopbackHttpServer.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vorn::testing {
namespace {

// Works in GMT and whole seconds, so the epoch gives "Thu, 01 Jan 1970 00:00:00 GMT". gmtime_r
// fills a local tm because handlers may run on several threads at once.
std::string httpDate(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string base64(const std::string& in) {
  // Three input bytes become four characters, rounded up, and EVP_EncodeBlock appends a NUL, hence
  // the extra byte. Five bytes need 4 * ((5 + 2) / 3) = 8 characters in a buffer of 9; the resize
  // below drops the NUL.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TlsFiles writeSelfSignedCertificate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  TlsFiles files{dir / "cert.pem", dir / "key.pem"};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a test key");
  // X.509 versions are stored from zero, so 2 means v3, which the extensions below need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starting a minute in the past keeps a small clock difference from making the certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are one name, as a self-signed certificate needs; `name` points into cert,
  // so the entry added above is already in it.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Clients match an IP host against the alternative names, and CA:TRUE lets the certificate act
  // as its own trust anchor. X509_add_ext stores a copy, so the extension is freed here.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after the fields and extensions are set, because the signature covers them.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign the test certificate");
  }
  std::unique_ptr<FILE, decltype(&fclose)> certOut(fopen(files.certificate.c_str(), "w"), &fclose);
  std::unique_ptr<FILE, decltype(&fclose)> keyOut(fopen(files.privateKey.c_str(), "w"), &fclose);
  if (!certOut || !keyOut || !PEM_write_X509(certOut.get(), cert.get()) ||
      !PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    throw std::runtime_error("cannot write the test certificate");
  }
  return files;
}

struct LoopbackHttpServer::Impl {
  // What is scripted for one path. The three "Times" fields count down as requests use them up;
  // redirect, body, lastModified and delay stay in force for as long as the server lives.
  struct Fault {
    int failTimes = 0;
    int failStatus = 500;
    int tooManyTimes = 0;
    long long retryAfter = 0;
    int cutTimes = 0;
    std::size_t cutBytes = 0;
    std::optional<std::pair<std::string, int>> redirect;
    std::optional<std::string> body;
    std::optional<std::chrono::system_clock::time_point> lastModified;
    std::chrono::milliseconds delay{0};
  };

  std::filesystem::path root;
  std::unique_ptr<httplib::Server> server;
  bool https = false;
  std::thread thread;
  int port = 0;
  // Guards the members below that change after construction; mutable so that the const getters can
  // lock it. root, port and https are set by the constructor and read without it.
  mutable std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> held;
  bool stopping = false;
  std::map<std::string, Fault> faults;
  std::map<std::string, int> counts;
  std::vector<RecordedRequest> log;
  std::optional<std::pair<std::string, std::string>> auth;  // (prefix, expected header)
  bool proxy = false;

  // The path a request names: a proxy's absolute URL loses its scheme and host. Under the lock.
  std::string servedPath(const std::string& requested) const {
    if (!proxy || requested.rfind("http://", 0) != 0) return requested;
    auto slash = requested.find('/', 7);
    return slash == std::string::npos ? "/" : requested.substr(slash);
  }

  // Under the lock: records the request, finds the path it names, takes its fault's turn and
  // waits while the path is held. False when that already answered it (a missing authorisation, a
  // failing or throttled turn); `cut` tells whether this answer is to be cut short.
  bool admit(const httplib::Request& req, httplib::Response& res, std::string& path, Fault& fault,
             bool& cut) {
    std::unique_lock lock(mutex);
    path = servedPath(req.path);
    // Recording comes before the checks, so refused, failing and held requests are counted too.
    // The log and counts keep the target as received, whereas credentials, faults and holds go by
    // the served path.
    RecordedRequest r{req.method, req.path, {}};
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    log.push_back(std::move(r));
    ++counts[req.path];
    // Checked ahead of the faults, so a 401 uses up none of their turns.
    if (auth && path.rfind(auth->first, 0) == 0 &&
        req.get_header_value("Authorization") != auth->second) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
      return false;
    }
    auto it = faults.find(path);
    if (it != faults.end()) {
      Fault& f = it->second;
      // Failures run out before throttling starts: with failTimes 2 and tooManyTimes 1, two
      // requests get failStatus, the third gets 429 and the fourth is served.
      if (f.failTimes > 0) {
        --f.failTimes;
        res.status = f.failStatus;
        return false;
      }
      if (f.tooManyTimes > 0) {
        --f.tooManyTimes;
        res.status = 429;
        res.set_header("Retry-After", std::to_string(f.retryAfter));
        return false;
      }
      if (f.cutTimes > 0) {
        --f.cutTimes;
        cut = true;
      }
      // The caller gets a copy so that it can go on without the lock. It is taken before the wait
      // below, so a fault changed while this request is held does not affect it.
      fault = f;
    }
    // Waiting gives up the mutex, which lets the test poll requestCount() and call release()
    // meanwhile. Stopping also ends the wait, and the request is then answered as usual.
    released.wait(lock, [&] { return stopping || !held.contains(path); });
    return true;
  }

  // The fault's body, or the file under the root with its modification time; false when there
  // is no such file.
  bool content(const std::string& path, const Fault& fault, std::string& text,
               std::optional<std::chrono::system_clock::time_point>& modified) const {
    modified = fault.lastModified;
    // An overriding body needs no file and carries a modification time only if one was scripted.
    if (fault.body) {
      text = *fault.body;
      return true;
    }
    // relative_path() drops the leading "/"; joined as it is, an absolute path would replace root
    // instead of extending it.
    std::filesystem::path file = root / std::filesystem::path(path).relative_path();
    std::error_code ec;
    if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file, ec)) {
      return false;
    }
    text = readAll(file);
    if (!modified) {
      auto ft = std::filesystem::last_write_time(file, ec);
      if (!ec)
        modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(ft));
    }
    return true;
  }

  // A cut answer announces the whole length, sends `cutBytes` of it and drops the connection.
  static void sendCut(httplib::Response& res, const std::string& text, std::size_t cutBytes) {
    std::size_t keep = std::min(cutBytes, text.size());
    // The provider runs after the handler has returned, so it shares ownership of the bytes rather
    // than referring to the handler's local text. With cutBytes 10 and a text of 100 bytes, 100 is
    // announced and 10 are sent.
    auto data = std::make_shared<std::string>(text.substr(0, keep));
    res.set_content_provider(text.size(), "application/octet-stream",
                             [data](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < data->size())
                                 sink.write(data->data() + offset, data->size() - offset);
                               return false;  // drops the connection mid-body
                             });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    std::string path;
    Fault fault;
    bool cut = false;
    if (!admit(req, res, path, fault, cut)) return;
    // Sleeps without the lock, so other paths are still answered meanwhile. Answers that admit()
    // has already given are not delayed.
    if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
    if (fault.redirect) {
      res.status = fault.redirect->second;
      res.set_header("Location", fault.redirect->first);
      return;
    }
    std::string text;
    std::optional<std::chrono::system_clock::time_point> modified;
    if (!content(path, fault, text, modified)) {
      res.status = 404;
      return;
    }
    if (modified) res.set_header("Last-Modified", httpDate(*modified));
    res.status = 200;
    if (cut) {
      sendCut(res, text, fault.cutBytes);
      return;
    }
    res.set_content(text, "application/octet-stream");
  }
};

LoopbackHttpServer::LoopbackHttpServer(std::filesystem::path root, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  // The threads capture this raw pointer; Impl lives on the heap and outlasts them, since the
  // destructor joins first.
  Impl* impl = impl_.get();
  if (tls) {
    impl->server =
        std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->privateKey.c_str());
    if (!impl->server->is_valid()) throw std::runtime_error("unusable TLS certificate or key");
    impl->https = true;
  } else {
    impl->server = std::make_unique<httplib::Server>();
  }
  impl->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  });
  impl->server->set_keep_alive_timeout(1);
  // Binding before the thread starts means the chosen port is known here and a failure is thrown
  // to the caller.
  impl->port = impl->server->bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
  impl->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!impl->server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("server not up");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // A handler waiting in admit() would otherwise keep the join below from finishing. Setting the
    // flag under the mutex ensures that a waiter cannot miss it between its check and its sleep.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int LoopbackHttpServer::port() const { return impl_->port; }
std::string LoopbackHttpServer::url() const {
  return std::string(impl_->https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}
const std::filesystem::path& LoopbackHttpServer::root() const { return impl_->root; }

int LoopbackHttpServer::requestCount(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  // find() leaves the map unchanged for a path that was not requested.
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}
int LoopbackHttpServer::totalRequests() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->log.size());
}
std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}
// Scripted faults keep their remaining turns; just the records are cleared.
void LoopbackHttpServer::resetCounts() {
  std::lock_guard lock(impl_->mutex);
  impl_->counts.clear();
  impl_->log.clear();
}

// Here and in the setters below, faults[path] creates the entry on first use and other fields are
// kept, so several faults can be combined on one path. A new count replaces what was left of the
// old one.
void LoopbackHttpServer::failTimes(const std::string& path, int times, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].failTimes = times;
  impl_->faults[path].failStatus = status;
}
void LoopbackHttpServer::tooManyRequests(const std::string& path, int times,
                                         long long retryAfterSeconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].tooManyTimes = times;
  impl_->faults[path].retryAfter = retryAfterSeconds;
}
void LoopbackHttpServer::cutBody(const std::string& path, std::size_t bytes, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].cutTimes = times;
  impl_->faults[path].cutBytes = bytes;
}
void LoopbackHttpServer::redirect(const std::string& path, const std::string& location,
                                  int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].redirect = std::make_pair(location, status);
}
void LoopbackHttpServer::overrideBody(const std::string& path, const std::string& body) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].body = body;
}
void LoopbackHttpServer::requireBasicAuth(const std::string& user, const std::string& password,
                                          const std::string& prefix) {
  std::lock_guard lock(impl_->mutex);
  // There is one rule at a time, so a second call replaces the first. The prefix is compared as
  // plain text: "/maven" also covers "/maven2/x".
  impl_->auth = std::make_pair(prefix, "Basic " + base64(user + ":" + password));
}
void LoopbackHttpServer::setLastModified(const std::string& path,
                                         std::chrono::system_clock::time_point when) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].lastModified = when;
}
void LoopbackHttpServer::delay(const std::string& path, std::chrono::milliseconds wait) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[path].delay = wait;
}
void LoopbackHttpServer::hold(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->held.insert(path);
}
// Lets go of all held paths at once, and later requests for them pass until hold() is called
// again.
void LoopbackHttpServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->held.clear();
  }
  impl_->released.notify_all();
}
void LoopbackHttpServer::actAsProxy(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->proxy = on;
}

}  // namespace vorn::testing
