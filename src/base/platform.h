// The few system services the portable code needs: process heap, code-page conversion, interlocked words.
#pragma once
#include <stdarg.h>
#include <stdint.h>

// Code pages the conversions name (the system's own values).
enum : uint32_t { kCodePageAnsi = 0, kCodePageOem = 1 };

// Process heap, flags 0: no zeroing, failure is a null result, reallocation may move the block.
void* PlatformHeapAlloc(uint32_t size);
void* PlatformHeapRealloc(void* block, uint32_t size);
int PlatformHeapFree(void* block);

// MultiByteToWideChar / WideCharToMultiByte with the same argument meaning.
int32_t PlatformMultiByteToWide(uint32_t codePage, uint32_t flags, const char* source, int32_t sourceLength,
                                char16_t* destination, int32_t capacity);
int32_t PlatformWideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* source, int32_t sourceLength,
                                char* destination, int32_t capacity, char defaultChar);

uint32_t PlatformInterlockedExchange(volatile uint32_t* target, uint32_t value);
uint32_t PlatformInterlockedCompareExchange(volatile uint32_t* target, uint32_t value, uint32_t comparand);

// True when this code is part of the program's own image (a program linked with the library), false
// inside a DLL. Decides whether the library's teardown may run from the exit list.
bool PlatformLibraryInProgramImage();

// The run-time library's bounded printf (msvcrt's _vsnprintf): characters written, no terminator when
// that equals the capacity, a negative result when the output did not fit (capacity characters written).
int32_t PlatformFormatV(char* buffer, int32_t capacity, const char* format, va_list args);
