// libcurl implementation of HttpClient.
#include "atproto/net/http.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

namespace kelpo::atproto {
namespace {

using namespace std::chrono_literals;

// Runs blocking HTTP GETs through libcurl, either into memory or into a locked temporary file that
// is renamed over the destination once complete. Get and Download both go through Run, which
// shares one Transfer with the curl callbacks. A callback that wants to stop notes the reason
// there and makes curl abort, and Run turns that note into an error once curl_easy_perform
// returns. Download opens its temporary file before Run, then flushes, validates and commits it,
// in that order.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The result views the caller's bytes and must not outlive them. CR and LF are stripped at the end
// only, where header lines carry them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The error number is passed in because building the message could change errno.
std::unexpected<Error> SystemError(const std::string& what, const std::filesystem::path& path,
                                   int err) {
  return Fail(ErrorKind::Io, what + " " + path.string() + ": " + std::strerror(err));
}

// The temporary name prefix and suffix for downloads into `destination`.
std::string TempPrefix(const std::filesystem::path& destination) {
  // Open builds names from this and RemoveStaleTempFiles recognises them by it: for `/data/a.car`
  // the prefix is `.a.car.` and a full name looks like `.a.car.123.part`.
  return "." + destination.filename().string() + ".";
}
constexpr std::string_view kTempSuffix = ".part";

// A file opened next to the destination under a fresh name and locked (flock)
// for as long as it is open, so that a cleanup by another process leaves it
// alone; removed on destruction unless committed.
class TempFile {
 public:
  // Unlinking comes before closing, so the lock is held until the name is gone. After a successful
  // Commit both members are cleared and nothing happens here.
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> Open(const std::filesystem::path& destination) {
    // The temporary file sits in the destination's own directory because rename cannot cross file
    // systems.
    std::filesystem::path dir = destination.parent_path();
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = TempPrefix(destination) + std::to_string(rng()) + std::string(kTempSuffix);
      std::filesystem::path candidate = dir.empty() ? std::filesystem::path(name) : dir / name;
      // With O_EXCL a name that already exists fails with EEXIST instead of being opened, so two
      // downloads cannot share a file; the loop then draws another number.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        // Recorded before locking, so that the destructor removes the file if the lock fails.
        path_ = candidate;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return SystemError("lock", path_, errno);
        return Ok();
      }
      if (errno != EEXIST) return SystemError("open", destination, errno);
    }
    return Fail(ErrorKind::Io, "open " + destination.string() + ": no free temporary name");
  }

  const std::filesystem::path& Path() const { return path_; }

  // Writes all of `data`; false with errno kept on failure.
  bool Write(const char* data, size_t size) {
    while (size > 0) {
      // write may take fewer bytes than asked, so the loop advances by what was taken. EINTR means
      // a signal came before any byte was written, and the same call is repeated.
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Flushes the content to disk; the file stays open (and locked).
  Result<void> Finish(const std::filesystem::path& destination) {
    // Has to come before Commit: if the rename reached the disk ahead of the data, a crash could
    // leave an incomplete file under the final name.
    if (::fsync(fd_) != 0) return SystemError("write", destination, errno);
    return Ok();
  }

  // rename replaces an existing destination in one step, so a reader finds either the old file or
  // the new one. If it fails, path_ stays set and the destructor removes the temporary file.
  Result<void> Commit(const std::filesystem::path& destination) {
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
      return SystemError("rename", destination, errno);
    }
    // An empty path_ keeps the destructor from unlinking, and fd_ = -1 from closing a second time.
    path_.clear();
    int fd = fd_;
    fd_ = -1;
    ::close(fd);
    return Ok();
  }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// State of one Run, handed to the curl callbacks as their user pointer. It borrows what it points
// to, so those objects must outlive curl_easy_perform. The flags, `refused` and `fileErrno` say
// why a callback stopped, since curl itself reports only a general code.
struct Transfer {
  CURL* easy = nullptr;
  const HttpOptions* options = nullptr;
  const CancelFn* cancelled = nullptr;
  const FileFetchOptions* fileOptions = nullptr;  // set for a download into a file
  HttpResponse response;
  // Limits success bodies kept in memory; a download passes 0 and is bounded by its
  // FileFetchOptions instead.
  size_t maxBodyBytes = 0;
  TempFile* file = nullptr;
  size_t headerBytes = 0;
  uint64_t fileBytes = 0;  // success body bytes written
  // The starting value differs from a real count, so the first report goes out even at 0 bytes.
  uint64_t reportedBytes = UINT64_MAX;
  std::chrono::steady_clock::time_point windowStart;
  uint64_t windowStartBytes = 0;
  bool wasCancelled = false;
  bool bodyTooLarge = false;
  bool headersTooLarge = false;
  // Not a failure: Run still returns the response, with its body shortened.
  bool errorBodyCut = false;
  bool fileTooLarge = false;
  bool tooSlow = false;
  std::optional<Error> refused;
  int fileErrno = 0;
};

// curl gives -1 when the length is unknown, which becomes nullopt here.
std::optional<uint64_t> AnnouncedLength(CURL* easy) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(length);
}

// Skips a count that was already reported, because OnProgress also runs when no new bytes have
// come.
void ReportProgress(Transfer* t) {
  if (!t->fileOptions || !t->fileOptions->progress || t->reportedBytes == t->fileBytes) return;
  t->reportedBytes = t->fileBytes;
  t->fileOptions->progress(t->fileBytes, AnnouncedLength(t->easy));
}

// Decides whether a chunk is error text or wanted content. If curl has no status yet, the code
// stays 0 and the result is false.
bool CurrentAnswerIsSuccess(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 && code < 300;
}

// Returning a count other than `size` makes curl stop with CURLE_WRITE_ERROR, so a refusal first
// notes its reason in the Transfer and then returns 0.
size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!CurrentAnswerIsSuccess(t->easy)) {
    // With a limit of 1000 and 900 bytes held, a chunk of 300 adds its first 100 and ends the
    // transfer; a chunk of exactly 100 still fits.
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
    const FileFetchOptions& fo = *t->fileOptions;
    // A maxBytes of 0 means no limit.
    if (fo.maxBytes > 0) {
      // The announced length is looked at only before the first byte is stored, so a file too
      // large by its own header is refused unwritten. The running count covers servers that
      // announce nothing: with maxBytes 1000 and 900 written, a chunk of 101 is refused.
      auto announced = t->fileBytes == 0 ? AnnouncedLength(t->easy) : std::nullopt;
      if ((announced && *announced > fo.maxBytes) || size > fo.maxBytes - t->fileBytes) {
        t->fileTooLarge = true;
        return 0;
      }
    }
    // Looks at the chunk before it is written, so refused bytes do not reach the file. Chunk
    // boundaries are curl's choice, and a pattern may be split across two calls.
    if (fo.inspect) {
      if (auto looked = fo.inspect(std::string_view(data, size)); !looked) {
        t->refused = looked.error();
        return 0;
      }
    }
    if (!t->file->Write(data, size)) {
      // Saved at once, before later calls can overwrite errno.
      t->fileErrno = errno;
      return 0;
    }
    t->fileBytes += size;
    return size;
  }
  // Compares with the room left rather than adding the sizes, so the check cannot overflow.
  if (size > t->maxBodyBytes - t->response.body.size()) {
    t->bodyTooLarge = true;
    return 0;
  }
  t->response.body.append(data, size);
  return size;
}

size_t OnHeader(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Not reset when a new answer begins, so the limit covers the headers of a whole redirect chain.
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
  // Skips lines such as the blank one that ends the headers.
  if (colon == std::string_view::npos) return size;
  // Only the first colon splits: `X: a:80` is stored as `x` and `a:80`. Repeated headers stay
  // separate entries in the order they came.
  t->response.headers.emplace_back(Lower(Trim(line.substr(0, colon))),
                                   std::string(Trim(line.substr(colon + 1))));
  return size;
}

// curl calls this regularly, even while no data arrives, which lets cancellation and the rate
// check work during a stall. A nonzero result aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancelled && *t->cancelled && (*t->cancelled)()) {
    t->wasCancelled = true;
    return 1;
  }
  if (t->fileOptions) {
    ReportProgress(t);
    const FileFetchOptions& fo = *t->fileOptions;
    if (fo.minAverageRate > 0 && fo.rateWindow.count() > 0) {
      auto now = std::chrono::steady_clock::now();
      if (now - t->windowStart >= fo.rateWindow) {
        // At 1000 bytes/s over a 30 s window, fewer than 30000 new bytes stop the download;
        // otherwise the next window starts from the current time and count.
        const uint64_t wanted = fo.minAverageRate * static_cast<uint64_t>(fo.rateWindow.count());
        if (t->fileBytes - t->windowStartBytes < wanted) {
          t->tooSlow = true;
          return 1;
        }
        t->windowStart = now;
        t->windowStartBytes = t->fileBytes;
      }
    }
  }
  return 0;
}

// "30 s", or "1500 ms" when not a whole number of seconds.
std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

// call_once lets clients be constructed from several threads: a later caller waits until the first
// initialization has finished.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Each request gets its own curl handle and Transfer, so requests share only options_, which is
// not changed after construction. Connections are therefore not reused between requests.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(std::move(options)) { InitCurlOnce(); }

  // A 404 or 500 comes back as a response, not as an Error, so callers have to look at the status.
  Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes,
                           const CancelFn& cancelled) override {
    auto response = Run(url, maxBodyBytes, nullptr, {}, cancelled, nullptr);
    if (!response) return std::unexpected(response.error().error);
    return std::move(*response);
  }

  // On every return before a successful Commit the TempFile destructor removes the partial file,
  // and the destination keeps its earlier content.
  std::expected<HttpResponse, FileFetchError> Download(const std::string& url,
                                                       const std::filesystem::path& destination,
                                                       const FileFetchOptions& options) override {
    using Kind = FileFetchError::Kind;
    RemoveStaleTempFiles(destination);
    TempFile file;
    if (auto opened = file.Open(destination); !opened) {
      return std::unexpected(FileFetchError{opened.error(), true, Kind::FileSystem});
    }
    auto response = Run(url, 0, &file, destination, options.cancelled, &options);
    if (!response) return std::unexpected(std::move(response.error()));
    // An error answer went into response.body and left the file empty, so there is nothing to
    // commit.
    if (!response->Success()) return std::move(*response);
    if (auto done = file.Finish(destination); !done) {
      return std::unexpected(FileFetchError{done.error(), true, Kind::FileSystem});
    }
    if (options.validate) {
      // OnProgress no longer runs once the transfer is over, so cancellation is asked once more
      // before validation starts.
      if (options.cancelled && options.cancelled()) {
        return std::unexpected(FileFetchError{FailCancelled().error(), false});
      }
      // The validator reads the flushed file under its temporary name while the lock is still
      // held; a refused file is never renamed to the destination.
      if (auto valid = options.validate(file.Path().string()); !valid) {
        return std::unexpected(FileFetchError{valid.error(), false, Kind::Refused});
      }
    }
    if (auto done = file.Commit(destination); !done) {
      return std::unexpected(FileFetchError{done.error(), true, Kind::FileSystem});
    }
    return std::move(*response);
  }

 private:
  // `file` and `fileOptions` are both set for a download and both null for Get; OnBody relies on
  // that when it dereferences fileOptions. `destination` serves error texts only.
  std::expected<HttpResponse, FileFetchError> Run(const std::string& url, size_t maxBodyBytes,
                                                  TempFile* file,
                                                  const std::filesystem::path& destination,
                                                  const CancelFn& cancelled,
                                                  const FileFetchOptions* fileOptions) {
    using Kind = FileFetchError::Kind;
    auto failWith = [](Error error, Kind kind = Kind::Transfer) {
      // The second field is true for FileSystem and false for the other kinds, matching the values
      // Download fills in itself.
      return std::unexpected(FileFetchError{std::move(error), kind == Kind::FileSystem, kind});
    };
    auto fail = [&failWith](ErrorKind errorKind, std::string text, Kind kind = Kind::Transfer) {
      return failWith(Error(errorKind, std::move(text)), kind);
    };
    if (cancelled && cancelled()) return failWith(FailCancelled().error());
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail(ErrorKind::Other, "could not start an HTTP transfer");
    CURL* h = easy.get();

    Transfer t;
    t.easy = h;
    t.options = &options_;
    t.cancelled = &cancelled;
    t.fileOptions = fileOptions;
    t.maxBodyBytes = maxBodyBytes;
    t.file = file;
    // The first rate window starts here, so resolving and connecting count against it.
    t.windowStart = std::chrono::steady_clock::now();
    char errbuf[CURL_ERROR_SIZE] = {0};

    // The scheme is compared without regard to case. A request that starts on https may be
    // redirected to https only, so it cannot drop to plain text on the way.
    bool secure = Lower(url.substr(0, 8)) == "https://";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    // Ends a transfer that stays below lowSpeedBytes per second for lowSpeedTime. Unlike the rate
    // window in OnProgress, this applies to Get as well.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.lowSpeedTime.count()));
    // With a totalTimeout of 0 the request as a whole has no deadline.
    if (options_.totalTimeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, options_.userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // Without this curl would not call OnProgress, and cancellation, progress reports and the rate
    // check would stop working.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const auto started = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(h);
    // Read even when the transfer failed, because a response with a cut error body still needs its
    // status.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);

    // The recorded reasons are checked before curl's code is interpreted, since that code only
    // says that a callback stopped the transfer.
    if (t.wasCancelled) return failWith(FailCancelled().error());
    // The write error is OnBody's own doing when the error body is full, so the answer still
    // counts as received.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.errorBodyCut)) {
      // Bytes may have arrived after the last OnProgress call; this reports the final count if it
      // is new.
      ReportProgress(&t);
      return std::move(t.response);
    }
    if (t.bodyTooLarge) {
      return fail(ErrorKind::CheckFailed,
                  "response body exceeds " + std::to_string(maxBodyBytes) + " bytes");
    }
    if (t.headersTooLarge) {
      return fail(ErrorKind::CheckFailed,
                  "response headers exceed " + std::to_string(options_.maxHeaderBytes) + " bytes");
    }
    if (t.fileErrno != 0) {
      return failWith(SystemError("write", destination, t.fileErrno).error(), Kind::FileSystem);
    }
    if (t.fileTooLarge) {
      return fail(ErrorKind::CheckFailed,
                  "body exceeds " + std::to_string(fileOptions->maxBytes) + " bytes", Kind::TooLarge);
    }
    if (t.refused) return failWith(*t.refused, Kind::Refused);
    if (t.tooSlow) {
      return fail(ErrorKind::TimedOut,
                  "less than " + std::to_string(fileOptions->minAverageRate) +
                      " bytes/s on average over " + std::to_string(fileOptions->rateWindow.count()) +
                      " s",
                  Kind::TooSlow);
    }
    // curl uses one code for the total, connect and low-speed limits, so the clock and the connect
    // time tell them apart.
    if (code == CURLE_OPERATION_TIMEDOUT) {
      // With a total limit of 30 s, 29.95 s elapsed still counts as the deadline, because of the
      // 100 ms margin.
      const auto elapsed = std::chrono::steady_clock::now() - started;
      // curl's clock may end the request a little before ours reads the deadline.
      if (options_.totalTimeout.count() > 0 && elapsed + 100ms >= options_.totalTimeout) {
        return fail(ErrorKind::TimedOut,
                    "no complete answer within " + DurationText(options_.totalTimeout));
      }
      curl_off_t connected = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
      // Still 0 means no connection was made.
      if (connected == 0) {
        return fail(ErrorKind::TimedOut, "connect timed out after " +
                                             std::to_string(options_.connectTimeout.count()) +
                                             " ms");
      }
      return fail(ErrorKind::TimedOut, "transfer stalled: less than " +
                                           std::to_string(options_.lowSpeedBytes) +
                                           " bytes/s for " +
                                           std::to_string(options_.lowSpeedTime.count()) + " s");
    }
    // errbuf can hold more detail than the fixed text for the code, but curl may leave it empty.
    return fail(ErrorKindOfTransfer(code),
                errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code)));
  }

  HttpOptions options_;
};

}  // namespace

// TLS failures are split: a failed handshake is Unreachable, a certificate that does not verify is
// CheckFailed. Run handles the stops its callbacks recorded before it asks here.
ErrorKind ErrorKindOfTransfer(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
      return ErrorKind::Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Cancelled;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidInput;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::CheckFailed;
    default:
      return ErrorKind::Other;
  }
}

// Unlisted codes give Other, 500 and 200 alike, so success has to be checked separately.
ErrorKind ErrorKindOfHttpStatus(long status) {
  switch (status) {
    case 404:
    case 410:
      return ErrorKind::NotFound;
    case 400:
    case 422:
      return ErrorKind::InvalidInput;
    case 408:
    case 504:
      return ErrorKind::TimedOut;
    case 401:
    case 403:
      return ErrorKind::CheckFailed;
    default:
      return ErrorKind::Other;
  }
}

// The stored names are already in lower case from OnHeader, so lowering the wanted name is enough.
// A repeated header gives its first value.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

// Returns the number of files removed; a directory that cannot be opened gives 0, and a file that
// fails a check is skipped.
size_t RemoveStaleTempFiles(const std::filesystem::path& destination, std::chrono::seconds minAge) {
  const std::string prefix = TempPrefix(destination);
  std::filesystem::path dir = destination.parent_path();
  if (dir.empty()) dir = ".";
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return 0;
  // Owned by `listing`, so it is not closed separately. Names are resolved against it, which keeps
  // the calls below on the directory being read.
  const int dirFd = ::dirfd(listing.get());
  // With minAge 3600, a file written 10 minutes ago is left alone.
  const std::time_t newest = std::time(nullptr) - static_cast<std::time_t>(minAge.count());
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) continue;
    std::string_view number = name.substr(prefix.size());
    // Prefix and suffix can share a dot: for destination `a`, the name `.a.part` passes both tests
    // and leaves `part`, shorter than the suffix. Removing the suffix from that would be
    // undefined.
    if (number.size() <= kTempSuffix.size()) continue;
    number.remove_suffix(kTempSuffix.size());
    // Open puts only digits here. For destination `a`, the name `.a.b.12.part` leaves `b.12` and
    // is skipped, as it belongs to destination `a.b`.
    if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // Opened without following links or blocking; only a regular file is ours.
    int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // A running download holds the lock; one that has only just created its file
    // may not have taken it yet, hence the age.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime <= newest &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock belongs to the opened file, not to its name, so the name is looked up again
      // before unlinking.
      struct stat named {};
      // Still the same file under that name (not replaced meanwhile).
      if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_ino == info.st_ino && named.st_dev == info.st_dev &&
          ::unlinkat(dirFd, entry->d_name, 0) == 0) {
        ++removed;
      }
    }
    ::close(fd);
  }
  return removed;
}

std::shared_ptr<HttpClient> NewCurlHttpClient(HttpOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

}  // namespace kelpo::atproto
