// A second look at a large account after a few of its records changed, against a local PDS
// held to a fixed rate (10 MB/s by default): the real kelpo binary downloads the repository
// (`kelpo verify <did>`) once whole, then, with that copy in its data folder, after
// KELPO_BENCH_CHANGED records changed (default 10): what it transfers and how long the whole
// process takes, against a download of the whole changed repository with no copy there.
// The changed repository is made here from the given one: the records replaced in its tree
// and the commit signed again with the key the benchmark repository was made with (the
// fixtures' fixed key), which the local directory's document names. A third figure: the
// second look at a PDS that ignores `since` (the whole repository, with the copy in place).
//   incremental_download_bench <repo.car>
//   KELPO_BENCH_RATE     bytes a second the server sends (default 10,000,000)
//   KELPO_BENCH_CHANGED  records changed (default 10)
//   KELPO_BENCH_RUNS     runs of each download, the median reported (default 3)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cbor_writer.h"
#include "atproto/identity/syntax.h"
#include "atproto/repo/block_source.h"
#include "atproto/repo/car.h"
#include "atproto/repo/car_writer.h"
#include "atproto/repo/mst_tree.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_merge.h"
#include "atproto/test_signer.h"
#include "core/mapped_file.h"

namespace {

using namespace kelpo;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

int64_t EnvCount(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoll(text) : fallback;
}

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "incremental_download_bench: %s\n", text.c_str());
  std::exit(2);
}

template <typename T>
T Must(Result<T> got, const char* what) {
  if (!got) Die(std::string(what) + ": " + got.error().message);
  return std::move(*got);
}

void Must(Result<void> got, const char* what) {
  if (!got) Die(std::string(what) + ": " + got.error().message);
}

// The fixtures' fixed signing key (secp256k1), which signed the benchmark repository.
const atproto::testing::TestSigner& FixtureKey() {
  static const uint8_t priv[32] = {0xa3, 0xf4, 0xc1, 0xd2, 0xe5, 0xb6, 0x07, 0x18, 0x29, 0x3a, 0x4b,
                                   0x5c, 0x6d, 0x7e, 0x8f, 0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                   0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00};
  static const atproto::testing::TestSigner signer(atproto::Curve::Secp256k1, priv);
  return signer;
}

Bytes SignedCommit(const std::string& did, const std::string& rev, const atproto::Cid& data) {
  auto encode = [&](atproto::CborWriter& w, const Bytes* sig) {
    w.MapHeader(sig ? 6 : 5);
    w.Text("did");
    w.Text(did);
    w.Text("rev");
    w.Text(rev);
    if (sig) {
      w.Text("sig");
      w.Bytes(*sig);
    }
    w.Text("data");
    w.Link(data);
    w.Text("prev");
    w.Null();
    w.Text("version");
    w.Unsigned(3);
  };
  atproto::CborWriter u;
  encode(u, nullptr);
  const Bytes sig = FixtureKey().Sign(u.Data());
  atproto::CborWriter s;
  encode(s, &sig);
  return s.Take();
}

// The account before and after the change: the whole repository at each revision, and what
// a PDS sends for the later one since the earlier.
struct Account {
  std::string did;
  std::string oldRev, newRev;
  std::shared_ptr<const MappedFile> original;
  Bytes changedWhole;
  Bytes changedSince;
};

Account MakeAccount(const std::string& path, size_t changed) {
  Account account;
  account.original = Must(MapFile(path), "open the repository");
  auto repo = Must(atproto::LoadRepositoryFromCar(account.original, account.original->Bytes()),
                   "load the repository");
  const atproto::Commit& commit = repo.GetCommit();
  account.did = commit.did;
  account.oldRev = commit.rev;
  account.newRev = atproto::TID::FromParts(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()),
      0).String();

  atproto::MstTree tree(commit.data, repo.Blocks());
  std::unordered_map<atproto::Cid, Bytes> blocks;  // what changed: records, nodes, the commit
  const size_t count = repo.RecordCount();
  for (size_t k = 0; k < changed; ++k) {
    const std::string key(repo.KeyAt((k * 2 + 1) * count / (changed * 2)));
    const nlohmann::json record = {{"$type", "app.bsky.feed.post"},
                                   {"text", "changed record " + std::to_string(k)},
                                   {"createdAt", "2026-01-01T00:00:00.000Z"}};
    Bytes bytes = Must(atproto::EncodeRecordJson(record), "encode a record");
    const atproto::Cid cid = atproto::Cid::Sha256(atproto::kCodecDagCbor, bytes);
    if (auto put = tree.Put(key, cid); !put) Die("put " + key + ": " + put.error().message);
    blocks[cid] = std::move(bytes);
  }
  const atproto::Cid data = Must(tree.Root(), "the changed tree");
  for (const auto& [cid, bytes] : tree.NewBlocks()) blocks[cid] = bytes;
  Bytes commitBlock = SignedCommit(account.did, account.newRev, data);
  const atproto::Cid commitCid = atproto::Cid::Sha256(atproto::kCodecDagCbor, commitBlock);
  blocks[commitCid] = std::move(commitBlock);

  const atproto::CarSink toChangedSince = [&](std::span<const uint8_t> bytes) -> Result<void> {
    account.changedSince.insert(account.changedSince.end(), bytes.begin(), bytes.end());
    return {};
  };
  atproto::CarWriter car(toChangedSince);
  Must(car.Header(commitCid), "the answer's header");
  Must(car.Section(commitCid.Bytes(), blocks.at(commitCid)), "the answer's commit");
  for (const auto& [cid, bytes] : blocks) {
    if (!(cid == commitCid)) Must(car.Section(cid.Bytes(), bytes), "the answer's blocks");
  }
  Must(car.Flush(), "the answer");
  const atproto::BlockMapView changedBlocks(blocks);
  Must(atproto::MergeRepository(commitCid, changedBlocks, repo.Blocks(),
                                [&](std::span<const uint8_t> bytes) -> Result<void> {
                                  account.changedWhole.insert(account.changedWhole.end(),
                                                              bytes.begin(), bytes.end());
                                  return {};
                                }),
       "the whole changed repository");
  return account;
}

// The account's DID directory and PDS on 127.0.0.1, every answer's body sent at `rate`
// bytes a second.
class ThrottledPds {
 public:
  ThrottledPds(const Account& account, uint64_t rate) : account_(account), rate_(rate) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
      Die("cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ThrottledPds() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void SetChanged(bool changed) { changed_ = changed; }
  // Whether `since` is ignored, as by a PDS that always sends everything.
  void SetIgnoreSince(bool ignore) { ignoreSince_ = ignore; }
  // Body bytes of the repository answers since the last call.
  uint64_t TakeRepoBytes() { return repoBytes_.exchange(0); }

 private:
  void Serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      Handle(client);
      ::close(client);
    }
  }

  void Handle(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    std::string type = "application/vnd.ipld.car";
    std::span<const uint8_t> body;
    std::string text;
    bool repo = false;
    if (target == "/" + account_.did) {
      type = "application/did+ld+json";
      text = nlohmann::json{
          {"@context", {"https://www.w3.org/ns/did/v1"}},
          {"id", account_.did},
          {"alsoKnownAs", {"at://bench.kelpo.example"}},
          {"verificationMethod",
           {{{"id", account_.did + "#atproto"}, {"type", "Multikey"}, {"controller", account_.did},
             {"publicKeyMultibase", FixtureKey().Public().Multikey()}}}},
          {"service", {{{"id", "#atproto_pds"}, {"type", "AtprotoPersonalDataServer"},
                        {"serviceEndpoint", Url()}}}}}.dump();
      body = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    } else if (target.starts_with("/xrpc/com.atproto.sync.getRepo?")) {
      repo = true;
      if (!changed_) {
        body = account_.original->Bytes();
      } else if (!ignoreSince_ && target.find("since=" + account_.oldRev) != std::string::npos) {
        body = account_.changedSince;
      } else {
        body = account_.changedWhole;
      }
    } else {
      const std::string head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(client, head.data(), head.size());
      return;
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    if (::write(client, head.data(), head.size()) < 0) return;
    const auto began = Clock::now();
    size_t sent = 0;
    while (sent < body.size()) {
      const size_t piece = std::min<size_t>(16384, body.size() - sent);
      const ssize_t n = ::write(client, body.data() + sent, piece);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
      if (repo) repoBytes_ += static_cast<uint64_t>(n);
      // Held to the rate: the bytes sent so far may not have left sooner than it allows.
      std::this_thread::sleep_until(began + std::chrono::microseconds(sent * 1000000 / rate_));
    }
  }

  const Account& account_;
  const uint64_t rate_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> changed_{false};
  std::atomic<bool> ignoreSince_{false};
  std::atomic<uint64_t> repoBytes_{0};
  std::thread thread_;
};

struct Run {
  double seconds = 0;
  uint64_t bytes = 0;
  long maxRssKb = 0;  // at most a few milliseconds before the end
};

// `kelpo verify <did>` with the data folder and the directory given, as a whole process.
Run Verify(const std::string& did, const std::string& home, const std::string& plc, ThrottledPds& pds) {
  const std::string binary = KELPO_BINARY;
  std::vector<std::string> env = {"HOME=" + home, "KELPO_DATA=" + home + "/data",
                                  "KELPO_PLC_HOST=" + plc, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = binary, arg1 = "verify", arg2 = did;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = home + "/verify.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  (void)pds.TakeRepoBytes();
  const auto began = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) Die("cannot start kelpo");
  posix_spawn_file_actions_destroy(&actions);
  // The peak of the process's own memory: its VmHWM, read until it ends (the rusage of a
  // spawned child starts from this process's size).
  int status = 0;
  long peak = 0;
  const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (FILE* f = std::fopen(statusFile.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        long kb = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) peak = std::max(peak, kb);
      }
      std::fclose(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
  run.bytes = pds.TakeRepoBytes();
  run.maxRssKb = peak;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("kelpo verify failed; see " + log);
  return run;
}

Run Median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: incremental_download_bench <repo.car>");
  const uint64_t rate = static_cast<uint64_t>(EnvCount("KELPO_BENCH_RATE", 10000000));
  const size_t changed = static_cast<size_t>(EnvCount("KELPO_BENCH_CHANGED", 10));
  const int runs = static_cast<int>(std::max<int64_t>(1, EnvCount("KELPO_BENCH_RUNS", 3)));

  const Account account = MakeAccount(argv[1], changed);
  ThrottledPds pds(account, rate);
  char pattern[] = "/tmp/kelpo-incremental-bench-XXXXXX";
  const std::string home = ::mkdtemp(pattern);
  std::filesystem::create_directories(home + "/data");
  const std::string copy = home + "/data/" + account.did + ".car";

  std::vector<Run> whole, since, ignored;
  for (int i = 0; i < runs; ++i) {
    // The first look: the account as it was, downloaded whole.
    pds.SetChanged(false);
    std::filesystem::remove(copy);
    (void)Verify(account.did, home, pds.Url(), pds);
    // The second look, after the change, with that copy in the data folder.
    pds.SetChanged(true);
    since.push_back(Verify(account.did, home, pds.Url(), pds));
    // The same without a copy: the whole changed repository.
    std::filesystem::remove(copy);
    whole.push_back(Verify(account.did, home, pds.Url(), pds));
    // The second look at a PDS that ignores `since`: the whole repository, compared with
    // the copy as the incremental download's result is.
    pds.SetChanged(false);
    std::filesystem::remove(copy);
    (void)Verify(account.did, home, pds.Url(), pds);
    pds.SetChanged(true);
    pds.SetIgnoreSince(true);
    ignored.push_back(Verify(account.did, home, pds.Url(), pds));
    pds.SetIgnoreSince(false);
  }
  std::filesystem::remove_all(home);

  const Run w = Median(whole), s = Median(since), g = Median(ignored);
  const double share = 100.0 * static_cast<double>(s.bytes) / static_cast<double>(w.bytes);
  const double speedup = w.seconds / s.seconds;
  std::printf("repository: %zu bytes; %zu records changed; server rate %.1f MB/s; median of %d runs\n",
              account.original->Bytes().size(), changed, static_cast<double>(rate) / 1e6, runs);
  std::printf("whole download:       %10llu bytes  %7.3f s  peak memory %ld kB\n",
              static_cast<unsigned long long>(w.bytes), w.seconds, w.maxRssKb);
  std::printf("incremental download: %10llu bytes  %7.3f s  peak memory %ld kB\n",
              static_cast<unsigned long long>(s.bytes), s.seconds, s.maxRssKb);
  std::printf("since ignored:        %10llu bytes  %7.3f s  peak memory %ld kB\n",
              static_cast<unsigned long long>(g.bytes), g.seconds, g.maxRssKb);
  std::printf("transferred: %.3f %% of the whole (goal: under 1 %%); %.1f times faster (goal: at least 10)\n",
              share, speedup);
  return share < 1.0 && speedup >= 10.0 ? 0 : 1;
}
