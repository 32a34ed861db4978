// The `follow` sub-command: an account's verified changes as they happen, one line each
// on standard output (JSON lines with --jsonl); connection news on standard error.
// Runs until interrupted (SIGINT, SIGTERM), then exits 0; a line that cannot be written
// ends it with exit 1.
#include "cmd/follow.h"

#include <csignal>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cmd/error_line.h"
#include "core/utf8.h"
#include "data/live_follow.h"
#include "data/network_clients.h"

namespace kelpo::cmd {

namespace {

// Written by the signal handler and polled by the stop test given to the follow; volatile
// sig_atomic_t is a type a handler may portably assign.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// An absent link becomes JSON null, so "cid" and "prev" are present in every op of a line.
nlohmann::ordered_json LinkOrNull(const std::optional<atproto::Cid>& cid) {
  return cid ? nlohmann::ordered_json(cid->String()) : nlohmann::ordered_json(nullptr);
}

// Turns each followed event into output in one of two forms, JSON or plain text. Every event is
// flushed as soon as it is complete, so a reader on a pipe sees it at once, and Sent then checks
// whether the write worked.
class PrintingListener final : public FollowListener {
 public:
  PrintingListener(bool jsonl, std::ostream& out, std::ostream& messages)
      : jsonl_(jsonl), out_(out), messages_(messages) {}

  // Goes to the message stream, so the event output stays free of it; Sent is not called, so a
  // failure of this stream does not end the follow.
  void Note(const std::string& text) override { messages_ << ControlsReplaced(text) << std::endl; }

  void Snapshot(RepoSnapshot::Ptr pds, const std::string& reason) override {
    const std::string rev(pds->Rev());
    if (jsonl_) {
      nlohmann::ordered_json line = {{"type", "sync"}, {"did", pds->AccountDid().String()}, {"rev", rev}, {"reason", reason}};
      out_ << line.dump() << std::endl;
    } else {
      out_ << "sync " << pds->AccountDid().String() << " rev " << rev << " (" << reason << ")" << std::endl;
    }
    Sent();
  }

  // With JSON a commit is one line holding all its ops; as text it is one line per op. recordJson
  // is indexed in step with v.ops, so it must have an entry, possibly empty, for each op.
  void Commit(const FollowedCommit& c) override {
    const auto& v = c.verified;
    if (jsonl_) {
      nlohmann::ordered_json ops = nlohmann::ordered_json::array();
      for (size_t i = 0; i < v.ops.size(); ++i) {
        const auto& op = v.ops[i];
        nlohmann::ordered_json o = {{"action", std::string(atproto::RepoOpActionName(op.action))},
                                    {"path", op.path},
                                    {"cid", LinkOrNull(op.cid)},
                                    {"prev", LinkOrNull(op.prev)}};
        // Without record text the "record" key is left out, not set to null as a missing "cid" or
        // "prev" is.
        if (!c.recordJson[i].empty()) {
          o["record"] = nlohmann::ordered_json::parse(c.recordJson[i], nullptr, false);
        }
        ops.push_back(std::move(o));
      }
      nlohmann::ordered_json line = {{"type", "commit"}, {"seq", v.seq}, {"did", v.commit.did},
                                     {"rev", v.commit.rev}, {"commit", v.commitCid.String()},
                                     {"time", v.time}, {"ops", ops}};
      out_ << line.dump() << std::endl;
      Sent();
      return;
    }
    // The loop below prints nothing for a commit without ops, so its new revision gets a line
    // here.
    if (v.ops.empty()) out_ << "rev " << v.commit.rev << " (no record changed)\n";
    for (const auto& op : v.ops) {
      out_ << "rev " << v.commit.rev << ' ' << atproto::RepoOpActionName(op.action) << ' ' << op.path;
      if (op.cid) out_ << ' ' << op.cid->String();
      out_ << '\n';
    }
    // The lines above end in a plain newline, so the whole commit goes out in one flush. It has to
    // come before Sent, since a buffered write may fail only when flushed.
    out_.flush();
    Sent();
  }

  // A null identity gives a null "verifiedHandle" in JSON. The text form shows just the handle the
  // event itself carries, and leaves that part out when there is none.
  void IdentityChanged(const atproto::IdentityEvent& ev, const atproto::Identity* identity) override {
    std::string handle = ev.handle.value_or("");
    if (jsonl_) {
      nlohmann::ordered_json line = {{"type", "identity"}, {"seq", ev.seq}, {"did", ev.did},
                                     {"handle", ev.handle ? nlohmann::ordered_json(handle) : nullptr},
                                     {"verifiedHandle", identity ? nlohmann::ordered_json(identity->handle.String()) : nullptr}};
      out_ << line.dump() << std::endl;
    } else {
      out_ << "identity " << ev.did << (ev.handle ? " handle " + ControlsReplaced(handle) : "") << std::endl;
    }
    Sent();
  }

  // For example, an event with active false and status "suspended" prints "account <did> inactive
  // (suspended)"; without a status the parentheses are dropped.
  void AccountChanged(const atproto::AccountEvent& ev) override {
    if (jsonl_) {
      nlohmann::ordered_json line = {{"type", "account"}, {"seq", ev.seq}, {"did", ev.did}, {"active", ev.active},
                                     {"status", ev.status ? nlohmann::ordered_json(*ev.status) : nullptr}};
      out_ << line.dump() << std::endl;
    } else {
      out_ << "account " << ev.did << (ev.active ? " active" : " inactive")
           << (ev.status ? " (" + ControlsReplaced(*ev.status) + ")" : "") << std::endl;
    }
    Sent();
  }

  // A line that could not be written ends the follow (the stop test may run on another
  // thread, so it reads a flag, not the stream).
  bool OutputFailed() const { return failed_.load(); }

 private:
  // Called after the flush of each event. The flag is set once and not cleared, so one failed
  // write is enough to end the follow.
  void Sent() {
    if (!out_) failed_ = true;
  }

  bool jsonl_;
  std::ostream& out_;
  std::ostream& messages_;
  std::atomic<bool> failed_{false};
};

}  // namespace

// The option values live in shared pointers because parsing fills them, and the action reads them,
// after this function has returned.
void RegisterFollow(CLI::App& root, Commands& commands) {
  CLI::App* follow = root.add_subcommand(
      "follow", "Print an account's verified changes as they happen, until interrupted");
  auto jsonl = std::make_shared<bool>(false);
  auto target = std::make_shared<std::string>();
  follow->add_flag("--jsonl", *jsonl, "One JSON object per line for each event");
  follow->add_option("target", *target, "Handle or DID")->required();

  commands.Add(follow, std::cerr, [jsonl, target](ConfigStore&, const Settings& settings) {
    // Cleared before the handlers are installed; clearing it afterwards could lose a signal that
    // arrived in between.
    stopRequested = 0;
    // Zeroed, so SA_RESTART is not set and a blocking system call may return early on a signal,
    // which lets the stop flag be noticed sooner.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    const NetworkClients clients(settings);
    PrintingListener listener(*jsonl, std::cout, std::cerr);
    LiveFollow live(clients.Follow(*target), listener);
    auto ran = live.Run([&listener] { return stopRequested != 0 || listener.OutputFailed(); });

    // The earlier handlers come back before either return, so a signal during the last flush acts
    // as it did before the follow began.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (!ran) {
      PrintError(std::cerr, ran.error().message);
      return 1;
    }
    // Flushed first, so that a write error still pending shows in the stream state tested next.
    std::cout.flush();
    // A failed write is reported with its reason when the program ends.
    return listener.OutputFailed() || !std::cout ? 1 : 0;
  });
}

}  // namespace kelpo::cmd
