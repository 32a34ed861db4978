// `kelpo backup` in a real terminal: the progress line on standard error, drawn in place on
// one line while a blob arrives, and gone when the backup ends with its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/tmux_session.h"
#include "support/fake_backup_pds.h"

namespace kelpo::e2e {
namespace {

using kelpo::testing::BackupAccount;
using kelpo::testing::FakeBackupPds;

TEST(BackupProgressLine, ShowsBlobsAndBytesInPlaceOnATerminal) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const BackupAccount account = BackupAccount::FromTrustFixture("k256-good");
  FakeBackupPds pds(account, 1);
  pds.AddBlob(std::string(3000, 'a'));
  const std::string stalled = pds.AddBlob(std::string(200000, 'b'), FakeBackupPds::Serve::StallHalfway);
  pds.Start();

  TmuxOptions options;
  options.width = 120;
  options.height = 20;
  auto home = TmuxSession::StartShell("true");
  ASSERT_TRUE(home) << home.error().message;
  const std::string dir = (*home)->Dir();
  options.env = {{"HOME", dir},
                 {"KELPO_PLC_HOST", pds.PlcUrl()},
                 {"KELPO_HANDLE_RESOLVER", pds.PdsUrl()}};
  auto s = TmuxSession::Start({KELPO_BINARY, "backup", account.did, dir + "/backup"}, options);
  ASSERT_TRUE(s) << s.error().message;
  TmuxSession& t = **s;
  ASSERT_TRUE(pds.WaitUntilStalled(30)) << t.Capture();
  // One blob whole, the other halfway: the line says so, once, and stays one line.
  ASSERT_TRUE(t.WaitFor([](const std::string& screen) {
    return screen.find("] blobs 1 of 2, 103.0 kB") != std::string::npos;
  })) << t.Capture();
  const std::vector<std::string> rows = t.Rows();
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.find("blobs ") != std::string::npos; }),
            1)
      << t.Capture();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) {
    return r.rfind("[##########..........] blobs 1 of 2", 0) == 0;
  })) << t.Capture();

  // The stalled answer is cut off: the blob is missing, the line is cleared for the errors.
  pds.StopStalling();
  EXPECT_EQ(t.WaitForExit(), 1) << t.Capture();
  const std::string end = t.Capture();
  EXPECT_EQ(end.find("] blobs "), std::string::npos) << end;
  EXPECT_NE(end.find("Error: blob " + stalled + " missing: "), std::string::npos) << end;
}

}  // namespace
}  // namespace kelpo::e2e
