// getpds on the home screen with the real fetcher and a local identity directory: a
// mistyped handle is reported as one that no account has, without the offline note; a
// lookup that gets no answer still comes with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/net/http.h"
#include "atproto/identity/identity.h"
#include "atproto/local_server.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing_support::ClosedPort;

// TXT answers: none, or a failure for the names listed.
class Txt : public atproto::TxtResolver {
 public:
  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return std::vector<std::string>{};
  }
  std::map<std::string, Error> failures;
};

// Every request fails as the transport fails for a host name without an address.
class NoAddresses : public atproto::HttpClient {
 public:
  Result<atproto::HttpResponse> Get(const std::string& url, size_t,
                                    const atproto::CancelFn&) override {
    const std::string host = url.substr(url.find("://") + 3, url.find('/', url.find("://") + 3) -
                                                                 url.find("://") - 3);
    return Fail(ErrorKind::Unreachable, "Could not resolve host: " + host);
  }
  std::expected<atproto::HttpResponse, atproto::FileFetchError> Download(
      const std::string&, const fs::path&, const atproto::FileFetchOptions&) override {
    return std::unexpected(atproto::FileFetchError{Error("not used"), false});
  }
};

struct Home {
  Home() {
    data = fs::temp_directory_path() / ("kelpo-not-found-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    config.Set("data", data.string());
    txt = std::make_shared<Txt>();
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      return std::make_unique<SimulationTerminal>(100, 30);
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    options.fetch = [this](std::string_view id, const FetchOptions& fetch) {
      atproto::Directory directory(http, txt, directoryOptions);
      FetchOptions withDirectory = fetch;
      withDirectory.directory = &directory;
      return NewPdsFromDid(id, *fetch.settings, withDirectory);
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }
  ~Home() { fs::remove_all(data); }

  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app->RunPostedClosures();
    EXPECT_FALSE(screen->LoadInProgress()) << "the load did not end";
  }
  const std::vector<std::string>& Log() { return screen->CommandLine()->RawLog(); }

  fs::path data;
  ConfigStore config;
  std::shared_ptr<Txt> txt;
  std::shared_ptr<atproto::HttpClient> http = std::make_shared<NoAddresses>();
  atproto::DirectoryOptions directoryOptions;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(ScreenHomeGetPds, AMistypedHandleIsNamedAsNotFoundWithoutTheOfflineNote) {
  Home h;
  // The name server answers that there is no TXT record; the domain has no address.
  h.Command("getpds alcie.test");
  ASSERT_FALSE(h.Log().empty());
  EXPECT_EQ(h.Log().back(),
            "no account has the handle alcie.test: DNS: no did= TXT record at "
            "_atproto.alcie.test; HTTPS: Could not resolve host: alcie.test");
  for (const auto& line : h.Log()) {
    EXPECT_EQ(line.find("The network is unreachable"), std::string::npos) << line;
  }
}

TEST(ScreenHomeGetPds, ALookupWithoutAnswerStillGivesTheOfflineNote) {
  Home h;
  h.txt->failures["_atproto.alice.test"] = Error(
      ErrorKind::Unreachable, "DNS lookup of _atproto.alice.test: no answer from the name server");
  h.http = atproto::NewCurlHttpClient();
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  h.directoryOptions.wellKnownURL = [closed](const atproto::Handle&) {
    return closed + "/.well-known/atproto-did";
  };
  h.Command("getpds alice.test");
  ASSERT_GE(h.Log().size(), 2u);
  EXPECT_TRUE(h.Log()[h.Log().size() - 2].starts_with(
      "resolving handle alice.test: DNS: DNS lookup of _atproto.alice.test: no answer from the "
      "name server; HTTPS: Failed to connect to 127.0.0.1 port "))
      << h.Log()[h.Log().size() - 2];
  EXPECT_EQ(h.Log().back(),
            "The network is unreachable, and there is no downloaded copy of alice.test.");
}

}  // namespace
}  // namespace kelpo
