#include "tools/hc11sim/options.h"

namespace hc11sim {

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::Boot: return "boot";
    case Phase::WaitCr: return "wait-cr";
    case Phase::Command: return "command";
    case Phase::Load: return "load";
    case Phase::Verify: return "verify";
    case Phase::Ignored: return "ignored";
    }
    return "?";
}

}  // namespace hc11sim
