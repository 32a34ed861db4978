// Repository downloads against hostile servers: endless, trickling and non-CAR bodies,
// the validate hook, the size and rate limits, progress, and the temporary files that a
// killed download leaves behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "atproto/net/http.h"
#include "atproto/local_server.h"
#include "atproto/temp_dir.h"
#include "atproto/net/xrpc.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::LocalServer;
using kelpo::testing_support::ReadFile;
using kelpo::testing_support::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kDid = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";
constexpr const char* kGetRepo = "/xrpc/com.atproto.sync.getRepo";

// No test here is about the stall limit: limits with room for a loaded machine.
std::shared_ptr<HttpClient> QuickHttp() {
  HttpOptions options;
  options.connectTimeout = 10s;
  options.lowSpeedTime = 30s;
  return NewCurlHttpClient(options);
}

// A real repository's bytes (a header naming one root, then its blocks).
std::string SmallCar() {
  std::string car = ReadFile(fs::path(KELPO_SOURCE_DIR) / "tests/fixtures/repos/empty.car");
  EXPECT_FALSE(car.empty()) << "fixture tests/fixtures/repos/empty.car is missing";
  return car;
}

// Serves `prefix`, then `filler` over and over until the client goes away, counting the
// bytes it sent; `pause` between pieces. Shared with the server thread, which may still
// be writing when the test has its answer.
struct EndlessBody {
  std::string prefix;
  std::string filler;
  std::chrono::milliseconds pause{0};
  std::atomic<uint64_t> sent{0};
};

std::shared_ptr<EndlessBody> Endless(std::string prefix, std::string filler,
                                     std::chrono::milliseconds pause = 0ms) {
  auto body = std::make_shared<EndlessBody>();
  body->prefix = std::move(prefix);
  body->filler = std::move(filler);
  body->pause = pause;
  return body;
}

void Serve(const std::shared_ptr<EndlessBody>& body, httplib::Response& res) {
  res.set_chunked_content_provider("application/vnd.ipld.car",
                                   [body](size_t offset, httplib::DataSink& sink) {
                                     if (body->pause.count() > 0) {
                                       std::this_thread::sleep_for(body->pause);
                                     }
                                     const std::string& piece =
                                         offset == 0 ? body->prefix : body->filler;
                                     if (!sink.write(piece.data(), piece.size())) return false;
                                     body->sent += piece.size();
                                     return true;
                                   });
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dest = dir.Path() / (std::string(kDid) + ".car");
    std::ofstream(dest, std::ios::binary) << oldCar;
    server.Http().Get(kGetRepo, [this](const httplib::Request&, httplib::Response& res) {
      answer(res);
    });
  }

  // The download's result; `elapsed` is how long it took.
  Result<void> Fetch(const RepoDownloadOptions& options) {
    XrpcClient client(server.Url(), QuickHttp());
    const auto start = SteadyClock::now();
    auto done = client.GetRepo(*ParseDID(kDid), dest, options);
    elapsed = SteadyClock::now() - start;
    return done;
  }

  // The old file is there byte for byte and nothing else is.
  void ExpectOldFileKept() {
    EXPECT_EQ(ReadFile(dest), oldCar);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{dest.filename().string()});
  }

  // How the server answers getRepo; set by each test before it fetches.
  std::function<void(httplib::Response&)> answer;
  LocalServer server;
  TempDir dir;
  fs::path dest;
  const std::string oldCar = SmallCar();
  SteadyClock::duration elapsed{};
};

TEST_F(DownloadTest, BodiesThatAreNoCarStopAtOnceAndKeepTheGoodCopy) {
  std::string gzip = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
  gzip += std::string(4096, '\x55');
  struct Case {
    const char* what;
    std::string prefix;
    std::string error;
  } cases[] = {
      {"an HTML page", "<!DOCTYPE html><html><head><title>Welcome</title></head><body>" +
                           std::string(4096, 'x'),
       "not a repository: invalid CAR header: "},
      {"a gzip body", gzip, "not a repository: invalid CAR header: "},
      {"a header length far beyond any header", "\xff\xff\xff\xff\x0f" + std::string(4096, 'a'),
       "not a repository: invalid CAR header: declares 4294967295 bytes"},
      {"an over-long length varint", std::string(12, '\x80'),
       "not a repository: truncated CAR: header length: varint: value too long"},
  };
  for (const auto& c : cases) {
    auto body = Endless(c.prefix, std::string(64 << 10, 'z'));
    answer = [body](httplib::Response& res) { Serve(body, res); };
    auto done = Fetch({});
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_THAT(done.error().message, StartsWith(c.error)) << c.what;
    // The endless body is dropped within its first pieces.
    EXPECT_LT(body->sent.load(), uint64_t{4} << 20) << c.what;
    EXPECT_LT(elapsed, 5s) << c.what;
    ExpectOldFileKept();
  }
}

TEST_F(DownloadTest, ShortAnswersThatEndBeforeTheHeaderIsCompleteAreRefused) {
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  } cases[] = {
      {"an empty body", "", "not a repository: truncated CAR: empty input"},
      {"half a length varint", "\x81", "not a repository: truncated CAR: header length: varint: "
                                       "unexpected end of data"},
      {"a header cut short", oldCar.substr(0, 20),
       "not a repository: truncated CAR: header declares "},
  };
  for (const auto& c : cases) {
    answer = [&](httplib::Response& res) { res.set_content(c.body, "application/vnd.ipld.car"); };
    auto done = Fetch({});
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_THAT(done.error().message, StartsWith(c.error)) << c.what;
    ExpectOldFileKept();
  }
}

TEST_F(DownloadTest, ValidateDecidesWhetherTheDownloadReplacesTheOldFile) {
  const std::string newCar = SmallCar() + std::string(300 << 10, 'n');
  answer = [&](httplib::Response& res) { res.set_content(newCar, "application/vnd.ipld.car"); };
  std::string seen;
  RepoDownloadOptions refuse;
  refuse.validate = [&](const std::string& tempPath) -> Result<void> {
    seen = ReadFile(tempPath);
    EXPECT_NE(fs::path(tempPath), dest);
    EXPECT_EQ(fs::path(tempPath).parent_path(), dest.parent_path());
    return Fail("error loading repo from car: no commit");
  };
  auto refused = Fetch(refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "error loading repo from car: no commit");
  EXPECT_EQ(seen, newCar) << "validate sees the whole download";
  ExpectOldFileKept();

  RepoDownloadOptions accept;
  accept.validate = [](const std::string&) { return Ok(); };
  auto done = Fetch(accept);
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(ReadFile(dest), newCar);
  EXPECT_EQ(dir.Count(), 1u);
}

TEST_F(DownloadTest, EndlessBodyStopsAtTheSizeLimit) {
  auto body = Endless(SmallCar(), std::string(64 << 10, 'z'));
  answer = [body](httplib::Response& res) { Serve(body, res); };
  RepoDownloadOptions options;
  options.maxBytes = 1 << 20;
  uint64_t mostSeen = 0;
  options.progress = [&](uint64_t received, std::optional<uint64_t>) {
    mostSeen = std::max(mostSeen, received);
  };
  auto done = Fetch(options);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message,
            "repository download stopped: larger than max_repo_size (1048576 bytes)");
  EXPECT_LE(mostSeen, uint64_t{1} << 20) << "never more than the limit on disk";
  EXPECT_LT(body->sent.load(), uint64_t{8} << 20);
  EXPECT_LT(elapsed, 5s);
  ExpectOldFileKept();
}

TEST_F(DownloadTest, AnnouncedLengthBeyondTheLimitIsRefusedBeforeTheBody) {
  const std::string big = SmallCar() + std::string(2 << 20, 'b');
  answer = [&](httplib::Response& res) { res.set_content(big, "application/vnd.ipld.car"); };
  RepoDownloadOptions options;
  options.maxBytes = 1 << 20;
  bool inspected = false;
  options.validate = [&](const std::string&) {
    inspected = true;
    return Ok();
  };
  uint64_t mostSeen = 0;
  options.progress = [&](uint64_t received, std::optional<uint64_t>) {
    mostSeen = std::max(mostSeen, received);
  };
  auto done = Fetch(options);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message,
            "repository download stopped: larger than max_repo_size (1048576 bytes)");
  EXPECT_EQ(mostSeen, 0u) << "nothing written";
  EXPECT_FALSE(inspected);
  ExpectOldFileKept();

  // Exactly at the limit is fine.
  options.maxBytes = big.size();
  auto fits = Fetch(options);
  ASSERT_TRUE(fits.has_value()) << fits.error().message;
  EXPECT_EQ(ReadFile(dest), big);
}

TEST_F(DownloadTest, TrickleBelowTheAverageRateFailsWithinTheWindow) {
  // Two bytes every 100 ms: always moving, so the stall rule never fires.
  auto body = Endless(SmallCar(), "zz", 100ms);
  answer = [body](httplib::Response& res) { Serve(body, res); };
  RepoDownloadOptions options;
  options.minAverageRate = 1000;
  options.rateWindow = 1s;
  auto done = Fetch(options);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message,
            "repository download stopped: less than 1000 bytes/s on average over 1 s "
            "(download_min_rate, download_rate_window)");
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 4s);
  ExpectOldFileKept();
}

TEST_F(DownloadTest, SlowDownloadAboveTheAverageRateFinishesAndReportsProgress) {
  const std::string car = SmallCar() + std::string(48 << 10, 'p');
  answer = [&](httplib::Response& res) {
    res.set_content_provider(car.size(), "application/vnd.ipld.car",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(50ms);
                               const size_t n = std::min<size_t>(4096, car.size() - offset);
                               return sink.write(car.data() + offset, n);
                             });
  };
  RepoDownloadOptions options;
  options.minAverageRate = 1000;
  options.rateWindow = 1s;
  std::vector<std::pair<uint64_t, std::optional<uint64_t>>> reports;
  options.progress = [&](uint64_t received, std::optional<uint64_t> total) {
    reports.emplace_back(received, total);
  };
  auto done = Fetch(options);
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(ReadFile(dest), car);
  ASSERT_GE(reports.size(), 3u);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
  EXPECT_EQ(reports.back().first, car.size());
  EXPECT_EQ(reports.back().second, car.size()) << "the announced length";
}

// --- temporary files of killed downloads -------------------------------------

void Backdate(const fs::path& path, std::chrono::seconds age) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age.count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

fs::path MakeFile(const fs::path& path, std::string_view content = "partial") {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(StaleTempFiles, OnlyUnlockedOldFilesOfTheAccountsOwnNamingGo) {
  TempDir dir;
  const fs::path dest = dir.Path() / "did:plc:aaaa.car";
  const std::string prefix = (dir.Path() / ".did:plc:aaaa.car.").string();
  const fs::path stale = MakeFile(prefix + "123.part");
  const fs::path locked = MakeFile(prefix + "456.part");
  const fs::path fresh = MakeFile(prefix + "789.part");
  const fs::path otherAccount = MakeFile(dir.Path() / ".did:plc:bbbb.car.111.part");
  const fs::path notANumber = MakeFile(prefix + "12a.part");
  const fs::path noNumber = MakeFile(prefix + "part");
  const fs::path target = MakeFile(dir.Path() / "precious");
  fs::create_symlink(target, prefix + "222.part");
  fs::create_directory(prefix + "333.part");
  for (const auto& p : {stale, locked, otherAccount, notANumber, noNumber, target}) {
    Backdate(p, 3600s);
  }
  Backdate(prefix + "222.part", 3600s);
  Backdate(prefix + "333.part", 3600s);

  // Another running download holds its lock.
  const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(RemoveStaleTempFiles(dest), 1u);
  ::close(holder);
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& p : {locked, fresh, otherAccount, notANumber, noNumber, target}) {
    EXPECT_TRUE(fs::exists(p)) << p;
  }
  EXPECT_TRUE(fs::is_symlink(prefix + "222.part"));
  EXPECT_TRUE(fs::is_directory(prefix + "333.part"));
  EXPECT_EQ(ReadFile(target), "partial");

  // Its writer gone, the formerly locked file goes at the next cleanup.
  EXPECT_EQ(RemoveStaleTempFiles(dest), 1u);
  EXPECT_FALSE(fs::exists(locked));
}

// A download killed with SIGKILL leaves its temporary file; while its process lives, a
// second download leaves that file alone; once it is dead (and the file old), the next
// download of the account removes it.
TEST(StaleTempFiles, KilledDownloadIsCleanedUpAtTheNextDownloadNeverWhileRunning) {
  // Declared before the server, which may still be sending it when the test ends.
  const std::string car = SmallCar();
  std::atomic<bool> stallFirst{true};
  std::atomic<bool> firstIsStalled{false};
  TempDir dir;
  const fs::path dest = dir.Path() / (std::string(kDid) + ".car");
  auto partFiles = [&] {
    std::vector<std::string> parts;
    for (const auto& name : dir.Names()) {
      if (name.ends_with(".part")) parts.push_back(name);
    }
    return parts;
  };

  // The child is forked while this process has one thread, before the server starts: after a
  // fork of a process with threads, the child may find a lock (the allocator's, curl's) held
  // for ever by a thread it does not have. It reads the server's address from a pipe.
  std::optional<LocalServer> server;
  int address[2];
  ASSERT_EQ(::pipe(address), 0);
  const pid_t child = fork();
  if (child == 0) {
    ::close(address[1]);
    std::string url;
    char buf[256];
    for (ssize_t n; (n = ::read(address[0], buf, sizeof buf)) > 0;) url.append(buf, n);
    if (url.empty()) _exit(1);
    HttpOptions slow;
    slow.lowSpeedTime = 60s;
    XrpcClient client(url, NewCurlHttpClient(slow));
    (void)client.GetRepo(*ParseDID(kDid), dest, {});
    _exit(0);
  }
  ::close(address[0]);
  if (child < 0) ::close(address[1]);
  ASSERT_GT(child, 0);
  // Whatever ends the test, the child goes before the server that may be feeding it.
  struct ChildReaper {
    pid_t pid;
    ~ChildReaper() {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reaper{child};
  // The first request comes from the child: the route is registered before the server starts.
  server.emplace([&](httplib::Server& http) {
    http.Get(kGetRepo, [&](const httplib::Request&, httplib::Response& res) {
      if (stallFirst.exchange(false)) {
        res.set_chunked_content_provider("application/vnd.ipld.car",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                           if (offset > 0) {
                                             firstIsStalled = true;
                                             server->Stall();
                                           }
                                           return sink.write(car.data(), car.size());
                                         });
        return;
      }
      res.set_content(car, "application/vnd.ipld.car");
    });
  });
  const std::string url = server->Url();
  const bool sent = ::write(address[1], url.data(), url.size()) == static_cast<ssize_t>(url.size());
  ::close(address[1]);
  ASSERT_TRUE(sent) << "the child learns the server's address";
  // Our own download must not take the stalled answer: wait until the child holds it.
  const auto deadline = SteadyClock::now() + 30s;
  while ((!firstIsStalled || partFiles().empty()) && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(firstIsStalled) << "the child's download is under way";
  const auto parts = partFiles();
  ASSERT_EQ(parts.size(), 1u);
  const fs::path part = dir.Path() / parts.front();
  // Old, so that only its lock keeps it: backdated once its first bytes are all written (a
  // later write would make it fresh again).
  std::error_code sizeError;
  while (fs::file_size(part, sizeError) != car.size() && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(fs::file_size(part), car.size()) << "the child wrote the bytes it was sent";
  Backdate(part, 3600s);

  // The child still runs: its file is not touched by our download. This test is about the
  // files, not speed: the stall limit leaves a loaded machine (and a sanitizer build) room.
  HttpOptions patient;
  patient.connectTimeout = 10s;
  patient.lowSpeedTime = 30s;
  XrpcClient client(server->Url(), NewCurlHttpClient(patient));
  auto meanwhile = client.GetRepo(*ParseDID(kDid), dest, {});
  ASSERT_TRUE(meanwhile.has_value()) << meanwhile.error().message;
  EXPECT_TRUE(fs::exists(part));

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  reaper.pid = 0;
  EXPECT_TRUE(fs::exists(part)) << "a killed download leaves its file";
  Backdate(part, 3600s);  // killed long ago

  auto next = client.GetRepo(*ParseDID(kDid), dest, {});
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_TRUE(partFiles().empty());
  EXPECT_EQ(ReadFile(dest), car);
}

}  // namespace
}  // namespace kelpo::atproto
