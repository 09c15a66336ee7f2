// twang_gen_art OUT_DIR             writes the game's generated resources into OUT_DIR
// twang_gen_art --contact-sheet F   writes a preview sheet of every avatar and bow to F, and
//                                   one of all other pictures to F-extras.png
//               [FIRST LAST SCALE]  (only avatars FIRST..LAST, drawn at SCALE)
// twang_gen_art --icons DIR NAME    writes the desktop icon as DIR/hicolor/NxN/apps/NAME.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/gen_art/app_icon.h"
#include "tools/gen_art/archer.h"
#include "tools/gen_art/generate.h"

int main(int argc, char** argv) {
  std::string err;
  if (argc >= 3 && std::string(argv[1]) == "--contact-sheet") {
    int first = 1, last = twang::art::kAvatarCount;
    double scale = 0.5;
    if (argc == 6) {
      first = std::atoi(argv[3]);
      last = std::atoi(argv[4]);
      scale = std::atof(argv[5]);
    }
    if (first < 1 || last > twang::art::kAvatarCount || first > last || scale <= 0 || scale > 4) {
      std::fprintf(stderr, "twang_gen_art: bad contact sheet range\n");
      return 2;
    }
    err = twang::art::WriteContactSheet(argv[2], first, last, scale, argc != 6);
  } else if (argc == 4 && std::string(argv[1]) == "--icons") {
    err = twang::art::WriteIcons(argv[2], argv[3]);
  } else if (argc == 2 && argv[1][0] != '-') {
    err = twang::art::GenerateResources(argv[1]);
  } else {
    std::fprintf(stderr,
                 "usage: twang_gen_art OUT_DIR\n"
                 "       twang_gen_art --contact-sheet OUT.png [FIRST LAST SCALE]\n"
                 "       twang_gen_art --icons DIR NAME\n");
    return 2;
  }
  if (!err.empty()) {
    std::fprintf(stderr, "twang_gen_art: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
