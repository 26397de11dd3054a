#pragma once
// Putting an encoded logo on disk without harm to what is there: the file is made new under a
// unique name beside its destination (no symlink followed, no file of someone else's written
// into), written whole, synced, and only then renamed over the old one. When the picture's
// folder cannot take it, the logo goes to the user's cache folder instead.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace logo {

// No file could be made in the folder, or the finished one not put in place there: no write
// permission, a read-only file system, a name held by another user's file in a shared folder.
class LogoCreateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at `path` with `bytes` in one rename. On any failure the scratch file is
// removed and an older file at `path` stays as it was. Throws LogoCreateError as described
// above, LogoWriteError (Mysplash.h) when writing or syncing fails (a full disk).
void ReplaceFileSafely(const std::string& path, std::span<const uint8_t> bytes);

// The user's cache folder for logo files: $XDG_CACHE_HOME/ostrel, else $HOME/.cache/ostrel,
// created (private to the user) when missing. Throws LogoCreateError, naming the folder,
// when there is none or it is a link or another user's (vcl::PrivateFolder).
std::string LogoCacheFolder();

struct PlacedLogoFile {
    std::string path;            // where the file was written
    bool inCacheFolder = false;  // the current folder could not take it
};

// Writes the logo file `name` in the current folder (the picture's) or, when it cannot be
// created there, in LogoCacheFolder(). Throws LogoCreateError when neither folder takes it,
// LogoWriteError when a write fails.
PlacedLogoFile PlaceLogoFile(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace logo
