// Compiled with the include paths of the data layer and the layers below it only: a header
// of the app layer above must not be found there, one of the data layer must.
#ifdef KELPO_INCLUDE_UPWARD
#include "app/app.h"
#else
#include "data/repo.h"
#endif
