// The positional formatter, its sink, the bounded integer printers and the bounded printf wrapper.
#include "base/fmt.h"
