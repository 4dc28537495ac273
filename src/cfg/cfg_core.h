// The settings store core: entries, the entry index, routing, conversions and the commit cycle.
#pragma once
