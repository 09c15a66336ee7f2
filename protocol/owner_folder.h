// The folder a server's file lives in (its database, its key pair), made when it is missing:
// every folder this creates is for its owner alone (0700), since what goes in holds password
// and session hashes or a private key. Folders that exist already are left as they are.
#pragma once

#include <filesystem>
#include <string>

namespace twang::protocol {

// True when the folder holding `file` exists or could be made; otherwise *error says which
// folder could not be made and why (e.g. "cannot create /var/lib/twang: Permission denied").
bool MakeFolderFor(const std::filesystem::path& file, std::string* error);

// A database file for its owner alone: made empty with mode 0600 when missing, so it is never
// readable by others even for a moment; an existing one, and the side files SQLite keeps beside
// it (-wal, -shm, -journal, which SQLite makes with the main file's mode), lose every bit but
// the owner's. False with *error when the file cannot be made.
bool MakeOwnerOnlyFile(const std::filesystem::path& file, std::string* error);

}  // namespace twang::protocol
