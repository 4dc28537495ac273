// Base64 text (RFC 4648, standard alphabet with + and /, = padding).
#pragma once
#include <stdint.h>

// Bytes that length characters of Base64 text decode to: characters outside the alphabet are
// skipped and the first '=' (or a NUL) ends the text. Writes at most capacity bytes; a null
// destination only counts. Returns the bytes written (or needed).
uint32_t Base64Decode(const char* text, uint32_t length, uint8_t* destination, uint32_t capacity);
// The Base64 text of size bytes, padded with '=', without terminator: 4 characters for every 3 bytes
// begun. Writes it when capacity holds all of it; returns the characters it takes.
uint32_t Base64Encode(const uint8_t* bytes, uint32_t size, char* destination, uint32_t capacity);
