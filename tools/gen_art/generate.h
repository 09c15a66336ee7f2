// Entry points of the art generator: the whole resource tree, and the contact sheet that
// shows the avatars and bows assembled for a person to look at.
#pragma once

#include <filesystem>
#include <string>

namespace twang::art {

// Writes every resource below root (created if missing). Empty on success, else the failure.
std::string GenerateResources(const std::filesystem::path& root);

// One PNG with avatars first..last standing with bows at the given scale, then every bow set;
// with extras, a second PNG beside it (NAME-extras.png) with every other picture.
std::string WriteContactSheet(const std::filesystem::path& file, int first, int last, double scale,
                              bool extras);

}  // namespace twang::art
