// The live PDS: one acceptor thread, one thread per connection, plain HTTP answers
// and a WebSocket stream fed from the event history.
#include "support/fake_live_pds.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace kelpo::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

// Plays a live account's PDS with blocking sockets: Serve accepts connections and gives each its
// own thread in Handle, which answers one HTTP request or runs one event stream. Pushed frames are
// appended to history_, and each stream walks that list with its own index, sleeping on changed_
// when it has caught up. The repository, history, drop counter and stop flag are shared under mu_,
// which is not recursive, so methods that take it must not be called with it held.
struct FakeLivePds::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
};

FakeLivePds::FakeLivePds() : repo_(kDid), impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Started last, because Serve uses the listening acceptor and Handle puts port_ into the DID
  // document.
  acceptor_ = std::thread([this] { Serve(); });
}

FakeLivePds::~FakeLivePds() {
  {
    // Set under mu_ so that a stream between checking its condition and falling asleep cannot miss
    // the wake-up, and before the shutdown so that Serve finds it set when accept returns.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Wakes the blocking accept; the acceptor is closed once its thread has gone.
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  // Once the acceptor thread has gone, no more workers can be added, so the list taken below is
  // complete.
  if (acceptor_.joinable()) acceptor_.join();
  beast::error_code ec;
  impl_->acceptor.close(ec);
  std::vector<std::thread> workers;
  {
    // The threads are moved out and joined without mu_, which Handle needs in order to finish;
    // joining with it held would deadlock.
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string FakeLivePds::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

CommitEvent FakeLivePds::MakeCommit(const std::vector<LiveRepo::Change>& changes,
                                    const atproto::testing::TestSigner& signer) {
  std::lock_guard lock(mu_);
  return repo_.Commit(changes, signer);
}

CommitEvent FakeLivePds::OffRecordCommit(const std::vector<LiveRepo::Change>& changes,
                                         const atproto::testing::TestSigner& signer) {
  std::lock_guard lock(mu_);
  LiveRepo copy = repo_;
  return copy.Commit(changes, signer);
}

void FakeLivePds::SetRepoAnswer(RepoAnswerFn answer) {
  std::lock_guard lock(mu_);
  repoAnswer_ = std::move(answer);
}

std::vector<std::string> FakeLivePds::RepoSinces() const {
  std::lock_guard lock(mu_);
  return sinces_;
}

Bytes FakeLivePds::RepoCar() const {
  std::lock_guard lock(mu_);
  return repo_.Car();
}

std::string FakeLivePds::Rev() const {
  std::lock_guard lock(mu_);
  return repo_.Rev();
}

int64_t FakeLivePds::PushCommit(const std::vector<LiveRepo::Change>& changes) {
  return PushCommitEvent(MakeCommit(changes));
}

int64_t FakeLivePds::PushCommitEvent(CommitEvent event) {
  // Replaces any number the event already had, and must come before the frame is encoded. The
  // first number given is 1.
  event.seq = NextSeq();
  PushFrame(CommitFrame(event), event.seq);
  return event.seq;
}

void FakeLivePds::PushFrame(Bytes frame, std::optional<int64_t> seq) {
  {
    std::lock_guard lock(mu_);
    // Frames are only appended, so the positions held by open streams stay valid.
    history_.push_back({std::move(frame), seq});
  }
  changed_.notify_all();
}

void FakeLivePds::ClaimHandle(std::string handle) {
  std::lock_guard lock(mu_);
  handle_ = std::move(handle);
}

std::string FakeLivePds::ClaimedHandle() const {
  std::lock_guard lock(mu_);
  return handle_;
}

void FakeLivePds::DropConnections() {
  {
    std::lock_guard lock(mu_);
    // A counter rather than a flag: each stream compares it with the value it saw at its start, so
    // streams opened after the drop are unaffected and nothing needs resetting.
    ++dropGeneration_;
  }
  changed_.notify_all();
}

void FakeLivePds::SetRawBytes(Bytes bytes) {
  std::lock_guard lock(mu_);
  raw_ = std::move(bytes);
}

bool FakeLivePds::WaitForConnections(int n, int seconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Polled, because connections_ is raised without a notification on changed_.
  while (connections_.load() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FakeLivePds::Serve() {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket(impl_->ioc);
    impl_->acceptor.accept(socket, ec);
    std::lock_guard lock(mu_);
    // Checked before the error, since the destructor's shutdown makes accept fail; other failures
    // are simply tried again.
    if (stopping_) return;
    if (ec) continue;
    // The descriptor is detached from the shared io_context so that the worker can adopt it into
    // one of its own.
    int fd = socket.release(ec);
    if (ec) continue;
    workers_.emplace_back([this, fd] { Handle(fd); });
  }
}

namespace {

std::string DidDocument(const std::string& did, const std::string& url, const std::string& key,
                        const std::string& handle) {
  // The extra brace level makes verificationMethod and service arrays of one object each.
  nlohmann::ordered_json doc = {
      {"@context", {"https://www.w3.org/ns/did/v1"}},
      {"id", did},
      {"alsoKnownAs", {"at://" + handle}},
      {"verificationMethod",
       {{{"id", did + "#atproto"}, {"type", "Multikey"}, {"controller", did}, {"publicKeyMultibase", key}}}},
      {"service", {{{"id", "#atproto_pds"}, {"type", "AtprotoPersonalDataServer"}, {"serviceEndpoint", url}}}},
  };
  return doc.dump();
}

// Returns the first parameter of that name with its percent escapes decoded; a missing one and an
// empty one both give "". A plus sign is kept as it is.
std::string QueryParam(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // The name must be followed at once by "=", so asking for "did" does not match "didx=1".
    if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=') {
      std::string value;
      std::string_view raw = pair.substr(name.size() + 1);
      for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two characters after the percent sign: "%3A" becomes ":", while the end
        // of "a%3" is copied as it stands.
        if (raw[i] == '%' && i + 2 < raw.size() + 0 && i + 2 <= raw.size() - 1) {
          value.push_back(static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
          i += 2;
        } else {
          value.push_back(raw[i]);
        }
      }
      return value;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return "";
}

}  // namespace

void FakeLivePds::Handle(int fd) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  beast::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) return;
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  http::read(socket, buffer, req, ec);
  if (ec) return;
  std::string target(req.target());

  if (ws::is_upgrade(req) && target.starts_with("/xrpc/com.atproto.sync.subscribeRepos")) {
    std::string cursorText = QueryParam(target, "cursor");
    // -1 stands for no cursor, which keeps it apart from cursor 0, a request for all the numbered
    // history.
    int64_t cursor = cursorText.empty() ? -1 : std::stoll(cursorText);
    lastCursor_ = cursor;
    size_t next;
    size_t liveFrom;
    uint64_t generation;
    // Where the stream starts is fixed before the upgrade is answered: a frame pushed once
    // the client is connected is always one it gets.
    {
      std::lock_guard lock(mu_);
      generation = dropGeneration_;
      // Without a cursor only what comes next; with one, the numbered history after it.
      liveFrom = history_.size();
      next = liveFrom;
      if (cursor >= 0) {
        next = 0;
        // Finds the place after the last frame numbered at or below the cursor. With frames 1, 2,
        // unnumbered, 3 and cursor 2, next is 2; the loop below then skips the unnumbered frame
        // and sends 3.
        for (size_t i = 0; i < history_.size(); ++i) {
          if (history_[i].seq && *history_[i].seq <= cursor) next = i + 1;
        }
      }
    }
    ws::stream<tcp::socket> stream(std::move(socket));
    stream.accept(req, ec);
    if (ec) return;
    stream.binary(true);
    // Raised only after the upgrade succeeded, so once WaitForConnections returns true, those
    // streams have their starting place fixed.
    ++connections_;
    // Read once per stream; a later SetStreamTurn affects only streams that have not got this far.
    const StreamTurn turn = turn_.load();
    if (turn == StreamTurn::OneBadFrame) {
      stream.write(asio::buffer(Bytes{0xa1, 0x62, 'o', 'p'}), ec);  // a header cut short
    } else if (turn == StreamTurn::RawBytes) {
      Bytes raw;
      {
        std::lock_guard lock(mu_);
        raw = raw_;
      }
      // Written beneath the WebSocket layer, which would otherwise wrap the bytes in a frame of
      // its own.
      asio::write(beast::get_lowest_layer(stream), asio::buffer(raw), ec);
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stopping_ || dropGeneration_ != generation; });
    }
    // CloseAtOnce arrives here with nothing sent. The TCP connection is ended without a WebSocket
    // close frame.
    if (turn != StreamTurn::Events) {
      beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(stream).close(ec);
      return;
    }
    for (;;) {
      Bytes frame;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return stopping_ || dropGeneration_ != generation || next < history_.size(); });
        // A drop or stop wins over frames still waiting, so a stream may end with part of the
        // history unsent.
        if (stopping_ || dropGeneration_ != generation) break;
        bool replayed = next < liveFrom;
        const Sent& sent = history_[next++];
        if (replayed && !sent.seq) continue;  // unnumbered frames are not replayed
        // Copied so that the write happens without mu_: a slow client must not block pushes, and a
        // push may move the vector's elements.
        frame = sent.frame;
      }
      stream.write(asio::buffer(frame), ec);
      if (ec) return;
    }
    beast::get_lowest_layer(stream).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(stream).close(ec);
    return;
  }

  http::response<http::string_body> res{http::status::ok, req.version()};
  // One request per connection: Handle does not loop to read another.
  res.keep_alive(false);
  std::string path = target.substr(0, target.find('?'));
  // Both DIDs get the same key, handle and server address, but getRepo below knows only kDid and
  // answers 400 for the other.
  if (path == std::string("/") + kDid || path == std::string("/") + kOtherDid) {
    std::string did = path.substr(1);
    res.set(http::field::content_type, "application/did+ld+json");
    res.body() = DidDocument(did, Url(), FollowKey().Public().Multikey(), ClaimedHandle());
  } else if (path == "/xrpc/com.atproto.identity.resolveHandle" &&
             QueryParam(target, "handle") == ClaimedHandle()) {
    res.set(http::field::content_type, "application/json");
    res.body() = std::string(R"({"did":")") + kDid + "\"}";
  } else if (path == "/xrpc/com.atproto.sync.getRepo" && QueryParam(target, "did") == kDid) {
    ++repoRequests_;
    const std::string since = QueryParam(target, "since");
    Bytes car;
    RepoAnswerFn answerFn;
    {
      std::lock_guard lock(mu_);
      sinces_.push_back(since);
      answerFn = repoAnswer_;
      // Taken under the same lock as the answer function, so a commit that function makes is not
      // in the default answer.
      car = repo_.Car();
    }
    std::optional<RepoAnswer> answer;
    // Called on a copy and without mu_, so the function may itself use methods that lock, such as
    // Rev or PushCommit.
    if (answerFn) answer = answerFn(since);
    if (!answer) answer = RepoAnswer{200, std::move(car)};
    res.result(static_cast<http::status>(answer->status));
    res.set(http::field::content_type, answer->contentType);
    res.body().assign(answer->body.begin(), answer->body.end());
  } else {
    res.result(http::status::bad_request);
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"error":"RepoNotFound","message":"no such repository"})";
  }
  // Sets the Content-Length from the body, so it must follow the last change to it.
  res.prepare_payload();
  http::write(socket, res, ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace kelpo::testing
