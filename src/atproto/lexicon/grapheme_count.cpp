// Grapheme clusters through ICU.
#include "atproto/lexicon/grapheme_count.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace kelpo::atproto {

namespace {

// Counts what a reader sees as characters by stepping ICU's break iterator over the UTF-8 text,
// and falls back to counting code points when ICU fails. The calls on one thread share one
// iterator, and each call gives it a new text before stepping.
struct BreakIteratorClose {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One iterator per thread: opening one loads the rules, setting its text is cheap.
UBreakIterator* ThreadIterator() {
  // Runs once per thread. A failed open is kept as null, so that thread counts code points from
  // then on.
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorClose> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return std::unique_ptr<UBreakIterator, BreakIteratorClose>(U_SUCCESS(status) ? opened
                                                                                 : nullptr);
  }();
  return it.get();
}

}  // namespace

size_t CountCodePoints(std::string_view text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped: C3 A9 counts as one.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

size_t CountGraphemes(std::string_view text, size_t stopAfter) {
  if (text.empty()) return 0;
  UBreakIterator* it = ThreadIterator();
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  if (!it || U_FAILURE(status)) {
    utext_close(&ut);
    return CountCodePoints(text);  // no ICU rules: the code points bound it
  }
  ubrk_setUText(it, &ut, &status);
  size_t count = 0;
  if (U_SUCCESS(status)) {
    ubrk_first(it);
    while (ubrk_next(it) != UBRK_DONE) {
      // With stopAfter 3 and ten clusters, the loop ends at 4, enough to show that the limit is
      // passed.
      if (++count > stopAfter) break;
    }
  } else {
    count = CountCodePoints(text);
  }
  utext_close(&ut);
  return count;
}

}  // namespace kelpo::atproto
