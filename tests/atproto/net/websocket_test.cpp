// The Beast WebSocket client against real servers on loopback: whole messages in order,
// the size limit, a peer that drops the connection, cancellation while waiting, refused
// connections and bad URLs; over TLS, a certificate that is not trusted and one whose
// name is not the host's are both refused.
#include "atproto/net/websocket.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fstream>
#include <functional>
#include <thread>

#include "atproto/temp_dir.h"
#include "support/fake_live_pds.h"

namespace kelpo::atproto {
namespace {

using namespace std::chrono_literals;
using kelpo::testing::FakeLivePds;
using Bytes = std::vector<uint8_t>;

std::string WsUrl(const FakeLivePds& pds, const std::string& query = "") {
  return "ws" + pds.Url().substr(4) + "/xrpc/com.atproto.sync.subscribeRepos" + query;
}

TEST(WebSocket, MessagesInOrderTheSizeLimitAndADroppedPeer) {
  FakeLivePds pds;
  WebSocketOptions options;
  // The frames of 999 and 1001 bytes below lie on either side of this limit.
  options.maxMessageBytes = 1000;
  auto connector = NewBeastWebSocketConnector(options);
  auto stream = connector->Connect(WsUrl(pds, "?cursor=0"), {});
  ASSERT_TRUE(stream) << stream.error().message;
  // The server's record of the cursor is read after it has counted the connection; the two run on
  // their own, so reading it earlier could be too soon.
  ASSERT_TRUE(pds.WaitForConnections(1));
  EXPECT_EQ(pds.LastCursor(), 0);
  // Both frames are sent before the first Read, so they may reach the client together. Each Read
  // must still return one whole message, in the order sent.
  pds.PushFrame(Bytes{1, 2, 3}, pds.NextSeq());
  pds.PushFrame(Bytes(999, 7), pds.NextSeq());
  EXPECT_EQ((*stream)->Read({}).value(), (Bytes{1, 2, 3}));
  EXPECT_EQ((*stream)->Read({}).value().size(), 999u);
  pds.PushFrame(Bytes(1001, 7), pds.NextSeq());
  auto big = (*stream)->Read({});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message, "message larger than the limit");

  // The first stream ended with an error, but the connector is still good for a new one. This URL
  // has no cursor.
  auto again = connector->Connect(WsUrl(pds), {});
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(pds.WaitForConnections(2));
  pds.DropConnections();
  auto dropped = (*again)->Read({});
  ASSERT_FALSE(dropped);
  // The wording depends on how the dropped connection shows itself to the client, so the test asks
  // just for some text.
  EXPECT_FALSE(dropped.error().message.empty());
}

TEST(WebSocket, CancellingAWaitingReadEndsItPromptly) {
  FakeLivePds pds;
  auto stream = NewBeastWebSocketConnector()->Connect(WsUrl(pds), {});
  ASSERT_TRUE(stream) << stream.error().message;
  // Atomic because the stopper thread writes it while the waiting Read polls it through the
  // callback.
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // The delay gives Read time to be waiting already when the flag changes. No frame is pushed,
    // so nothing but the callback can end it.
    std::this_thread::sleep_for(200ms);
    stop = true;
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = (*stream)->Read([&] { return stop.load(); });
  // The join comes before the ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // A stream cancelled once stays finished.
  EXPECT_FALSE((*stream)->Read({}));
}

TEST(WebSocket, ConnectionErrorsAreClear) {
  auto connector = NewBeastWebSocketConnector();
  // Each URL gets one step further than the one before: a wrong scheme, a user part in the host, a
  // port that is no number, and a good URL where the connect itself fails. The last message goes
  // on with the system's own text, so messages are searched for as parts.
  struct Case {
    const char* url;
    const char* message;
  } cases[] = {
      {"http://127.0.0.1:1/x", "not a ws:// or wss:// URL"},
      {"ws://user@127.0.0.1:1/x", "bad host"},
      {"ws://127.0.0.1:notaport/x", "bad host or port"},
      {"ws://127.0.0.1:1/x", "connect to 127.0.0.1:1: "},
  };
  for (const auto& c : cases) {
    auto r = connector->Connect(c.url, {});
    ASSERT_FALSE(r) << c.url;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
  // A server that answers HTTP without upgrading.
  FakeLivePds pds;
  // The address is good and the TCP connect works, so the failure comes from the handshake, and
  // the message must say so.
  auto r = connector->Connect("ws" + pds.Url().substr(4) + "/nothing-here", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("WebSocket handshake with"), std::string::npos) << r.error().message;
}

// Messages come as fast as the server sends them, with no wait between them.
TEST(WebSocket, ManySmallMessagesArriveAsFastAsTheyAreSent) {
  FakeLivePds pds;
  auto stream = NewBeastWebSocketConnector()->Connect(WsUrl(pds), {});
  ASSERT_TRUE(stream) << stream.error().message;
  ASSERT_TRUE(pds.WaitForConnections(1));
  auto t0 = std::chrono::steady_clock::now();
  // The last byte wraps, so message 256 carries 0 again; within any 256 in a row, a lost or
  // swapped message still shows.
  for (int i = 0; i < 1000; ++i) pds.PushFrame(Bytes{1, 2, static_cast<uint8_t>(i)});
  for (int i = 0; i < 1000; ++i) {
    auto message = (*stream)->Read({});
    ASSERT_TRUE(message) << i << ": " << message.error().message;
    ASSERT_EQ(*message, (Bytes{1, 2, static_cast<uint8_t>(i)})) << i;
  }
  // Five seconds for 1000 messages is 5 ms each on average. A client that waited as little as 10
  // ms between reads would need ten seconds and fail.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// A message over the limit is refused as soon as its frame's header says how long it is:
// neither read to the limit first nor waited out with a peer that goes on sending or stalls.
TEST(WebSocket, AMessageOverTheLimitIsRefusedByItsHeader) {
  // A binary frame, unmasked, whose 64-bit length says a terabyte; nothing of it follows.
  const Bytes terabyteHeader{0x82, 127, 0, 0, 1, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    size_t limit;
    std::function<void(FakeLivePds&)> send;
    bool onceConnected;  // else before
  } cases[] = {
      {"a header claiming a terabyte, then silence", 1u << 20,
       [&](FakeLivePds& p) {
         // After the two leading bytes come eight length bytes, highest first. The 1 in third
         // place counts 256 to the fifth power, which is 2^40 bytes.
         p.SetRawBytes(terabyteHeader);
         p.SetStreamTurn(FakeLivePds::StreamTurn::RawBytes);
       },
       false},
      {"a whole message over the limit, the connection held open", 6u << 20,
       [](FakeLivePds& p) { p.PushFrame(Bytes(8u << 20, 7)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLivePds pds;
    // The raw bytes are part of how the server treats a new connection, so they are set before the
    // client connects. The pushed frame goes out once the connection is there to take it.
    if (!c.onceConnected) c.send(pds);
    WebSocketOptions options;
    options.maxMessageBytes = c.limit;
    auto stream = NewBeastWebSocketConnector(options)->Connect(WsUrl(pds), {});
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(pds.WaitForConnections(1));
    if (c.onceConnected) c.send(pds);
    auto t0 = std::chrono::steady_clock::now();
    // No cancel callback is given, so a client that waited for the rest of the message would hang
    // here and not just be slow.
    auto r = (*stream)->Read({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "message larger than the limit");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    pds.DropConnections();
  }
}

TEST(WebSocket, CloseFromAnotherThreadEndsAWaitingRead) {
  FakeLivePds pds;
  auto stream = NewBeastWebSocketConnector()->Connect(WsUrl(pds), {});
  ASSERT_TRUE(stream) << stream.error().message;
  // One message goes through first, which proves that the stream works; the failure below is then
  // due to Close and not to a bad connection.
  pds.PushFrame(Bytes{9});
  ASSERT_EQ((*stream)->Read({}).value(), Bytes{9});
  // Close is called from this thread while the test's own thread waits inside Read, so the stream
  // has to bear both at once. The 100 ms let Read get there first.
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    (*stream)->Close();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto r = (*stream)->Read({});
  closer.join();
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // A closed stream stays closed: the next Read fails instead of waiting for a message.
  EXPECT_FALSE((*stream)->Read({}));
}

// A self-signed certificate for the name "localhost", and a one-connection TLS WebSocket
// server using it that sends one message.
class TlsServer {
 public:
  TlsServer() {
    // An elliptic curve key is quick to make, so the test can create a fresh one on each run.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The stored number is one less than the version: 2 means X.509 version 3, which the
    // extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago to an hour ahead, so it is already in force when
    // the first handshake runs.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is the certificate's own name, and its own key signs it below, which makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the context from which the extension texts are
    // built.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      // X509_add_ext adds a copy, so the extension made here must still be freed.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // The signature covers all fields set so far, so it comes last; a change after it would make
    // the certificate invalid.
    X509_sign(cert, key, EVP_sha256());
    certPem_ = ToPem([&](BIO* b) { PEM_write_bio_X509(b, cert); });
    keyPem_ = ToPem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    // The PEM texts hold all that is needed from here on, so the OpenSSL objects can go.
    X509_free(cert);
    EVP_PKEY_free(key);
    caFile_ = (dir_.Path() / "ca.pem").string();
    std::ofstream(caFile_) << certPem_;

    namespace asio = boost::asio;
    acceptor_.open(asio::ip::tcp::v4());
    // Port 0 lets the system pick a free port, which is read back below for Port().
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // The thread starts last because Serve uses the PEM texts and the listening acceptor. A client
    // that connects before the first accept just waits in the queue.
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsServer() {
    // The order matters. The flag is set first, then the shutdown wakes an accept that is blocked,
    // and Serve sees the error or the flag and returns. The acceptor is closed after the join,
    // when the thread no longer uses it.
    stop_ = true;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
    boost::system::error_code ec;
    acceptor_.close(ec);
  }
  int Port() const { return port_; }
  const std::string& CaFile() const { return caFile_; }

 private:
  static std::string ToPem(const std::function<void(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer, so the text is copied before the BIO is freed.
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
  }
  void Serve() {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain(asio::buffer(certPem_));
    tls.use_private_key(asio::buffer(keyPem_), asio::ssl::context::pem);
    // Connections are served one after another with blocking calls, so a second client waits until
    // the loop comes round again. A failed handshake ends just that connection, and the server
    // stays up for the next.
    while (!stop_) {
      asio::ip::tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stop_) return;
      beast::websocket::stream<beast::ssl_stream<asio::ip::tcp::socket>> ws(std::move(socket), tls);
      ws.next_layer().handshake(asio::ssl::stream_base::server, ec);
      if (ec) continue;  // the client refused the certificate
      ws.accept(ec);
      if (ec) continue;
      ws.binary(true);
      // Errors of the write and the close are left in ec unread: a client that has gone away must
      // not stop the loop.
      ws.write(asio::buffer(std::string("over tls")), ec);
      // Closing also waits for the client's side of the close, so the loop stays here until the
      // client answers or disappears.
      ws.close(beast::websocket::close_code::normal, ec);
    }
  }

  testing_support::TempDir dir_;
  std::string certPem_, keyPem_, caFile_;
  // The acceptor is built on this context, so the context is declared first and is destroyed after
  // it.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_{ioc_};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(WebSocket, TlsChecksTheCertificateAndTheHostName) {
  TlsServer server;
  const std::string port = std::to_string(server.Port());
  // Not trusted: the system's authorities do not know it.
  auto untrusted = NewBeastWebSocketConnector()->Connect("wss://localhost:" + port + "/", {});
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("TLS handshake with localhost: certificate verify failed"),
            std::string::npos)
      << untrusted.error().message;
  // Trusted, under its own name: the message comes through.
  WebSocketOptions trusting;
  // The server's own certificate becomes an authority for this client, which turns the refusal
  // above into a success with nothing else changed.
  trusting.extraCaFile = server.CaFile();
  auto ok = NewBeastWebSocketConnector(trusting)->Connect("wss://localhost:" + port + "/", {});
  ASSERT_TRUE(ok) << ok.error().message;
  auto message = (*ok)->Read({});
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(std::string(message->begin(), message->end()), "over tls");
  ok->reset();  // the one-connection server takes the next one once this has gone
  // Trusted, but reached under another name than the one it was made for.
  auto wrongName = NewBeastWebSocketConnector(trusting)->Connect("wss://127.0.0.1:" + port + "/", {});
  // The server, its certificate and the trust are those of the successful case; the host in the
  // URL alone differs. The failure is therefore the name check and not the chain.
  ASSERT_FALSE(wrongName);
  EXPECT_NE(wrongName.error().message.find("TLS handshake with 127.0.0.1: certificate verify failed"),
            std::string::npos)
      << wrongName.error().message;
}

}  // namespace
}  // namespace kelpo::atproto
