// The explorer's help: the keys of the view shown and the commands, as F1 and `help` list them.
#include "app/explorer_help.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace kelpo {

namespace {

// Both help builders append these rows straight after the title, before any section heading, so a
// row belongs here only when its key works whichever view is shown.
constexpr HelpEntry kEverywhere[] = {
    {"Tab, Backtab", "move the focus between the panes"},
    {"Esc, Alt+Space", "open and close the menu bar (Esc first clears a kept filter)"},
    {"F1", "this help; any key closes it"},
    {"F12", "show or hide the command line pane"},
    {"Backspace, Alt+Left", "back to the view before (Alt+Right: forward again)"},
    {":", "type into the command line pane (shown again if hidden)"},
    {"Ctrl-C", "while getpds or opencar runs: cancel it; otherwise quit"},
};

// The heading "In the command line pane" stands above these rows. Tab, Up, Down and Backspace mean
// something else here than in the panes, which is why they are listed again.
constexpr HelpEntry kCommandLine[] = {
    {"Enter, Ctrl-J", "run the typed line"},
    {"Tab", "complete the command name"},
    {"Up, Down", "recall earlier lines"},
    {"Left, Right, Backspace", "move in and edit the line; Ctrl-U deletes before the cursor"},
    {"PgUp, PgDn", "scroll the messages"},
};
// These rows get no heading of their own and follow the command line's, so each one has to say
// itself that it needs the open menu bar.
constexpr HelpEntry kMenu[] = {
    {"f, x", "File, Exit (in the open menu bar)"},
    {"s, v", "Settings, Toggle Vim Mode (in the open menu bar)"},
};
// What each command takes and does; a command registered elsewhere and missing here is
// listed by its name.
constexpr HelpEntry kCommands[] = {
    {"getpds <handle or DID>",
     "fetch an account's repository (also by at:// URI or bsky.app address)"},
    {"opencar <path to .car>", "open a repository file from disk"},
    {"show <collection>[/<rkey>]",
     "open a collection or a record; also an at:// URI or a bsky.app address"},
    {"commit", "show the repository's commit and the CID of its block"},
    {"blobs", "list the blobs the records refer to"},
    {"saveblob <cid>", "download a blob into <data>/blobs/<did>/<cid>, checked against the CID"},
    {"help", "list the keys and commands of the view shown"},
    {"follow [<handle or DID>]", "follow the account on screen (or that one) live"},
    {"unfollow", "stop following"},
    {"changes", "show what changed since the last download"},
    {"backup <folder>", "back up the account on screen into a folder, as kelpo backup does"},
    {"stats", "charts of the records: per collection, over time, by hour and weekday"},
    {"whois <handle or DID>", "the account's identity and how it was checked (identity view)"},
    {"lexicon <nsid>", "show the lexicon document of a record type (schema view)"},
};

// The command line pane's and the menu bar's keys, then the commands: the end of every help.
void AddCommandLineAndCommands(std::vector<std::string>& out,
                               const std::vector<std::string>& commandNames) {
  // The same ending closes the help of the explorer's views and of views other controllers show,
  // so a change here shows in both.
  out.push_back("In the command line pane");
  AppendHelpEntries(out, kCommandLine);
  AppendHelpEntries(out, kMenu);
  out.push_back("Commands");
  // One row per registered name, in the order of commandNames. The table only supplies texts: a
  // row in kCommands whose command is not registered is left out of the help.
  std::vector<HelpEntry> commands;
  for (const std::string& name : commandNames) {
    auto known = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const HelpEntry& e) {
      // Compares the first word of the row's keys with the name: "show <collection>[/<rkey>]" is
      // cut at the space to "show". For "commit" there is no space, find gives npos and substr
      // keeps the whole text.
      return e.keys.substr(0, e.keys.find(' ')) == name;
    });
    // The fallback entry refers to the characters of name instead of owning them. That holds
    // because name is a reference into commandNames, which outlives this vector; looping over
    // copies would leave the entry dangling.
    commands.push_back(known != std::end(kCommands) ? *known : HelpEntry{name, ""});
  }
  AppendHelpEntries(out, commands);
}

}  // namespace

std::vector<std::string> ViewHelpLines(const HomeHost::ViewHelp& view,
                                       const std::vector<std::string>& commandNames) {
  std::vector<std::string> out;
  out.push_back("Keys (" + view.name + " view)");
  AppendHelpEntries(out, kEverywhere);
  // The view's own rows arrive as finished lines, so they are inserted as they are, without
  // passing through AppendHelpEntries.
  out.insert(out.end(), view.keys.begin(), view.keys.end());
  AddCommandLineAndCommands(out, commandNames);
  return out;
}

// Builds the title, the keys that work everywhere, then the tables that fit the view, then the
// shared ending. For View::Block that means no list section: "In the record pane", kRecord,
// kBlockCopy, and then the command line and the commands.
std::vector<std::string> ExplorerHelpLines(ExplorerController::View view,
                                           const std::vector<std::string>& commandNames) {
  using View = ExplorerController::View;
  static constexpr HelpEntry kListing[] = {
      {"Up, Down, PgUp, PgDn", "move in the collections; the JSON pane shows the record keys"},
      {"Enter", "show the highlighted collection's record keys"},
      {"j, k", "down, up (vim mode)"},
      {"Ctrl-F, Ctrl-B", "page down, up (vim mode)"},
      {"Right, l (vim)", "open the highlighted collection"},
      {"/", "filter the collections as you type; Enter keeps it, Esc clears it"},
  };
  // Shared by the collection view and the blob view, so the wording has to hold for record keys
  // and for blobs alike.
  static constexpr HelpEntry kList[] = {
      {"Up, Down, PgUp, PgDn", "move in the list; the record pane follows"},
      {"Home, End", "first, last item (g, G in vim mode)"},
      {"j, k, Ctrl-F, Ctrl-B", "down, up, page down, page up (vim mode)"},
      {"Enter, Right, l (vim)", "move the focus to the record pane"},
      {"Left, h (vim)", "back to the collections, the same one highlighted"},
      {"q", "back, as Left (never quits)"},
      {"/", "filter the list as you type; Enter keeps it, Esc clears it"},
  };
  // Shown for each view but the listing, since the record pane is part of all of them.
  static constexpr HelpEntry kRecord[] = {
      {"Up, Down, PgUp, PgDn", "move the cursor row, by page (j, k, Ctrl-F, Ctrl-B in vim mode)"},
      {"Home, End", "top, bottom (g, G in vim mode)"},
      {"Enter", "open the link on the cursor row (record, blob, account, whois)"},
      {"Space", "fold or unfold the object or array on the cursor row"},
      {"z", "fold or unfold every object and array at the cursor row's depth"},
      {"Left, Right", "scroll sideways (h, l in vim mode); Left at the edge goes back"},
      {"q", "go back, as Left at the edge (never quits)"},
      {"/", "search the text; Enter runs it, Esc cancels"},
      {"n, N", "next, previous match"},
  };
  // Serves the collection, blob and commit views together; a row that means something different in
  // one of them says so in brackets.
  static constexpr HelpEntry kCopy[] = {
      {"y", "copy the record's at:// URI (the CID in the blob and commit views)"},
      {"Y", "copy the JSON on show"},
      {"r", "list the records here that refer to the record shown"},
      {"!", "list the record's lexicon problems; again: the cursor to the next one"},
      {"v", "show the blob's picture (blob view, a row referring to a blob)"},
  };
  // Takes the place of kCopy in the block view, so r, ! and v are not offered there.
  static constexpr HelpEntry kBlockCopy[] = {
      {"y", "copy the block's CID"},
      {"Y", "copy the JSON on show"},
  };
  std::vector<std::string> out;
  // The last branch is the default: a View value added to the enum without a case here would be
  // titled "commit".
  const char* name = view == View::Listing      ? "collections"
                     : view == View::Collection ? "collection"
                     : view == View::Blobs      ? "blobs"
                     : view == View::Block      ? "block"
                                                 : "commit";
  out.push_back(std::string("Keys (") + name + " view)");
  AppendHelpEntries(out, kEverywhere);
  // The listing is the one view without section headings; its keys follow the general ones
  // directly.
  if (view == View::Listing) {
    AppendHelpEntries(out, kListing);
  } else {
    // The commit and block views have no list beside the pane, so the heading is skipped together
    // with its rows.
    if (!ExplorerController::PaneAlone(view)) {
      out.push_back("On the list");
      AppendHelpEntries(out, kList);
    }
    out.push_back("In the record pane");
    AppendHelpEntries(out, kRecord);
    if (view == View::Block) {
      AppendHelpEntries(out, kBlockCopy);
    } else {
      AppendHelpEntries(out, kCopy);
    }
  }
  AddCommandLineAndCommands(out, commandNames);
  return out;
}

}  // namespace kelpo
