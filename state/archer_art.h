// Where the archer art lives among the resources: an avatar's parts under "pers/<id>/", a bow's
// under "bow/<id>/". Paths only; the resources own the pictures.
#pragma once

#include <string>
#include <string_view>

namespace twang {

// "pers/<id>/<part>": head, body, arm, arm1, leg1, leg2.
inline std::string AvatarPart(std::string_view id, std::string_view part) {
  std::string path = "pers/";
  path += id;
  path += '/';
  path += part;
  return path;
}
inline std::string AvatarPart(int id, std::string_view part) {
  return AvatarPart(std::to_string(id), part);
}

// "bow/<id>/<part>": bow, st (the arrow), kolchan (the quiver).
inline std::string BowPart(int id, std::string_view part) {
  return "bow/" + std::to_string(id) + "/" + std::string(part);
}

}  // namespace twang
