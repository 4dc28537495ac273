// How a piece of WMI work ended, in words every layer above WMI can use (no Windows header).
#pragma once
#include <stdint.h>

// kWmiAnswered: a complete answer, possibly empty. kWmiUnavailable: no connection, or a query or
// its stream failed. kWmiTimedOut: WMI did not answer within its bound.
enum CAWmiOutcome : uint8_t { kWmiAnswered = 0, kWmiUnavailable = 1, kWmiTimedOut = 2 };
