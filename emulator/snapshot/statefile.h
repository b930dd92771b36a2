// Machine states in files, for programs that start from one or leave one
// behind (quillon-run --state, --save-state).
//
// Two kinds are read, told apart by their bytes: a save state (state.h:
// the "QLST" header and the records, as written here) and a snapshot file
// (the gzip stream F7 writes, snapshot.h). Either may be gzip-compressed or
// not. The file is read whole (no more than the larger of the two lengths
// plus one byte, so an oversized file is refused without reading it all),
// then checked and loaded by the state table's own loaders: a refused file
// changes nothing.
#pragma once
#include <string>

// Loads `path` into the running machine. False, with the reason in
// `error`, when the file cannot be read, is neither kind or is refused.
bool stateFileLoad(const std::string& path, std::string& error);

// Writes the running machine to `path`: a snapshot file as F7 writes it
// when the name ends in ".snp", else a save state (not compressed).
bool stateFileSave(const std::string& path, std::string& error);
