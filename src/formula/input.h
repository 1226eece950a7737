#pragma once
// Getting the text of an input file into memory, whatever its packaging:
// a plain file, a gzip or xz compressed one (told by its first bytes, not
// its name), or standard input ("-"), which may be a pipe. The solver and
// the local-search program both read through here, so they accept the same
// inputs.

#include <string>
#include <vector>

enum InputFailure {
  INPUT_OK,
  INPUT_CANNOT_OPEN,  // missing, unreadable, a directory, ...
  INPUT_CORRUPT       // compressed data that does not decompress
};

// The path "-" stands for standard input.
bool isStandardInput(const char* path);

// The name a message gives the input: "<stdin>" for "-", else the path
// with control characters escaped.
std::string inputName(const char* path);

// Reads the whole input named by path into text, decompressed. On failure
// returns the kind and sets why to a short reason ("Is a directory",
// "corrupt xz data", ...).
InputFailure loadInputText(const char* path, std::vector<char>& text, std::string& why);

// Decompresses text in place when it starts with a gzip or xz header;
// false with why set when the data is corrupt.
bool decodeInputText(std::vector<char>& text, std::string& why);

// s with every byte that could break a line of output (control characters,
// DEL) written as an escape: \n, \r, \t or \xHH; a backslash is doubled so
// that an escape cannot be forged.
std::string escapeControl(const std::string& s);
