// Built into every stand-in engine: its presence tells the program that the engine it loaded
// records calls for tests and prints nothing, which the program says in its log.
#include <cstdint>

#include "EngineExport.h"

TRS_EXPORT int32_t TallyReportStandInEngine() noexcept { return 1; }
