// Late-bound native and volume function tables and object-namespace operations.
#pragma once
