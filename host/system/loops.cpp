/*
 * Reads the switch from the environment: unset or empty keeps the build's default, "0" gives
 * false, other text true.
 */
#include "host/system/loops.h"

#include <cstdlib>
#include <cstring>

#include "platform/pc.h"

namespace host {

bool literal_loops_requested()
{
    const char* value = std::getenv("VELMARO_LITERAL_LOOPS");
    if (value == nullptr || *value == '\0') return platform::LITERAL_LOOPS_BY_DEFAULT;
    return std::strcmp(value, "0") != 0;
}

}  // namespace host
