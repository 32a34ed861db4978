// Compiled by a test, never linked: a Result dropped on the floor must not compile under
// -Werror=unused-result, while the same call cast to void (KELPO_IGNORE_ON_PURPOSE) does.
#include "core/error.h"

kelpo::Result<void> MayFail() { return kelpo::Fail("it failed"); }
kelpo::Result<int> MayGiveNumber() { return 7; }

void Caller() {
#ifdef KELPO_IGNORE_ON_PURPOSE
  (void)MayFail();
  (void)MayGiveNumber();
#else
  MayFail();
  MayGiveNumber();
#endif
}
