// libcurl implementation of HttpClient.
#include "atproto/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace kelpo::atproto {
namespace {

// Runs HTTP GET requests through libcurl, into memory or into a file. Run fills one Transfer per
// request and hands it to the header, body and progress callbacks, which libcurl calls while
// curl_easy_perform blocks. A callback that wants to stop notes its reason in the Transfer and
// returns a refusing value; Run then reads those notes to choose between an answer and an error
// text. GetToFile wraps this in a TempFile that it commits after a complete success answer, so an
// earlier return drops the partial file.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Header lines reach OnHeader with their CR LF still attached, so the end is trimmed of those as
  // well.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string SystemError(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// A file opened next to the destination under a fresh name; removed on
// destruction unless committed.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    // An empty path_ means that nothing was opened or that Commit has already renamed the file, so
    // there is nothing to remove.
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> Open(const std::filesystem::path& destination) {
    std::filesystem::path dir = destination.parent_path();
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name =
          "." + destination.filename().string() + "." + std::to_string(rng()) + ".part";
      std::filesystem::path candidate = dir.empty() ? std::filesystem::path(name) : dir / name;
      // O_EXCL makes the open fail when the name already exists, so a file of another download is
      // not written over.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        path_ = candidate;
        return Ok();
      }
      // Only a name clash is worth another random name; other errors, such as a missing folder,
      // would just repeat.
      if (errno != EEXIST) return Fail(SystemError("open", destination, errno));
    }
    return Fail("open " + destination.string() + ": no free temporary name");
  }

  // Writes all of `data`; false with errno kept on failure.
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        // A signal arrived before any byte was written; data and size are unchanged, so the same
        // write is tried again.
        if (errno == EINTR) continue;
        return false;
      }
      // write may take less than it was given: 600 of 1000 bytes taken leaves 400 for the next
      // round.
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Flushes the data before the rename, so that after a crash the destination's name does not
  // stand for content that never reached the disk. When a step fails, path_ stays set and the
  // destructor removes the temporary file.
  Result<void> Commit(const std::filesystem::path& destination) {
    int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0 || ::close(fd) != 0) return Fail(SystemError("write", destination, errno));
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
      return Fail(SystemError("rename", destination, errno));
    }
    // From here the file belongs to the destination; clearing the path keeps the destructor from
    // unlinking.
    path_.clear();
    return Ok();
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// What one request shares with its callbacks. It lives on Run's stack and borrows the options, the
// cancel function and the file, so it must not be used after Run returns. A null file sends a
// success body to memory.
struct Transfer {
  CURL* easy = nullptr;
  const HttpOptions* options = nullptr;
  const CancelFn* cancelled = nullptr;
  HttpResponse response;
  size_t maxBodyBytes = 0;
  TempFile* file = nullptr;
  size_t headerBytes = 0;
  bool wasCancelled = false;
  bool bodyTooLarge = false;
  bool headersTooLarge = false;
  bool errorBodyCut = false;
  int fileErrno = 0;
};

bool CurrentAnswerIsSuccess(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 && code < 300;
}

// libcurl passes an element size of 1, so the last size is the byte count. Returning anything
// other than that count makes curl_easy_perform end with CURLE_WRITE_ERROR.
size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!CurrentAnswerIsSuccess(t->easy)) {
    // With a limit of 65536 and 65000 bytes held, room is 536: a chunk of 1000 adds its first 536
    // bytes and stops the transfer, which Run still treats as an answer.
    size_t room = t->options->maxErrorBodyBytes - t->response.body.size();
    if (size > room) {
      t->response.body.append(data, room);
      t->errorBodyCut = true;
      return 0;
    }
    t->response.body.append(data, size);
    return size;
  }
  if (t->file) {
    if (!t->file->Write(data, size)) {
      // Saved at once, because errno may have changed by the time curl_easy_perform returns.
      t->fileErrno = errno;
      return 0;
    }
    return size;
  }
  // Comparing with the room left, instead of adding the sizes, avoids an overflow when
  // maxBodyBytes is huge.
  if (size > t->maxBodyBytes - t->response.body.size()) {
    t->bodyTooLarge = true;
    return 0;
  }
  t->response.body.append(data, size);
  return size;
}

size_t OnHeader(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The total runs on across redirects and interim answers; a new status line clears the stored
  // headers but not this count.
  t->headerBytes += size;
  if (t->headerBytes > t->options->maxHeaderBytes) {
    t->headersTooLarge = true;
    return 0;
  }
  std::string_view line(data, size);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after a redirect or an interim 1xx).
    t->response.headers.clear();
    return size;
  }
  size_t colon = line.find(':');
  // The blank line that ends the headers has no colon and is passed over.
  if (colon == std::string_view::npos) return size;
  t->response.headers.emplace_back(Lower(Trim(line.substr(0, colon))),
                                   std::string(Trim(line.substr(colon + 1))));
  return size;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // An empty CancelFn is allowed and means the request cannot be cancelled; calling it would
  // throw.
  if (t->cancelled && *t->cancelled && (*t->cancelled)()) {
    t->wasCancelled = true;
    return 1;
  }
  return 0;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(std::move(options)) { InitCurlOnce(); }

  Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes,
                           const CancelFn& cancelled) override {
    return Run(url, maxBodyBytes, nullptr, {}, cancelled, nullptr);
  }

  std::expected<HttpResponse, FileFetchError> GetToFile(const std::string& url,
                                                        const std::filesystem::path& destination,
                                                        const CancelFn& cancelled) override {
    // Opened before the request, so a destination that cannot be written is reported without any
    // network traffic.
    TempFile file;
    if (auto opened = file.Open(destination); !opened) {
      return std::unexpected(FileFetchError{opened.error(), true});
    }
    bool fileFailed = false;
    auto response = Run(url, 0, &file, destination, cancelled, &fileFailed);
    if (!response) return std::unexpected(FileFetchError{response.error(), fileFailed});
    // Leaves without Commit, so the destination keeps its old content and the temporary file goes
    // with its object.
    if (!response->Success()) return std::move(*response);
    if (auto done = file.Commit(destination); !done) {
      return std::unexpected(FileFetchError{done.error(), true});
    }
    return std::move(*response);
  }

 private:
  Result<HttpResponse> Run(const std::string& url, size_t maxBodyBytes, TempFile* file,
                           const std::filesystem::path& destination, const CancelFn& cancelled,
                           bool* fileFailed) {
    if (cancelled && cancelled()) return Fail(std::string(kCancelledText));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return Fail("could not start an HTTP transfer");
    CURL* h = easy.get();

    Transfer t;
    t.easy = h;
    t.options = &options_;
    t.cancelled = &cancelled;
    t.maxBodyBytes = maxBodyBytes;
    t.file = file;
    char errbuf[CURL_ERROR_SIZE] = {0};

    bool secure = Lower(url.substr(0, 8)) == "https://";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The choice rests on the first URL: one that starts with https, in any case of letters, may
    // be redirected to https alone.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
    // Keeps libcurl from using signals for its timeouts, as these act on the whole process and not
    // on one thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.lowSpeedTime.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // libcurl leaves progress calls off by default; without this line OnProgress would not run and
    // cancelling would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);

    if (t.wasCancelled) return Fail(std::string(kCancelledText));
    // A write error caused by cutting an error body is no failure: the status, the headers and the
    // kept part of the body are the answer.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.errorBodyCut)) {
      return std::move(t.response);
    }
    if (t.bodyTooLarge) {
      return Fail("response body exceeds " + std::to_string(maxBodyBytes) + " bytes");
    }
    if (t.headersTooLarge) {
      return Fail("response headers exceed " + std::to_string(options_.maxHeaderBytes) + " bytes");
    }
    if (t.fileErrno != 0) {
      if (fileFailed) *fileFailed = true;
      return Fail(SystemError("write", destination, t.fileErrno));
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
      // libcurl gives one code for both timeouts; a connect time of zero shows that no connection
      // was made.
      if (connected == 0) {
        return Fail("connect timed out after " + std::to_string(options_.connectTimeout.count()) +
                    " ms");
      }
      return Fail("transfer stalled: less than " + std::to_string(options_.lowSpeedBytes) +
                  " bytes/s for " + std::to_string(options_.lowSpeedTime.count()) + " s");
    }
    return Fail(errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code)));
  }

  HttpOptions options_;
};

}  // namespace

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

std::shared_ptr<HttpClient> NewCurlHttpClient(HttpOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

}  // namespace kelpo::atproto
