// Small text files the user hands the emulator (label files, input scripts),
// read whole before they are parsed.
#pragma once
#include <string>

// Reads the file at `path` into `text`. On failure prints
// "Cannot open <what> <path>: <reason>" or "Cannot read <what> <path>: <reason>"
// on standard error and returns false; `text` is then left as it was.
bool textFileRead(const std::string& path, const char* what, std::string& text);
