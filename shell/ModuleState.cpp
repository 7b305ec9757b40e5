/*
 * The function-local static is built on the first call and shared afterwards.
 */
#include "shell/ModuleState.h"

namespace vb {

ModuleState &moduleState()
{
    static ModuleState state;
    return state;
}

} // namespace vb
