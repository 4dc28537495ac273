// Formatted output: the positional message formatter, its output sink, bounded integer printers, bounded printf.
#pragma once
